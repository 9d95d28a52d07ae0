// A unit with the strips, select keys and display every unit has (and no keys of its own), served
// through COM like the real units, so that tests drive it through the simulated host: MIDI in
// through MidiInShortMsg, refreshes through RefreshSurface, output on the unit's virtual surface.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "display/strip_display.h"
#include "params/binding_variants.h"
#include "params/channel_strip.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "params/surface_state.h"
#include "platform/com_object.h"
#include "platform/hresult.h"
#include "sections/select_section.h"
#include "sections/strip_bank.h"
#include "server/bank_unit.h"
#include "server/unit_surface.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/case_name.h"
#include "support/module_objects.h"

class StripTestUnit : public CUnitSurface<CBankUnit> {
 public:
  explicit StripTestUnit(CModuleContext& context) : CUnitSurface(context) {}
  static const InterfaceEntry* InterfaceTable() {
    static const InterfaceEntry table[] = {
        {&IID_IControlSurface, &InterfaceCast<StripTestUnit, IControlSurface>},
        {&IID_IPersistStream, &InterfaceCast<StripTestUnit, IPersistStream>},
        {nullptr, nullptr},
    };
    return table;
  }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return S_OK; }

  void ReleaseParts() { ReleaseUnit(); }

  CStripBank& Bank() { return UnitControls()->StripBank(); }
  CSelectSection& Select() { return UnitControls()->SelectSection(); }
  CChannelStrip& Strip(int cell) { return *Bank().Strip(cell); }
};

// Host coordinates of a binding, for comparing with what a test expects.
inline ParamKey BoundTo(CParamBinding* binding) {
  return {binding->StripKind(), binding->StripNumber(), binding->ParamType(), binding->ParamNumber()};
}

inline std::ostream& operator<<(std::ostream& out, const ParamKey& key) {
  return out << "{kind " << key.kind << ", strip " << key.strip << ", type " << key.type << ", number " << key.number
             << "}";
}

// Fresh singletons, a simulated host and up to a few strip units connected to it.
class StripUnitTest : public FreshContext {
 protected:
  // Enough general refreshes to get past the display's welcome time.
  static constexpr int kSettleCycles = CStripDisplay::kWelcomeRefreshes + 1;

  // The states as the main unit's map leaves them: both bank offsets move in whole banks, and the
  // knob starts on pan.
  explicit StripUnitTest(const ProjectLayout& layout = {24, 0, 2, 4}) : host_(layout) {
    // The bank states stage their values when the hub creates them; a host's first refresh
    // applies that long before anyone sets them.
    (&TestRegistry())->ApplyStaged();
    for (int32_t id : {STATE_TRACK_BANK, STATE_BUS_BANK})
      if (auto* bank = dynamic_cast<CBankState*>(GetHub()->FindState(id))) bank->SetAligned(1);
    SetState(STATE_ENCODER_ASSIGN, 0);
  }
  ~StripUnitTest() override {
    for (size_t i = 0; i < units_.size(); ++i) {
      if (units_[i]) RemoveUnit(i);
    }
  }

  // A new unit, registered after the ones before it (offset 0, 8, ...) and connected.
  StripTestUnit& AddUnit(bool connect = true) {
    ComPtr<IControlSurface> surface;
    EXPECT_EQ(ComObject<StripTestUnit>::Create(IID_IControlSurface, surface.ReleaseAndGetAddressOfVoid(), CurrentTestContext()), S_OK);
    units_.push_back(surface);
    if (connect) {
      EXPECT_EQ(surface->Connect(host_.Unknown(), nullptr), S_OK);
    }
    return Unit(units_.size() - 1);
  }
  StripTestUnit& Unit(size_t index) { return *static_cast<StripTestUnit*>(units_[index].Get()); }
  IControlSurface* Surface(size_t index) { return units_[index].Get(); }
  VirtualSurface& Hardware(size_t index = 0) { return host_.Surface(Surface(index)); }

  std::vector<IControlSurface*> Surfaces() {
    std::vector<IControlSurface*> all;
    for (auto& unit : units_) {
      if (unit) all.push_back(unit.Get());
    }
    return all;
  }
  // Host refresh cycles: requested cookies, then a general refresh of every unit.
  void Refresh(int cycles = 1) { RefreshPump(host_).Run(Surfaces(), cycles); }
  void Settle() { Refresh(kSettleCycles); }

  void Play(size_t unit, DWORD message) { Surface(unit)->MidiInShortMsg(message); }
  template <size_t N>
  void Play(size_t unit, const std::array<DWORD, N>& messages) {
    for (DWORD message : messages) Surface(unit)->MidiInShortMsg(message);
  }

  // A state set as the main unit's keys would: at once, and what its observers staged right after.
  static void SetState(int32_t id, int32_t value) {
    GetHub()->FindState(id)->SetValue(value);
    (&TestRegistry())->ApplyStaged();
  }
  static int32_t StateOf(int32_t id) { return (&TestRegistry())->GetStateValue(id); }

  // Disconnects and releases a unit; the units after it are renumbered by the hub.
  void RemoveUnit(size_t index) {
    units_[index]->Disconnect();
    Unit(index).ReleaseParts();
    units_[index].Reset();
  }

  SimHost host_;
  std::vector<ComPtr<IControlSurface>> units_;
};
