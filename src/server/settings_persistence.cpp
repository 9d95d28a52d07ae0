/*
 * Saves the surface states and the function-key table to a host stream and loads them back. Each
 * direction has two halves that meet in a plain struct: one half touches the stream, the other the
 * live objects under their locks. Where both locks are needed, the hub's structure lock is taken
 * before the registry's change lock. A load carries the result of each block along with its
 * values, so that values read before a failure can still be applied and the failure still
 * returned.
 */
#include "server/settings_persistence.h"

#include <utility>
#include <vector>

#include "params/state_registry.h"
#include "params/surface_state.h"
#include "platform/hresult.h"
#include "server/settings_stream.h"
#include "server/surface_hub.h"

namespace {

constexpr int kEntries = CFunctionKeyTable::kLayers * CFunctionKeyTable::kEntries;

using Records = std::vector<std::pair<uint32_t, uint32_t>>;

// The values a save writes, taken at one moment.
struct SavedValues {
  Records states;
  DWORD entries[kEntries] = {};
};

// What a load read, in the order it read it, and how each block ended.
struct LoadedValues {
  Records records;
  HRESULT states = E_UNEXPECTED;
  DWORD entries[kEntries] = {};
  // Entries from this count on were never read; their zeros must not be applied.
  int entriesRead = 0;
  HRESULT keys = E_UNEXPECTED;
};

DWORD& Entry(DWORD (&entries)[kEntries], int layer, int index) {
  return entries[layer * CFunctionKeyTable::kEntries + index];
}

// The structure lock spans both parts, so that states and function keys belong to the same moment;
// the change lock covers the states alone.
SavedValues TakeValues(CStateRegistry& registry, CSurfaceHub& hub) {
  SavedValues values;
  LockGuard structure(hub.StructureLock());
  {
    // One snapshot: no state changes between the first record and the last.
    LockGuard change(registry.ChangeLock());
    // Every registered state is written, persistent or not; the filter is in ApplyStates, on
    // loading.
    for (CSurfaceState* state : registry.States())
      values.states.emplace_back(static_cast<uint32_t>(state->Id()), static_cast<uint32_t>(state->GetValue()));
  }
  for (int layer = 0; layer < CFunctionKeyTable::kLayers; ++layer)
    for (int index = 0; index < CFunctionKeyTable::kEntries; ++index)
      hub.FunctionKeys().GetStoredTarget(index, &Entry(values.entries, layer, index), layer);
  return values;
}

// With 28 states the block takes 20 bytes of header, 4 of length, 4 of count and 28 * 8 of
// records, 252 in all.
HRESULT WriteStates(CSettingsWriter& writer, const Records& states) {
  KX_RETURN_IF_FAILED(writer.BeginBlock());
  KX_RETURN_IF_FAILED(writer.WriteInt(static_cast<uint32_t>(states.size())));
  for (const auto& [id, value] : states) {
    KX_RETURN_IF_FAILED(writer.WriteInt(id));
    KX_RETURN_IF_FAILED(writer.WriteInt(value));
  }
  return writer.EndBlock();
}

HRESULT WriteFunctionKeys(CSettingsWriter& writer, const DWORD (&entries)[kEntries]) {
  KX_RETURN_IF_FAILED(writer.BeginBlock());
  for (DWORD target : entries) KX_RETURN_IF_FAILED(writer.WriteInt(target));
  return writer.EndBlock();
}

HRESULT ReadStates(CSettingsReader& reader, Records& records) {
  KX_RETURN_IF_FAILED(reader.BeginBlock());
  uint32_t count = 0;
  KX_RETURN_IF_FAILED(reader.ReadInt(&count));
  // The count is compared as signed, so 0xFFFFFFFF becomes -1 and reads no records. A count larger
  // than the stream's content ends at the first short read, and memory grows only with the records
  // that arrived.
  for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
    uint32_t id = 0;
    uint32_t value = 0;
    KX_RETURN_IF_FAILED(reader.ReadInt(&id));
    KX_RETURN_IF_FAILED(reader.ReadInt(&value));
    records.emplace_back(id, value);
  }
  return reader.EndBlock();
}

HRESULT ReadFunctionKeys(CSettingsReader& reader, LoadedValues& loaded) {
  KX_RETURN_IF_FAILED(reader.BeginBlock());
  for (DWORD& target : loaded.entries) {
    uint32_t value = 0;
    KX_RETURN_IF_FAILED(reader.ReadInt(&value));
    target = value;
    // Counted only once the value is complete, so a failed read leaves the index of the first
    // missing entry.
    ++loaded.entriesRead;
  }
  return reader.EndBlock();
}

// Ids the registry does not know are skipped without an error, as are states that are not
// persistent.
void ApplyStates(const Records& records, CStateRegistry& registry) {
  for (const auto& [id, value] : records) {
    CSurfaceState* state = registry.Find(static_cast<int32_t>(id));
    if (state && state->IsPersistent()) state->SetValue(static_cast<int32_t>(value));
  }
}

// In the order the records and entries were read, stopping where the reading stopped.
HRESULT ApplyValues(const LoadedValues& loaded, CStateRegistry& registry, CSurfaceHub& hub) {
  LockGuard structure(hub.StructureLock());
  {
    // No routing pass applies a staged value in the middle of the block: a bank state would take
    // the value it had before the load.
    LockGuard change(registry.ChangeLock());
    registry.SetLoading(1);
    try {
      ApplyStates(loaded.records, registry);
    } catch (...) {
      // The flag must be cleared on this path too, or the registry would go on behaving as if a
      // load were running.
      registry.SetLoading(0);
      throw;
    }
    registry.SetLoading(0);
    // What was read of block 1 has been applied by now; its failure returns here, before any
    // function key changes.
    KX_RETURN_IF_FAILED(loaded.states);
  }
  // Undoes the layout of Entry: e / kEntries is the layer and e % kEntries the index within it.
  for (int e = 0; e < loaded.entriesRead; ++e)
    KX_RETURN_IF_FAILED(hub.FunctionKeys().SetStoredTarget(e % CFunctionKeyTable::kEntries, loaded.entries[e],
                                            e / CFunctionKeyTable::kEntries));
  return loaded.keys;
}

}  // namespace

HRESULT SaveSettings(IStream* stream, CStateRegistry& registry, CSurfaceHub& hub) {
  if (!stream) return E_POINTER;
  const SavedValues values = TakeValues(registry, hub);
  CSettingsWriter writer(*stream);
  KX_RETURN_IF_FAILED(WriteStates(writer, values.states));
  KX_RETURN_IF_FAILED(WriteFunctionKeys(writer, values.entries));
  return S_OK;
}

HRESULT LoadSettings(IStream* stream, CStateRegistry& registry, CSurfaceHub& hub) {
  if (!stream) return E_POINTER;
  LoadedValues loaded;
  CSettingsReader reader(*stream);
  loaded.states = ReadStates(reader, loaded.records);
  // After a failed block 1 the stream need not stand at the start of block 2, so nothing more is
  // read.
  if (SUCCEEDED(loaded.states)) loaded.keys = ReadFunctionKeys(reader, loaded);
  return ApplyValues(loaded, registry, hub);
}
