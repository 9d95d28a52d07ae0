/*
 * Runs a host command when a message arrives with a given value and the entry's state conditions
 * hold. AddCommand stores entries and joins their messages, OnInt picks the entry under lock_ and
 * calls the host after letting go of it, and Clear undoes both.
 */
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
  Entry made;
  made.conditions.assign(conditions.begin(), conditions.end());
  made.command = command;
  bool listen = false;
  {
    LockGuard guard(lock_);
    // After the key's other entries.
    Entry& added = entries_.emplace(Key{message, value}, std::move(made))->second;
    if (entry) *entry = &added;
    // A message with entries for several values is joined once, so a press is delivered once.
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
  // The entry must still be in the map: Clear() destroys it, and the pointer with it.
  entry->conditions.emplace_back(stateId, requiredValue);
  return S_OK;
}

void CCommandButtonMap::Clear() {
  std::vector<CMidiMessage*> messages;
  {
    LockGuard guard(lock_);
    // Taken out under the lock but left without it: OnInt needs lock_, so waiting for a pass while
    // holding it could deadlock.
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
    // The value must match exactly. Equal keys keep the order they were added in, so an entry with
    // more conditions must be added before a more general one to be reached.
    const auto [first, last] = entries_.equal_range(Key{message, value});
    const auto applies =
        std::find_if(first, last, [&](const auto& entry) { return StateConditionsHold(states_, entry.second.conditions); });
    if (applies == last) return S_FALSE;
    // Copied out, so the entry is not needed once the lock is gone.
    command = applies->second.command;
  }
  ComPtr<IHostCommands> commands = host_.Commands();
  if (!commands) return E_UNEXPECTED;
  return commands->DoCommand(command);
}
