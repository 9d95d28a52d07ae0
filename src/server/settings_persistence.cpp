#include "server/settings_persistence.h"

#include <vector>

#include "params/state_registry.h"
#include "params/surface_state.h"
#include "platform/hresult.h"
#include "server/settings_stream.h"
#include "server/surface_hub.h"

namespace {

HRESULT SaveStates(CSettingsWriter& writer, CStateRegistry& registry) {
  KX_RETURN_IF_FAILED(writer.BeginBlock());
  const std::vector<CSurfaceState*> states = registry.States();
  KX_RETURN_IF_FAILED(writer.WriteInt(static_cast<uint32_t>(states.size())));
  for (CSurfaceState* state : states) {
    KX_RETURN_IF_FAILED(writer.WriteInt(static_cast<uint32_t>(state->Id())));
    KX_RETURN_IF_FAILED(writer.WriteInt(static_cast<uint32_t>(state->GetValue())));
  }
  return writer.EndBlock();
}

HRESULT SaveFunctionKeys(CSettingsWriter& writer, CSurfaceHub& hub) {
  KX_RETURN_IF_FAILED(writer.BeginBlock());
  for (int layer = 0; layer < CSurfaceHub::kFunctionLayers; ++layer) {
    for (int index = 0; index < CSurfaceHub::kFunctionEntries; ++index) {
      DWORD target = 0;
      KX_RETURN_IF_FAILED(hub.GetStoredTarget(index, &target, layer));
      KX_RETURN_IF_FAILED(writer.WriteInt(target));
    }
  }
  return writer.EndBlock();
}

HRESULT LoadStates(CSettingsReader& reader, CStateRegistry& registry) {
  KX_RETURN_IF_FAILED(reader.BeginBlock());
  uint32_t count = 0;
  KX_RETURN_IF_FAILED(reader.ReadInt(&count));
  for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
    uint32_t id = 0;
    uint32_t value = 0;
    KX_RETURN_IF_FAILED(reader.ReadInt(&id));
    KX_RETURN_IF_FAILED(reader.ReadInt(&value));
    CSurfaceState* state = registry.Find(static_cast<int32_t>(id));
    if (state && state->IsPersistent()) state->SetValue(static_cast<int32_t>(value));
  }
  return reader.EndBlock();
}

HRESULT LoadFunctionKeys(CSettingsReader& reader, CSurfaceHub& hub) {
  KX_RETURN_IF_FAILED(reader.BeginBlock());
  for (int layer = 0; layer < CSurfaceHub::kFunctionLayers; ++layer) {
    for (int index = 0; index < CSurfaceHub::kFunctionEntries; ++index) {
      uint32_t target = 0;
      KX_RETURN_IF_FAILED(reader.ReadInt(&target));
      KX_RETURN_IF_FAILED(hub.SetStoredTarget(index, target, layer));
    }
  }
  return reader.EndBlock();
}

}  // namespace

HRESULT SaveSettings(IStream* stream, CStateRegistry& registry, CSurfaceHub& hub) {
  if (!stream) return E_POINTER;
  CSettingsWriter writer(*stream);
  {
    // One snapshot: no state changes between the first record and the last.
    LockGuard change(StateChangeLock());
    KX_RETURN_IF_FAILED(SaveStates(writer, registry));
  }
  KX_RETURN_IF_FAILED(SaveFunctionKeys(writer, hub));
  return S_OK;
}

HRESULT LoadSettings(IStream* stream, CStateRegistry& registry, CSurfaceHub& hub) {
  if (!stream) return E_POINTER;
  CSettingsReader reader(*stream);
  {
    // No routing pass applies a staged value in the middle of the block: a bank state would take
    // the value it had before the load.
    LockGuard change(StateChangeLock());
    registry.SetLoading(1);
    HRESULT states = E_UNEXPECTED;
    try {
      states = LoadStates(reader, registry);
    } catch (...) {
      registry.SetLoading(0);
      throw;
    }
    registry.SetLoading(0);
    KX_RETURN_IF_FAILED(states);
  }
  return LoadFunctionKeys(reader, hub);
}
