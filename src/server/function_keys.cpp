// The hub's function-key table: what F1..F10 and the foot switch run in each modifier layer, the
// eight special actions, the defaults, and the command list the property page shows.
#include <algorithm>
#include <cstring>

#include "host/host_numbers.h"
#include "host/host_operations.h"
#include "platform/hresult.h"
#include "platform/string_table.h"
#include "server/surface_hub.h"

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
constexpr int32_t kDefaultTargets[CSurfaceHub::kFunctionLayers][CSurfaceHub::kFunctionEntries] = {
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

bool ValidIndex(int index) { return index >= 0 && index < CSurfaceHub::kFunctionEntries; }
bool ValidLayer(int layer) { return layer >= 0 && layer < CSurfaceHub::kFunctionLayers; }

}  // namespace

// What a stored entry stands for: a special action by its number, or a host command id. Kept
// apart so that a host command whose id happens to be 0 or negative never runs a special action.
struct CSurfaceHub::ResolvedTarget {
  bool special = false;
  DWORD value = 0;
};

HRESULT CSurfaceHub::AssignCommand(int index, int32_t target, int layer) {
  if (!ValidIndex(index)) return E_INVALIDARG;
  if (IsSpecialTarget(target)) return SetStoredTarget(index, static_cast<DWORD>(target - kFirstSpecialTarget), layer);
  ComPtr<IHostCommands> commands;
  KX_RETURN_IF_FAILED(GetCommands(commands.ReleaseAndGetAddressOf()));
  DWORD found = kNoEntry;
  const HRESULT scanned = ScanCommands(*commands.Get(), [&](DWORD position, DWORD id) {
    if (id == static_cast<DWORD>(target)) found = position;
  });
  // What was found before a failing call still counts.
  if (found != kNoEntry) SetStoredTarget(index, found + kSpecialActions, layer);
  if (FAILED(scanned)) return scanned;
  return found != kNoEntry ? S_OK : S_FALSE;
}

void CSurfaceHub::InstallDefaultFunctionKeys() {
  if (functionKeysFilled_.exchange(true)) return;
  // One pass over the host's list serves every default, however long the list.
  DWORD positions[kFunctionLayers][kFunctionEntries];
  for (auto& layer : positions) std::fill(std::begin(layer), std::end(layer), kNoEntry);
  ComPtr<IHostCommands> commands;
  if (SUCCEEDED(GetCommands(commands.ReleaseAndGetAddressOf()))) {
    ScanCommands(*commands.Get(), [&](DWORD position, DWORD id) {
      for (int layer = 0; layer < kFunctionLayers; ++layer)
        for (int index = 0; index < kFunctionEntries; ++index) {
          const int32_t target = kDefaultTargets[layer][index];
          if (!IsSpecialTarget(target) && static_cast<DWORD>(target) == id) positions[layer][index] = position;
        }
    });
  }
  for (int layer = 0; layer < kFunctionLayers; ++layer)
    for (int index = 0; index < kFunctionEntries; ++index) {
      const int32_t target = kDefaultTargets[layer][index];
      if (IsSpecialTarget(target))
        SetStoredTarget(index, static_cast<DWORD>(target - kFirstSpecialTarget), layer);
      else if (positions[layer][index] != kNoEntry)
        SetStoredTarget(index, positions[layer][index] + kSpecialActions, layer);
    }
}

HRESULT CSurfaceHub::Resolve(int index, int layer, ResolvedTarget* resolved) {
  ComPtr<IHostCommands> commands;
  KX_RETURN_IF_FAILED(GetCommands(commands.ReleaseAndGetAddressOf()));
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

HRESULT CSurfaceHub::ResolveTarget(int index, int32_t* target, int layer) {
  if (!target) return E_POINTER;
  ResolvedTarget resolved;
  const HRESULT hr = Resolve(index, layer, &resolved);
  if (FAILED(hr)) return hr;
  *target = resolved.special ? static_cast<int32_t>(resolved.value) + kFirstSpecialTarget
                             : static_cast<int32_t>(resolved.value);
  return hr;
}

HRESULT CSurfaceHub::ExecuteFunctionKey(int index, int layer) {
  ResolvedTarget resolved;
  KX_RETURN_IF_FAILED(Resolve(index, layer, &resolved));
  if (!resolved.special) return DoCommand(resolved.value);
  switch (resolved.value) {
    case kAllSafe:
      return ClearParamOnAllTracks(ParamType::kRecordArm);
    case kClearSolos:
      return ClearParamOnAllTracks(ParamType::kSolo);
    case kClearMutes:
      return ClearParamOnAllTracks(ParamType::kMute);
    case kSendEnter:
      return SendKey(VirtualKey::kReturn, KeyAction::kStroke);
    case kSendSpace:
      return SendKey(VirtualKey::kSpace, KeyAction::kStroke);
    case kCancelDialog:
      return SendKey(VirtualKey::kCancel, KeyAction::kStroke);
    case kSendEscape:
      return SendKey(VirtualKey::kEscape, KeyAction::kStroke);
    default:
      // Close Window: CTRL+F4; only the last key event's result counts.
      SendKey(VirtualKey::kControl, KeyAction::kDown);
      SendKey(VirtualKey::kF4, KeyAction::kStroke);
      return SendKey(VirtualKey::kControl, KeyAction::kUp);
  }
}

HRESULT CSurfaceHub::GetCommandCount(DWORD* count) {
  if (!count) return E_POINTER;
  ComPtr<IHostCommands> commands;
  KX_RETURN_IF_FAILED(GetCommands(commands.ReleaseAndGetAddressOf()));
  DWORD hostCount = 0;
  const HRESULT hr = commands->GetCommandCount(&hostCount);
  if (FAILED(hr)) return hr;
  *count = BelievedCount(hostCount) + kSpecialActions;
  return hr;
}

HRESULT CSurfaceHub::GetCommandInfo(DWORD index, LPSTR name, DWORD* length) {
  if (!name || !length) return E_POINTER;
  ComPtr<IHostCommands> commands;
  KX_RETURN_IF_FAILED(GetCommands(commands.ReleaseAndGetAddressOf()));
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
