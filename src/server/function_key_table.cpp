// The function-key table, the eight special actions, the defaults, and the command list the
// property page shows.
#include "server/function_key_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/flight_recorder.h"
#include "host/host_access.h"
#include "host/host_numbers.h"
#include "host/host_operations.h"
#include "platform/com_ptr.h"
#include "platform/hresult.h"
#include "platform/string_table.h"

namespace {

constexpr DWORD kSpecialActions = 8;
constexpr DWORD kNoEntry = 0xFFFFFFFFu;
// More commands than any host lists: a larger count is not believed (and never overflows + 8).
constexpr DWORD kMaxHostCommands = 0x10000;
constexpr DWORD kNameBuffer = 64;
constexpr unsigned kFirstActionString = 104;

// Special action s is target s - 7.
constexpr int32_t kFirstSpecialTarget = -7;
constexpr bool IsSpecialTarget(int32_t target) { return target >= kFirstSpecialTarget && target <= 0; }

enum SpecialAction : DWORD {
  kAllSafe,
  kClearSolos,
  kClearMutes,
  kSendEnter,
  kSendSpace,
  kCancelDialog,
  kSendEscape,
  kCloseWindow,
};

constexpr int32_t Special(SpecialAction action) { return static_cast<int32_t>(action) + kFirstSpecialTarget; }
constexpr int32_t Command(DWORD id) { return static_cast<int32_t>(id); }

// Layers Normal, Shift, Control; F1..F10, then the foot switch.
constexpr int32_t kDefaultTargets[CFunctionKeyTable::kLayers][CFunctionKeyTable::kEntries] = {
    {Command(CommandId::kNormalF1), Command(CommandId::kNormalF2), Special(kAllSafe), Special(kClearSolos),
     Command(CommandId::kNormalF5), Command(CommandId::kNormalF6), Special(kSendEnter), Special(kSendSpace),
     Special(kCancelDialog), Special(kSendEscape), Command(CommandId::kFootSwitch)},
    {Command(CommandId::kShiftF1), Command(CommandId::kShiftF2), Special(kAllSafe), Special(kClearMutes),
     Command(CommandId::kShiftF5), Command(CommandId::kShiftF6), Special(kSendEnter), Special(kSendSpace),
     Special(kCancelDialog), Special(kSendEscape), Command(CommandId::kFootSwitch)},
    {Command(CommandId::kControlF1), Command(CommandId::kControlF2), Special(kAllSafe), Special(kClearSolos),
     Command(CommandId::kControlF5), Command(CommandId::kControlF6), Special(kSendEnter), Special(kCloseWindow),
     Special(kCancelDialog), Special(kSendEscape), Command(CommandId::kFootSwitch)},
};

DWORD BelievedCount(DWORD count) { return std::min(count, kMaxHostCommands); }

// Visits (position, id) of the host's list in order, stopping at the first failing call.
template <typename Visit>
HRESULT ScanCommands(IHostCommands& commands, Visit&& visit) {
  DWORD count = 0;
  KX_RETURN_IF_FAILED(commands.GetCommandCount(&count));
  count = BelievedCount(count);
  char name[kNameBuffer];
  for (DWORD position = 0; position < count; ++position) {
    DWORD id = 0;
    DWORD length = kNameBuffer;
    KX_RETURN_IF_FAILED(commands.GetCommandInfo(position, &id, name, &length));
    visit(position, id);
  }
  return S_OK;
}

bool ValidIndex(int index) { return index >= 0 && index < CFunctionKeyTable::kEntries; }
bool ValidLayer(int layer) { return layer >= 0 && layer < CFunctionKeyTable::kLayers; }

}  // namespace

// What a stored entry stands for: a special action by its number, or a host command id. Kept
// apart so that a host command whose id happens to be 0 or negative never runs a special action.
struct CFunctionKeyTable::ResolvedTarget {
  bool special = false;
  DWORD value = 0;
};

CFunctionKeyTable::CFunctionKeyTable(HostAccess& host) : host_(host) {
  for (auto& layer : entries_)
    for (auto& entry : layer) entry.store(kNoEntry, std::memory_order_relaxed);
}

