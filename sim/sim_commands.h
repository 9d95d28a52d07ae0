// The simulated host's command list and keyboard, with logs of what the module ran and typed.
#pragma once

#include <string>
#include <vector>

#include "platform/com_types.h"
#include "platform/critical_section.h"

struct HostCommand {
  DWORD id = 0;
  std::string name;
};

class SimCommands {
 public:
  // Starts with a list of ordinary editing, view and transport commands that includes every id
  // the module's keys run.
  SimCommands();

  std::vector<HostCommand> List() const;
  void SetList(std::vector<HostCommand> commands);
  // DoCommand ids in call order; every id is accepted and logged, listed or not.
  std::vector<DWORD> Log() const;
  void ClearLog();

  HRESULT HostCount(DWORD* count) const;
  HRESULT HostInfo(DWORD index, DWORD* id, std::string* name) const;
  HRESULT HostDo(DWORD id);

 private:
  // Guards everything below.
  mutable CriticalSection lock_;
  std::vector<HostCommand> commands_;
  std::vector<DWORD> log_;
};

struct KeyEvent {
  enum class Kind { Key, Command };
  Kind kind = Kind::Key;
  DWORD key = 0;     // virtual-key code, or the KeyboardCommand value
  DWORD action = 0;  // 1 down, 2 up, 3 down then up; 0 for a KeyboardCommand

  static KeyEvent Key(DWORD key, DWORD action) { return {Kind::Key, key, action}; }
  static KeyEvent Command(DWORD value) { return {Kind::Command, value, 0}; }
  friend bool operator==(const KeyEvent& a, const KeyEvent& b) {
    return a.kind == b.kind && a.key == b.key && a.action == b.action;
  }
};

class SimKeyboard {
 public:
  // SendKey and KeyboardCommand calls in order.
  std::vector<KeyEvent> Log() const;
  void ClearLog();

  // Actions other than 1..3 are refused with E_INVALIDARG and not logged.
  HRESULT HostSendKey(DWORD key, DWORD action);
  HRESULT HostCommand(DWORD value);

 private:
  // Guards log_.
  mutable CriticalSection lock_;
  std::vector<KeyEvent> log_;
};
