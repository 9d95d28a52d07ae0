// The full trace level: the host's interfaces wrapped at the seam, so that every call the module
// makes and the host's answer go into the flight recorder, and a replay can answer as that host
// did. Each wrapper passes the call on unchanged.
#pragma once

#include "host/host_interfaces.h"
#include "platform/com_ptr.h"

class CFlightRecorder;

// Null in, null out; recorder must outlive the wrappers (the module's does).
ComPtr<IHostMixer> RecordingMixer(ComPtr<IHostMixer> inner, CFlightRecorder& recorder);
ComPtr<IHostTransport> RecordingTransport(ComPtr<IHostTransport> inner, CFlightRecorder& recorder);
ComPtr<IHostCommands> RecordingCommands(ComPtr<IHostCommands> inner, CFlightRecorder& recorder);
ComPtr<IHostKeyboard> RecordingKeyboard(ComPtr<IHostKeyboard> inner, CFlightRecorder& recorder);
ComPtr<IHostRefresh> RecordingRefresh(ComPtr<IHostRefresh> inner, CFlightRecorder& recorder);
