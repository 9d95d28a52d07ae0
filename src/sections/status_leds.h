// The main unit's mode LEDs: SHIFT, CTRL, ALT, flip, fine, the nine encoder-assignment LEDs, the
// four EQ LEDs and the four bank LEDs, which show the bank (or, with SHIFT and CTRL held, the
// master output) and blink while buses are shown.
//
// Threads: state changes arrive on the thread that changed the state, with the registry's change
// lock held, so never two at once; RefreshTick runs on the host's refresh call. Both only send
// through the messages, whose repeat suppression is their own; the blink counter is an atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "midi/midi_message_block.h"
#include "params/surface_state.h"

class CControlOwner;
class CMidiOwner;

class CStatusLeds : public CStateObserver {
 public:
  static constexpr int kAssignLeds = 9;
  static constexpr int kEqLeds = 4;
  static constexpr int kBankLeds = 4;
  // Refreshes per blink period while buses are shown, and how many of them the LEDs are lit.
  static constexpr int32_t kBlinkPeriod = 12;
  static constexpr int32_t kBlinkLit = 8;

  // Builds the messages and follows the twelve states; sends nothing until set up. owner must
  // outlive the LEDs.
  explicit CStatusLeds(CControlOwner* owner);
  ~CStatusLeds() override;

  // At every Connect, before the states are set: every LED is sent again when next shown.
  void ResetOutput();
  // The end of the unit's set-up: assign LED 0, bank (or master) pattern, EQ rule, flip and fine.
  void InitialRefresh();
  // A general refresh: the bank LEDs blink while buses are shown.
  void RefreshTick();
  int32_t OnStateChanged(int32_t id, int32_t value) override;

  // The bank LEDs lit for a bank value (pattern of value / 8), or none; bit i is bank LED i + 1.
  static uint8_t BankPattern(int32_t bankValue);
  // For the master index, in its low three bits, or none above 14.
  static uint8_t MasterPattern(int32_t masterIndex);
  // The EQ LEDs lit for the EQ band, or for the EQ type while OPTION is held; bit i is EQ i + 1.
  static uint8_t EqPattern(int32_t option, int32_t eqType, int32_t eqBand);
  // The next blinking refresh starts a period (lights the bank LEDs).

 private:
  enum ModeLed { kFlip, kShift, kFine, kAlt, kCtrl, kModeLeds };

  void Light(CMidiMessage& led, bool lit);
  void ShowBankLeds(uint8_t pattern);
  void ShowBank();
  void ShowMaster();
  void ShowAssign();
  void ShowEq();

  CMidiMessageBlock<kModeLeds> modeLeds_;
  CMidiMessageBlock<kAssignLeds> assignLeds_;
  CMidiMessageBlock<kEqLeds> eqLeds_;
  CMidiMessageBlock<kBankLeds> bankLeds_;
  CMidiMessageBlock<2> commands_;
  std::atomic<bool> ready_{false};
  // Shared by every instance: one blink for the process.
  std::atomic<int32_t> blinkCounter_{0};
};