HRESULT CFunctionKeyTable::GetStoredTarget(int index, DWORD* value, int layer) {
  if (!value) return E_POINTER;
  if (!ValidIndex(index)) return E_INVALIDARG;
  if (ValidLayer(layer)) *value = entries_[layer][index].load(std::memory_order_relaxed);
  return S_OK;
}

HRESULT CFunctionKeyTable::SetStoredTarget(int index, DWORD value, int layer) {
  if (!ValidIndex(index)) return E_INVALIDARG;
  if (ValidLayer(layer)) {
    entries_[layer][index].store(value, std::memory_order_relaxed);
    filled_.store(true, std::memory_order_relaxed);
  }
  return S_OK;
}

HRESULT CFunctionKeyTable::AssignCommand(int index, int32_t target, int layer) {
  if (!ValidIndex(index)) return E_INVALIDARG;
  if (IsSpecialTarget(target)) return SetStoredTarget(index, static_cast<DWORD>(target - kFirstSpecialTarget), layer);
  const ComPtr<IHostCommands> commands = host_.Commands();
  if (!commands) return E_UNEXPECTED;
  DWORD found = kNoEntry;
  const HRESULT scanned = ScanCommands(*commands.Get(), [&](DWORD position, DWORD id) {
    if (id == static_cast<DWORD>(target)) found = position;
  });
  // What was found before a failing call still counts.
  if (found != kNoEntry) SetStoredTarget(index, found + kSpecialActions, layer);
  if (FAILED(scanned)) return scanned;
  return found != kNoEntry ? S_OK : S_FALSE;
}

void CFunctionKeyTable::InstallDefaults() {
  if (filled_.exchange(true)) return;
  // One pass over the host's list serves every default, however long the list.
  DWORD positions[kLayers][kEntries];
  for (auto& layer : positions) std::fill(std::begin(layer), std::end(layer), kNoEntry);
  if (const ComPtr<IHostCommands> commands = host_.Commands()) {
    ScanCommands(*commands.Get(), [&](DWORD position, DWORD id) {
      for (int layer = 0; layer < kLayers; ++layer)
        for (int index = 0; index < kEntries; ++index) {
          const int32_t target = kDefaultTargets[layer][index];
          if (!IsSpecialTarget(target) && static_cast<DWORD>(target) == id) positions[layer][index] = position;
        }
    });
  }
  for (int layer = 0; layer < kLayers; ++layer)
    for (int index = 0; index < kEntries; ++index) {
      const int32_t target = kDefaultTargets[layer][index];
      if (IsSpecialTarget(target))
        SetStoredTarget(index, static_cast<DWORD>(target - kFirstSpecialTarget), layer);
      else if (positions[layer][index] != kNoEntry)
        SetStoredTarget(index, positions[layer][index] + kSpecialActions, layer);
    }
}

HRESULT CFunctionKeyTable::Resolve(int index, int layer, ResolvedTarget* resolved) {
  const ComPtr<IHostCommands> commands = host_.Commands();
  if (!commands) return E_UNEXPECTED;
  DWORD stored = kNoEntry;
  KX_RETURN_IF_FAILED(GetStoredTarget(index, &stored, layer));
  if (!ValidLayer(layer)) return E_INVALIDARG;
  if (stored < kSpecialActions) {
    *resolved = {true, stored};
    return S_OK;
  }
  // An entry never filled, or a position the host no longer lists, runs nothing; the host is not
  // trusted to refuse it.
  const DWORD position = stored - kSpecialActions;
  DWORD count = 0;
  KX_RETURN_IF_FAILED(commands->GetCommandCount(&count));
  if (position >= BelievedCount(count)) return E_INVALIDARG;
  DWORD id = 0;
  char name[kNameBuffer];
  DWORD length = kNameBuffer;
  const HRESULT hr = commands->GetCommandInfo(position, &id, name, &length);
  if (FAILED(hr)) return hr;
  *resolved = {false, id};
  return hr;
}

