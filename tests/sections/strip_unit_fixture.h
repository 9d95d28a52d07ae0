// A unit made of the strip bank, the select section and a display, served through COM like the
// real units, so that tests drive it through the simulated host: MIDI in through
// MidiInShortMsg, refreshes through RefreshSurface, output on the unit's virtual surface.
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
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

class StripTestUnit : public CSurfaceBase {
 public:
  // Built under the hub's structure lock, as the units are: the sections join the refresh set.
  StripTestUnit() {
    LockGuard structure(GetHub()->StructureLock());
    parts_ = std::make_unique<Parts>(*this);
  }
  ~StripTestUnit() override { ReleaseParts(); }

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

  // What a unit does at every Connect.
  HRESULT SetUpUnit() override {
    if (!parts_) return E_UNEXPECTED;
    parts_->select.ResetOutput();
    KX_RETURN_IF_FAILED(parts_->select.SetUp());
    parts_->bank.ResetOutput();
    KX_RETURN_IF_FAILED(parts_->bank.SetUp(1));
    parts_->bank.AttachDisplay(&parts_->display);
    parts_->display.Reset();
    return S_OK;
  }
  void SetUnitOffset(uint32_t offset) override {
    StoreUnitOffset(offset);
    if (!parts_) return;
    parts_->select.SetUnitOffset(static_cast<int32_t>(offset));
    parts_->bank.SetUnitOffset(static_cast<int32_t>(offset));
    parts_->bank.OnStateChanged(0, 0);
    parts_->display.Reset();
  }

  // The sections stop listening before the object itself goes: once its destructor has begun,
  // a state change on another unit's thread must no longer send through it.
  void ReleaseParts() {
    if (!parts_) return;
    parts_->bank.AttachDisplay(nullptr);
    parts_.reset();
  }

  CStripBank& Bank() { return parts_->bank; }
  CSelectSection& Select() { return parts_->select; }
  CChannelStrip& Strip(int cell) { return *parts_->bank.Strip(cell); }

 protected:
  void RefreshUnit() override {
    if (parts_) parts_->display.OnRefresh(false);
  }
  void DestroyUnit() override { ReleaseParts(); }

 private:
  struct Parts {
    explicit Parts(StripTestUnit& unit)
        : select(&unit, static_cast<int32_t>(unit.GetUnitOffset())),
          bank(8, static_cast<int32_t>(unit.GetUnitOffset()), &unit),
          display(unit) {}
    CSelectSection select;
    CStripBank bank;
    CStripDisplay display;
  };
  std::unique_ptr<Parts> parts_;
};

// Names the cases of a parameterised test after their `name` member.
struct CaseNamed {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
    return param.param.name;
  }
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
class StripUnitTest : public FreshModule {
 protected:
  // Enough general refreshes to get past the display's welcome time.
  static constexpr int kSettleCycles = CStripDisplay::kWelcomeRefreshes + 1;

  // The states as the main unit's map leaves them: both bank offsets move in whole banks, and the
  // knob starts on pan.
  explicit StripUnitTest(const ProjectLayout& layout = {24, 0, 2, 4}) : host_(layout) {
    // The bank states stage their values when the hub creates them; a host's first refresh
    // applies that long before anyone sets them.
    CStateRegistry::Get()->ApplyStaged();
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
    EXPECT_EQ(ComObject<StripTestUnit>::Create(IID_IControlSurface, surface.ReleaseAndGetAddressOfVoid()), S_OK);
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
    CStateRegistry::Get()->ApplyStaged();
  }
  static int32_t StateOf(int32_t id) { return CStateRegistry::Get()->GetStateValue(id); }

  // Disconnects and releases a unit; the units after it are renumbered by the hub.
  void RemoveUnit(size_t index) {
    units_[index]->Disconnect();
    Unit(index).ReleaseParts();
    units_[index].Reset();
  }

  SimHost host_;
  std::vector<ComPtr<IControlSurface>> units_;
};
