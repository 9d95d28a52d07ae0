// Assembles registered and non-registered parameter numbers (RPN, NRPN) and their data from the
// controller messages that carry them, the way MIDI defines them.
#pragma once

#include <cstdint>

#include "platform/com_types.h"

// The controllers that select a parameter number or carry its data.
namespace ParameterController {
enum : int32_t {
  kDataEntryMsb = 6,
  kDataEntryLsb = 38,
  kDataIncrement = 96,
  kDataDecrement = 97,
  kNrpnLsb = 98,
  kNrpnMsb = 99,
  kRpnLsb = 100,
  kRpnMsb = 101,
};
}  // namespace ParameterController

// One per router, shared by all 16 channels.
class CParameterNumberParser {
 public:
  enum ParameterType : int32_t { kNone = 0, kNrpn = 1, kRpn = 2 };

  virtual ~CParameterNumberParser() = default;
  // type 1 NRPN, 2 RPN; number and data 14-bit; channel 0..15.
  virtual void OnParameterData(int32_t type, int32_t number, int32_t channel, int32_t data) = 0;
  // Feeds one controller message (status B0..BF); other messages are ignored.
  void ParseController(DWORD message);
  // The controllers that select a parameter number or carry its data; the parser ignores others.
  static bool IsParameterController(DWORD controller) {
    using namespace ParameterController;
    return controller == kDataEntryMsb || controller == kDataEntryLsb ||
           (controller >= kDataIncrement && controller <= kRpnMsb);
  }

  int32_t parameterType = kNone;
  int32_t numberMsb = 0;
  int32_t numberLsb = 0;
  int32_t dataMsb = 0;
  int32_t dataLsb = 0;
};
