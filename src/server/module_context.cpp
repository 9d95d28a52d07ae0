/*
 * Builds the objects that all units of the module share and connects them. At trace level 0 there
 * is no recorder, and so no saver and no traced clock; later code tests those pointers, not the
 * level. The initialisers read members set before them, so they rely on the declaration order in
 * the class.
 */
#include "server/module_context.h"

namespace {

std::unique_ptr<CFlightRecorder> MakeRecorder(const UserSettings& settings, MonotonicClock& clock, size_t slots) {
  if (settings.traceLevel == 0) return nullptr;
  // A count from the caller wins; 0 picks by level, so level 1 gets kDefaultSlots and level 2
  // kFullLevelSlots.
  if (slots == 0) slots = settings.traceLevel >= 2 ? CFlightRecorder::kFullLevelSlots : CFlightRecorder::kDefaultSlots;
  return std::make_unique<CFlightRecorder>(clock, settings.traceLevel, slots);
}

std::unique_ptr<CTraceSaver> MakeSaver(CFlightRecorder* recorder, MonotonicClock& clock, const UserSettings& settings) {
  return recorder ? std::make_unique<CTraceSaver>(*recorder, clock, settings.traceFolder, settings.wireBytesPerSecond) : nullptr;
}

}  // namespace

CModuleContext::CModuleContext(const UserSettings& settings, MonotonicClock* clock, size_t traceSlots,
                               std::unique_ptr<MultimediaTimer> timer)
    : settings_(settings),
      clock_(clock ? clock : &systemClock_),
      recorder_(MakeRecorder(settings_, *clock_, traceSlots)),
      traceSaver_(MakeSaver(recorder_.get(), *clock_, settings_)),
      tracedClock_(recorder_ && recorder_->RecordsHostCalls() && settings_.wireBytesPerSecond != 0
                       ? std::make_unique<CTracedClock>(*clock_, *recorder_)
                       : nullptr),
      hub_(connection_, registry_, refreshes_, functionKeys_, traceSaver_.get(), std::move(timer)) {
  // What a refresh walk staged is applied once it is over; each unit's router does the same.
  refreshes_.SetAfterPass(&registry_);
}

// Runs before any member is destroyed, so the refresh set lets go of the registry while both still
// exist.
CModuleContext::~CModuleContext() { refreshes_.SetAfterPass(nullptr); }
