// The main unit's EQ section: three encoders on three parameters of one band of an equalizer on
// the selected strip (its own EQ, or the first plug-in whose name starts like one of two), and
// the band keys, which with SHIFT and/or CTRL toggle or step further parameters of it.
//
// Threads and locks: state changes arrive on the thread that changed the state, with the
// registry's change lock and that state's lock held; encoder moves go straight to the bindings on
// the MIDI input thread. lock_ serialises the band keys' mixer calls; rebinding relies on the
// bindings' own locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "midi/midi_message_block.h"
#include "midi/refresh_listener.h"
#include "params/surface_state.h"
#include "platform/com_types.h"
#include "platform/critical_section.h"

class CContinuousBinding;
class CControlOwner;
class CMidiOwner;
class CTransportLink;
class HostAccess;
struct IHostMixer;

class CEqSection : public CStateObserver, public CRefreshListener {
 public:
  static constexpr int kEncoders = 3;
  // Columns of the sub-index table: A..C the encoders' bases, D the CTRL keys', E the SHIFT keys'.
  enum Column { kColumnA, kColumnB, kColumnC, kColumnD, kColumnE, kColumns };
  static constexpr int kEqTypes = 3;
  static const uint16_t kSubIndexBase[kEqTypes][kColumns];
  // Encoder j's column.
  static const Column kEncoderColumn[kEncoders];

  // Builds the encoder messages; binds nothing until set up. owner and transport (whose jog mode
  // follows SHIFT and FINE) must outlive the section.
  CEqSection(CControlOwner* owner, CTransportLink& transport);
  ~CEqSection() override;

  // Once per object: creates the bindings and follows the eight states (which binds them at
  // once). E_OUTOFMEMORY when a binding cannot be created; later calls do nothing (S_OK).
  HRESULT SetUp();
  int32_t OnStateChanged(int32_t id, int32_t value) override;
  // Refreshed with the bank states; the bindings refresh themselves.
  HRESULT Refresh(DWORD, DWORD) override { return S_OK; }

  // The position of the first effect of the strip matching EQ type 1 or 2, or -1 (also for a
  // track whose type-13 flag is set).
  static int32_t FindPlugIn(IHostMixer& mixer, DWORD kind, DWORD strip, int32_t eqType);
  CContinuousBinding* Encoder(int j) { return encoders_[static_cast<size_t>(j)].get(); }

 private:
  void SelectedStrip(DWORD* kind, DWORD* strip);
  void RebindEncoders();
  void SetEncoderSteps(int32_t step);
  void SetEncodersActive(int32_t flag);
  // S_OK when done or nothing to do, S_FALSE for a track whose type-13 flag is set, E_UNEXPECTED without
  // a mixer.
  HRESULT BandKeyAction(int32_t key);

  HostAccess& host_;
  CTransportLink& transport_;
  CMidiMessageBlock<kEncoders> encoderMsg_;
  std::array<std::unique_ptr<CContinuousBinding>, kEncoders> encoders_;
  // Serialises the band keys' mixer calls.
  CriticalSection lock_;
  bool subscribed_ = false;
};
