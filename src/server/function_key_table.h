// What F1..F10 and the foot switch run in each modifier layer (Normal, Shift, Control): a special
// action or a host command, stored by the command's position in the host's list, as the project
// and the property page keep them.
//
// Threads: the MIDI input thread runs entries while the UI thread changes them; each entry is a
// single word, read and written atomically, so no lock is needed.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com_types.h"
#include "sections/function_key_runner.h"

class HostAccess;

class CFunctionKeyTable final : public FunctionKeyRunner {
 public:
  static constexpr int kLayers = 3;
  static constexpr int kEntries = 11;

  // Every entry starts unassigned; host must outlive the table.
  explicit CFunctionKeyTable(HostAccess& host);
  CFunctionKeyTable(const CFunctionKeyTable&) = delete;
  CFunctionKeyTable& operator=(const CFunctionKeyTable&) = delete;

  // Index 0..10, layer 0..2. A stored value below 8 names a special action, any other the host
  // command at list position value - 8. A layer out of range reads and writes nothing (S_OK).
  HRESULT GetStoredTarget(int index, DWORD* value, int layer);
  HRESULT SetStoredTarget(int index, DWORD value, int layer);
  // Stores a target (-7..0 a special action, else a host command id) by its place in the host's
  // list; the last listing wins and an id the host does not list leaves the entry alone.
  HRESULT AssignCommand(int index, int32_t target, int layer);
  // The target an entry runs: -7..0 a special action, else the host's id for the stored position.
  // A position the host does not list fails and gives nothing.
  HRESULT ResolveTarget(int index, int32_t* target, int layer);
  HRESULT Execute(int index, int layer);
  // What the key section calls.
  HRESULT ExecuteFunctionKey(int index, int layer) override { return Execute(index, layer); }
  // The host's commands after the eight special actions; E_UNEXPECTED without IHostCommands.
  HRESULT GetCommandCount(DWORD* count);
  // The name is always terminated inside the buffer; *length is its size in, the text length out.
  HRESULT GetCommandInfo(DWORD index, LPSTR name, DWORD* length);

  // The defaults, once: a table filled by them, by a Load or by the page is never replaced.
  void InstallDefaults();

 private:
  struct ResolvedTarget;
  HRESULT Resolve(int index, int layer, ResolvedTarget* resolved);
  HRESULT Run(int index, int layer);

  HostAccess& host_;
  std::atomic<uint32_t> entries_[kLayers][kEntries];
  std::atomic<bool> filled_{false};
};
