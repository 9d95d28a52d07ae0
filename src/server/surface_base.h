// What both surface objects share: IControlSurface, persistence, the MIDI output and input
// router of one hardware unit, and the unit's place in the hub.
#pragma once

#include <cstdint>
#include <optional>

#include "host/host_access.h"
#include "host/host_interfaces.h"
#include "host/replay_clock.h"
#include "host/surface_interfaces.h"
#include "midi/midi_input_router.h"
#include "midi/refresh_listener.h"
#include "midi/wire_budget.h"
#include "params/control_owner.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/critical_section.h"

class CFlightRecorder;
class CModuleContext;
class CSurfaceHub;
class CTraceSaver;

class CSurfaceBase : public IControlSurface,
                     public IPersistStream,
                     public ComObjectRoot,
                     public CControlOwner,
                     public OutputBudget {
 public:
  // Joins the context's hub, which must outlive the object.
  explicit CSurfaceBase(CModuleContext& context);
  virtual ~CSurfaceBase();

  // IDispatch of IControlSurface, served from the module's type library (E_NOTIMPL where there is none).
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) override;

  // IControlSurface
  HRESULT STDMETHODCALLTYPE GetStatusText(LPSTR pszStatus, DWORD* pdwLen) override;
  HRESULT STDMETHODCALLTYPE MidiInShortMsg(DWORD dwShortMsg) override;
  HRESULT STDMETHODCALLTYPE MidiInLongMsg(DWORD cbLongMsg, BYTE* pbLongMsg) override;
  HRESULT STDMETHODCALLTYPE Connect(IUnknown* pUnknown, HWND hwndApp) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE RefreshSurface(DWORD fdwRefresh, DWORD dwCookie) override;
  HRESULT STDMETHODCALLTYPE GetNoEchoMask(WORD* pwMask, BOOL* pbNoEchoSysx) override;

  // IPersistStream: the size is the same for both units; the rest is the unit's.
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* pcbSize) override;

  // CMidiOwner: output to this unit's hardware, E_FAIL while not connected. Every byte handed to
  // the host counts in the unit's wire budget.
  HRESULT SendShort(DWORD message) override;
  HRESULT SendLong(DWORD length, const BYTE* bytes) override;
  // OutputBudget: whether bytes more fit the unit's link now (the hub's rate, read when the unit
  // was made).
  bool MaySend(uint32_t bytes) override;
  CMidiInputRouter& Router() override { return router_; }
  // The module's connection, through which every unit reaches the host.
  HostAccess& Host() override;
  // The unit's own refresh listeners, walked inside the unit's own RefreshSurface.
  CRefreshListenerSet& Refreshes() override { return refreshes_; }
  // CControlOwner: the module's states and strip resets.
  CStateRegistry& States() override;
  CStripResetChannel& StripResets() override;

  CModuleContext& Context() const { return context_; }
  CSurfaceHub& Hub() const;

  // Builds the unit's MIDI map and set-up; runs at every Connect.
  virtual HRESULT SetUpUnit() = 0;
  // Called by the hub when units are renumbered.
  virtual void SetUnitOffset(uint32_t offset) = 0;
  uint32_t GetUnitOffset() const { return unitOffset_.load(std::memory_order_acquire); }

  // At the last Release, before any destructor starts: the unit's controls go and the unit
  // leaves the hub, so that a refresh on another thread, walking under the hub's lock, never
  // calls into an object whose destruction has begun.
  void FinalRelease();
  // A last Release inside a MIDI message, refresh, tick or Load/Save on this thread waits for the
  // end of it: the call may still be walking this unit's controls.
  static bool DeferDestruction(void* object, void (*destroy)(void*));

 protected:
  // Destroys the unit's controls under the hub's structure lock; later calls do nothing.
  virtual void DestroyUnit() = 0;
  // The unit's display step (and, on the main unit, the LED blink) on a general refresh.
  virtual void RefreshUnit() = 0;
  // Blanks the unit's display; Disconnect sends it before it lets go of the MIDI output.
  virtual void BlankDisplay() = 0;
  // The main unit watches its input for the gesture that saves a trace.
  virtual bool IsMainUnit() const { return false; }
  // The unit's number in traces: its place in the hub.
  uint8_t TraceUnit() const;
  CFlightRecorder* Recorder() const { return recorder_; }
  // The whole unit stands: its making is recorded, and other host calls may come in.
  void Made(bool expansion);
  void StoreUnitOffset(uint32_t offset) { unitOffset_.store(offset, std::memory_order_release); }

 private:
  IControlSurface* Sender() { return this; }
  // The output, with bytes counted when there is one.
  ComPtr<IHostMidiOut> CountedMidiOut(uint32_t bytes);

  void LeaveHub();

  CModuleContext& context_;
  HostAccess& host_;
  // The module's, which outlive every unit; null when recording is off or nothing is saved.
  CFlightRecorder* const recorder_;
  CTraceSaver* const gestureSaver_;
  std::atomic<uint32_t> unitOffset_{0};
  bool registered_ = false;
  // At the full level a unit is made one host call at a time too, from joining the hub to Made.
  std::optional<CFlightRecorder::Entry> making_;
  // Guards midiOut_ and budget_ (leaf: copied or counted under it, called outside it).
  CriticalSection midiOutLock_;
  ComPtr<IHostMidiOut> midiOut_;
  CWireBudget budget_;
  CHostClock hostClock_;
  CMidiInputRouter router_;
  // Outlives the unit's controls, which are destroyed before the base.
  CRefreshListenerSet refreshes_;
  // Serialises Connect and Disconnect of this object and guards hubConnected_.
  CriticalSection lock_;
  // Counted in the hub's connections: from a Connect that reached the hub until Disconnect.
  bool hubConnected_ = false;
};
