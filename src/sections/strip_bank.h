// The unit's eight channel strips, each kept on the host strip that the strip kind shown, the
// bank offset and the unit's place in the shared numbering put under it.
//
// Threads: rebinding runs on whichever thread changes the strip kind or a bank offset (MIDI
// input, refresh) and on the UI thread at set-up and renumbering; the strips lock for
// themselves. The strips are built on the UI thread and published one by one, so a rebinding
// that runs meanwhile sees only whole strips.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "params/surface_state.h"
#include "platform/com_types.h"

class CChannelStrip;
class CControlOwner;
class CMidiOwner;
class CStripDisplay;

class CStripBank : public CStateObserver {
 public:
  // Strips of one unit: count 0..8 (others are limited to that), the unit's first global strip
  // number, and the surface object they send through (it must outlive the bank).
  CStripBank(int count, int32_t unitOffset, CControlOwner* owner);
  ~CStripBank() override;

  // Builds the strips that are not built yet, then subscribes to STATE_STRIP_KIND and, with
  // mask bit 0, to both bank offsets; every call ends with every strip bound. E_OUTOFMEMORY or a
  // strip's error stops at that strip (a later call goes on from it). UI thread, at each Connect
  // after ResetOutput.
  HRESULT SetUp(uint32_t mask);
  // Rebinds every strip whatever the id: 1 for an unknown strip kind (nothing changed),
  // E_UNEXPECTED when a strip fails (the strips after it keep their binding), else S_OK.
  int32_t OnStateChanged(int32_t id, int32_t value) override;
  // Every strip's display cell goes to display. Null detaches it, waiting for refreshes still
  // writing to it: a unit detaches before its display is destroyed, since the strips are refreshed
  // by whichever unit drives the refresh, on its thread.
  virtual void AttachDisplay(CStripDisplay* display);
  // The caller rebinds afterwards (OnStateChanged (0, 0)).
  void SetUnitOffset(int32_t offset);
  int32_t UnitOffset() const { return unitOffset_.load(std::memory_order_acquire); }
  // The next refresh sends every fader, LED and the display cells' sources again.
  void ResetOutput();

  int Count() const { return built_.load(std::memory_order_acquire); }
  // Strip i of the unit, or null when it is not built.
  CChannelStrip* Strip(int i);

 private:
  // Every strip to the kind and bank the states say (OnStateChanged's result).
  int32_t PlaceStrips();

  const int count_;
  std::atomic<int32_t> unitOffset_;
  CControlOwner* const owner_;
  uint32_t subscriptionMask_ = 1;
  // Sized at construction and never moved; slots below built_ are filled and stay until the end.
  std::vector<std::unique_ptr<CChannelStrip>> strips_;
  std::atomic<int> built_{0};
  bool subscribed_ = false;
  // Under the state registry's change lock, as every delivery of a state runs.
  bool subscribing_ = false;
};
