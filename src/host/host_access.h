// The seam through which controls reach the host: the interfaces the host offered at Connect.
// Controls, states and sections are given one; none of them knows who holds the connection.
#pragma once

#include "host/host_interfaces.h"
#include "platform/com_ptr.h"

class CFlightRecorder;

class HostAccess {
 public:
  // Each hands out a reference of its own, or null while the interface is not held. Any thread;
  // safe against a Disconnect on another thread.
  virtual ComPtr<IHostMixer> Mixer() = 0;
  virtual ComPtr<IHostTransport> Transport() = 0;
  virtual ComPtr<IHostCommands> Commands() = 0;
  virtual ComPtr<IHostKeyboard> Keyboard() = 0;
  virtual ComPtr<IHostRefresh> Refresh() = 0;
  // The module's flight recorder; null when recording is off. Any thread.
  virtual CFlightRecorder* Recorder() { return nullptr; }

 protected:
  ~HostAccess() = default;
};

// Holds no interface: for objects that run without a host.
HostAccess& NoHost();
