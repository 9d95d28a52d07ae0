/*
 * Keeps the simulated host's command list and records the commands and keys that reach it. The
 * list serves only the count and info queries; running a command just appends its id to a log.
 * Each class has its own lock, and the getters return copies, so a test can go through a result
 * while calls still come in.
 */
#include "sim/sim_commands.h"

#include <utility>

SimCommands::SimCommands()
    : commands_{
          {3, "File: New"},
          {4, "File: Open"},
          {8, "File: Close"},
          {17, "View: Console"},
          {21, "Transport: Loop On/Off"},
          {26, "Marker: Previous"},
          {27, "Marker: Next"},
          {30, "Edit: Cut"},
          {31, "Edit: Copy"},
          {33, "Edit: Undo"},
          {34, "Edit: Redo"},
          {35, "Go to Start"},
          {36, "Go to End"},
          {41, "Track: Previous"},
          {42, "Track: Next"},
          {43, "Track: Solo Exclusive"},
          {44, "Track: Mute Others"},
          {57, "File: Save"},
          {64, "View: Mixer"},
          {65, "View: Tracks"},
          {105, "Track: Insert Audio"},
          {113, "Transport: Pause"},
          {151, "Marker: Insert"},
          {152, "Edit: Paste"},
          {164, "View: Piano Roll"},
          {168, "Zoom In"},
          {169, "Zoom Out"},
          {215, "Transport: Punch On/Off"},
          {217, "Transport: Record Automation"},
          {218, "Edit: Select All"},
          {263, "Transport: Scrub"},
          {267, "View: Loop Explorer"},
          {283, "Track: Arm Next"},
          {284, "Track: Disarm All Automation"},
          {285, "Track: Arm Previous"},
      } {}

std::vector<HostCommand> SimCommands::List() const {
  LockGuard guard(lock_);
  return commands_;
}

// Replaces the whole list in one step under the lock, so a query sees either the old list or the
// new one.
void SimCommands::SetList(std::vector<HostCommand> commands) {
  LockGuard guard(lock_);
  commands_ = std::move(commands);
}

std::vector<DWORD> SimCommands::Log() const {
  LockGuard guard(lock_);
  return log_;
}

void SimCommands::ClearLog() {
  LockGuard guard(lock_);
  log_.clear();
}

HRESULT SimCommands::HostCount(DWORD* count) const {
  if (!count) return E_POINTER;
  LockGuard guard(lock_);
  *count = static_cast<DWORD>(commands_.size());
  return S_OK;
}

// The count may come from a list that SetList has since replaced, so the index is checked again
// under this lock. id may be null, but name must point to a string. On a bad index neither is
// written.
HRESULT SimCommands::HostInfo(DWORD index, DWORD* id, std::string* name) const {
  LockGuard guard(lock_);
  if (index >= commands_.size()) return E_INVALIDARG;
  if (id) *id = commands_[index].id;
  *name = commands_[index].name;
  return S_OK;
}

HRESULT SimCommands::HostDo(DWORD id) {
  LockGuard guard(lock_);
  log_.push_back(id);
  return S_OK;
}

std::vector<KeyEvent> SimKeyboard::Log() const {
  LockGuard guard(lock_);
  return log_;
}

void SimKeyboard::ClearLog() {
  LockGuard guard(lock_);
  log_.clear();
}

HRESULT SimKeyboard::HostSendKey(DWORD key, DWORD action) {
  // Only the argument is looked at, so a refused action returns before the lock is taken.
  if (action < 1 || action > 3) return E_INVALIDARG;
  LockGuard guard(lock_);
  log_.push_back(KeyEvent::Key(key, action));
  return S_OK;
}

HRESULT SimKeyboard::HostCommand(DWORD value) {
  LockGuard guard(lock_);
  // Goes into the same log as the keys, which keeps the order between the two kinds of call.
  log_.push_back(KeyEvent::Command(value));
  return S_OK;
}