HRESULT CFunctionKeyTable::ResolveTarget(int index, int32_t* target, int layer) {
  if (!target) return E_POINTER;
  ResolvedTarget resolved;
  const HRESULT hr = Resolve(index, layer, &resolved);
  if (FAILED(hr)) return hr;
  *target = resolved.special ? static_cast<int32_t>(resolved.value) + kFirstSpecialTarget
                             : static_cast<int32_t>(resolved.value);
  return hr;
}

HRESULT CFunctionKeyTable::Execute(int index, int layer) {
  const HRESULT hr = Run(index, layer);
  if (CFlightRecorder* recorder = host_.Recorder())
    recorder->Record(TraceKind::kFunctionKey, CFlightRecorder::kNoUnit, static_cast<uint32_t>(index),
                     static_cast<uint32_t>(layer), 0, static_cast<uint32_t>(hr));
  return hr;
}

HRESULT CFunctionKeyTable::Run(int index, int layer) {
  ResolvedTarget resolved;
  KX_RETURN_IF_FAILED(Resolve(index, layer, &resolved));
  if (!resolved.special) return RunHostCommand(host_, resolved.value);
  switch (resolved.value) {
    case kAllSafe:
      return ClearParamOnAllTracks(host_, ParamType::kRecordArm);
    case kClearSolos:
      return ClearParamOnAllTracks(host_, ParamType::kSolo);
    case kClearMutes:
      return ClearParamOnAllTracks(host_, ParamType::kMute);
    case kSendEnter:
      return SendHostKey(host_, VirtualKey::kReturn, KeyAction::kStroke);
    case kSendSpace:
      return SendHostKey(host_, VirtualKey::kSpace, KeyAction::kStroke);
    case kCancelDialog:
      return SendHostKey(host_, VirtualKey::kCancel, KeyAction::kStroke);
    case kSendEscape:
      return SendHostKey(host_, VirtualKey::kEscape, KeyAction::kStroke);
    default:
      // Close Window: CTRL+F4; only the last key event's result counts.
      SendHostKey(host_, VirtualKey::kControl, KeyAction::kDown);
      SendHostKey(host_, VirtualKey::kF4, KeyAction::kStroke);
      return SendHostKey(host_, VirtualKey::kControl, KeyAction::kUp);
  }
}

HRESULT CFunctionKeyTable::GetCommandCount(DWORD* count) {
  if (!count) return E_POINTER;
  const ComPtr<IHostCommands> commands = host_.Commands();
  if (!commands) return E_UNEXPECTED;
  DWORD hostCount = 0;
  const HRESULT hr = commands->GetCommandCount(&hostCount);
  if (FAILED(hr)) return hr;
  *count = BelievedCount(hostCount) + kSpecialActions;
  return hr;
}

HRESULT CFunctionKeyTable::GetCommandInfo(DWORD index, LPSTR name, DWORD* length) {
  if (!name || !length) return E_POINTER;
  const ComPtr<IHostCommands> commands = host_.Commands();
  if (!commands) return E_UNEXPECTED;
  const DWORD size = *length;

  if (index < kSpecialActions) {
    char text[kNameBuffer];
    const int textLength = LoadResourceString(kFirstActionString + index, text, sizeof text);
    if (textLength < 0) return S_FALSE;
    const DWORD copied = size == 0 ? 0 : std::min(static_cast<DWORD>(std::strlen(text)), size - 1);
    if (size > 0) {
      std::memcpy(name, text, copied);
      name[copied] = '\0';
    }
    *length = copied;
    return S_OK;
  }

  DWORD id = 0;
  DWORD reported = size;
  const HRESULT hr = commands->GetCommandInfo(index - kSpecialActions, &id, name, &reported);
  if (size == 0) {
    *length = 0;
    return S_OK;
  }
  // S_OK whatever the host answered: the page lists every position, so that a list index stays a
  // stored target. A failing host leaves an empty name; one that fills the buffer without a NUL,
  // or claims more than it wrote, is cut at what the buffer holds.
  if (FAILED(hr)) {
    name[0] = '\0';
    *length = 0;
    return S_OK;
  }
  if (!std::memchr(name, '\0', size)) name[size - 1] = '\0';
  *length = static_cast<DWORD>(std::strlen(name));
  return S_OK;
}
