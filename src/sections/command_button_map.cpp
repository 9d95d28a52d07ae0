#include "sections/command_button_map.h"

#include <algorithm>

#include "params/control_owner.h"
#include "host/host_access.h"
#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/state_registry.h"
#include "platform/com_ptr.h"
#include "platform/hresult.h"

CCommandButtonMap::CCommandButtonMap(HostAccess& host, CStateRegistry& states)
    : CIntListener(states.Order(), kAbsolute), host_(host), states_(states) {}

CCommandButtonMap::~CCommandButtonMap() { Clear(); }

HRESULT CCommandButtonMap::AddCommand(CMidiMessage* message, int32_t value, DWORD command,
                                      std::initializer_list<Condition> conditions, Entry** entry) {
  if (!message) return E_POINTER;
  auto added = std::make_unique<Entry>();
  added->conditions.assign(conditions.begin(), conditions.end());
  added->command = command;
  if (entry) *entry = added.get();
  bool listen = false;
  {
    LockGuard guard(lock_);
    entries_[Key{message, value}].push_back(std::move(added));
    if (std::find(listenedTo_.begin(), listenedTo_.end(), message) == listenedTo_.end()) {
      listenedTo_.push_back(message);
      listen = true;
    }
  }
  // Joined only once the entry is complete, so no press meets an entry without its conditions.
  if (listen) return message->AddListener(this);
  return S_OK;
}

HRESULT CCommandButtonMap::AddCondition(Entry* entry, int32_t stateId, int32_t requiredValue) {
  if (!entry) return E_INVALIDARG;
  LockGuard guard(lock_);
  entry->conditions.emplace_back(stateId, requiredValue);
  return S_OK;
}

void CCommandButtonMap::Clear() {
  std::vector<CMidiMessage*> messages;
  {
    LockGuard guard(lock_);
    messages.swap(listenedTo_);
  }
  for (CMidiMessage* message : messages) {
    message->RemoveListener(this);
    // A routing pass on another thread may still be delivering to the map.
    if (CMidiOwner* owner = message->Owner()) owner->Router().WaitForPasses();
  }
  LockGuard guard(lock_);
  entries_.clear();
}

bool CCommandButtonMap::IsEmpty() {
  LockGuard guard(lock_);
  return entries_.empty();
}

HRESULT CCommandButtonMap::OnInt(CMidiMessage* message, int32_t value) {
  DWORD command = 0;
  {
    LockGuard guard(lock_);
    const auto found = entries_.find(Key{message, value});
    if (found == entries_.end()) return S_FALSE;
    const auto applies = std::find_if(found->second.begin(), found->second.end(), [&](const auto& entry) {
      return StateConditionsHold(states_, entry->conditions);
    });
    if (applies == found->second.end()) return S_FALSE;
    command = (*applies)->command;
  }
  ComPtr<IHostCommands> commands = host_.Commands();
  if (!commands) return E_UNEXPECTED;
  return commands->DoCommand(command);
}
