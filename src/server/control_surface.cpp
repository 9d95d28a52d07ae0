/*
 * Exposes the hub's persistent settings and function-key table to COM callers. Methods that need
 * the hub run their work inside Guarded and return its result. When a recorder exists, Load and
 * Save pass the stream through a CountingStream, so that the trace gets the byte count and the
 * result along with the hub's own work.
 */
#include "server/control_surface.h"

#include "host/flight_recorder.h"
#include "host/mixer_pass.h"
#include "platform/hresult.h"
#include "platform/task_allocator.h"
#include "server/counting_stream.h"
#include "server/surface_hub.h"

namespace {
// What a trace keeps of a Load: the whole settings stream and room to spare; a longer read keeps
// its first bytes and its length.
constexpr ULONG kTracedLoadBytes = 1024;
}  // namespace

// IID_IDispatch is answered with the IControlSurface pointer; the null entry marks the end.
const InterfaceEntry* CControlSurface::InterfaceTable() {
  static const InterfaceEntry table[] = {
      {&IID_IDispatch, &InterfaceCast<CControlSurface, IControlSurface>},
      {&IID_IControlSurface, &InterfaceCast<CControlSurface, IControlSurface>},
      {&IID_IKX4410Properties, &InterfaceCast<CControlSurface, IKX4410Properties>},
      {&IID_IPersistStream, &InterfaceCast<CControlSurface, IPersistStream>},
      {&IID_ISpecifyPropertyPages, &InterfaceCast<CControlSurface, ISpecifyPropertyPages>},
      {nullptr, nullptr},
  };
  return table;
}

HRESULT CControlSurface::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = CLSID_ControlSurface;
  return S_OK;
}

HRESULT CControlSurface::IsDirty() {
  return Guarded([&] {
    return Hub().IsDirty();
  });
}

HRESULT CControlSurface::Load(IStream* pStm) {
  const CFlightRecorder::Entry entry(Recorder());
  return Guarded([&] {
    // Restored states reach every unit's controls, which call the host.
    MixerPass pass(Host());
    CSurfaceHub* hub = &Hub();
    CFlightRecorder* recorder = Recorder();
    // A null stream goes to the hub as it is: CountingStream would call through it. Without a
    // recorder there is nothing to count for.
    if (!recorder || !pStm) return hub->Load(pStm);
    // The bytes go into the trace too, so that a replay loads what this Load read.
    recorder->Record(TraceKind::kLoadStart, TraceUnit());
    uint8_t read[kTracedLoadBytes];
    CountingStream counted(pStm, read, sizeof read);
    const HRESULT hr = hub->Load(&counted);
    // Splits the captured bytes into pieces of at most kMaxBytes, each recorded with its offset;
    // the last may be shorter. A failed Load still leaves the bytes it had read.
    for (ULONG at = 0; at < counted.Captured(); at += TraceEvent::kMaxBytes) {
      const ULONG piece = counted.Captured() - at < TraceEvent::kMaxBytes ? counted.Captured() - at : TraceEvent::kMaxBytes;
      recorder->RecordBytes(TraceKind::kLoadData, TraceUnit(), read + at, piece, at);
    }
    // Moved() is the full length, not the captured part: a Load that reads 1500 bytes records 1500
    // here but only 1024 bytes of data.
    recorder->Record(TraceKind::kLoad, TraceUnit(), counted.Moved(), 0, 0, static_cast<uint32_t>(hr));
    return hr;
  });
}

HRESULT CControlSurface::Save(IStream* pStm, BOOL fClearDirty) {
  const CFlightRecorder::Entry entry(Recorder());
  return Guarded([&] {
    MixerPass pass(Host());
    CSurfaceHub* hub = &Hub();
    CFlightRecorder* recorder = Recorder();
    if (!recorder || !pStm) return hub->Save(pStm, fClearDirty);
    // No capture buffer: a Save leaves its length and result in the trace, not its bytes.
    CountingStream counted(pStm);
    const HRESULT hr = hub->Save(&counted, fClearDirty);
    recorder->Record(TraceKind::kSave, TraceUnit(), counted.Moved(), 0, 0, static_cast<uint32_t>(hr));
    return hr;
  });
}

// The value is the stored form, not a host command id: 0..7 name special actions, and 10 means
// position 2 in the host's list.
HRESULT CControlSurface::GetFunctionTarget(int nFunIx, DWORD* pdwCmdTarget, int modifier) {
  return Guarded([&] {
    return Hub().FunctionKeys().GetStoredTarget(nFunIx, pdwCmdTarget, modifier);
  });
}

HRESULT CControlSurface::SetFunctionTarget(int nFunIx, DWORD dwCmdTarget, int modifier) {
  return Guarded([&] {
    return Hub().FunctionKeys().SetStoredTarget(nFunIx, dwCmdTarget, modifier);
  });
}

HRESULT CControlSurface::GetCommandCount(DWORD* pdwCount) {
  return Guarded([&] {
    return Hub().FunctionKeys().GetCommandCount(pdwCount);
  });
}

// Special actions come first, so dwIndex 8 is the host's position 0.
HRESULT CControlSurface::GetCommandInfo(DWORD dwIndex, LPSTR pszName, DWORD* pcbName) {
  return Guarded([&] {
    return Hub().FunctionKeys().GetCommandInfo(dwIndex, pszName, pcbName);
  });
}

HRESULT CControlSurface::GetPages(CAUUID* pPages) {
  return Guarded([&] {
    if (!pPages) return E_POINTER;
    pPages->cElems = 1;
    // The caller owns the array and frees it with the COM task allocator.
    pPages->pElems = static_cast<GUID*>(TaskMemAlloc(sizeof(GUID)));
    if (!pPages->pElems) {
      // Keeps the count in step with the null array on failure.
      pPages->cElems = 0;
      return E_OUTOFMEMORY;
    }
    pPages->pElems[0] = CLSID_ControlSurfacePropPage;
    return S_OK;
  });
}
