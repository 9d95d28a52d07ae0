/*
 * Turns controller messages into 14-bit parameter data: a number is selected first, then data
 * entry or a step by one reports the whole value through OnParameterData. Selection and data stay
 * in the members between calls, so message order matters.
 */
#include "midi/parameter_number_parser.h"

void CParameterNumberParser::ParseController(DWORD message) {
  if ((message & 0xF0) != 0xB0) return;
  const int32_t controller = (message >> 8) & 0x7F;
  const int32_t v = (message >> 16) & 0x7F;
  const int32_t channel = message & 0x0F;
  auto selectUpper = [&](int32_t type) {
    parameterType = type;
    numberMsb = v;
    numberLsb = 0;
    dataMsb = dataLsb = 0;
  };
  auto selectLower = [&](int32_t type) {
    // A low half of the same type keeps the high half, so 99 = 1 then 98 = 8 selects NRPN 136; a
    // change of type drops it.
    if (parameterType != type) {
      parameterType = type;
      numberMsb = 0;
    }
    numberLsb = v;
    dataMsb = dataLsb = 0;
  };
  using namespace ParameterController;
  auto deliver = [&] { OnParameterData(parameterType, numberMsb * 128 + numberLsb, channel, dataMsb * 128 + dataLsb); };
  switch (controller) {
    case kNrpnMsb:
      selectUpper(kNrpn);
      break;
    case kNrpnLsb:
      selectLower(kNrpn);
      break;
    case kRpnMsb:
      selectUpper(kRpn);
      break;
    case kRpnLsb:
      selectLower(kRpn);
      break;
    case kDataEntryMsb:
      if (parameterType == kNone) return;
      // A new high half restarts the low one at 0, so full data is delivered twice: high 64 gives
      // 8192, then low 5 gives 8197.
      dataLsb = 0;
      dataMsb = v;
      deliver();
      break;
    case kDataEntryLsb:
      if (parameterType == kNone) return;
      dataLsb = v;
      deliver();
      break;
    case kDataIncrement: {
      if (parameterType == kNone) return;
      const int32_t data = dataMsb * 128 + dataLsb + 1;
      if (data >= 16383) return;  // increments stop at 16382
      dataMsb = data >> 7;
      dataLsb = data & 0x7F;
      deliver();
      break;
    }
    case kDataDecrement: {
      if (parameterType == kNone) return;
      const int32_t data = dataMsb * 128 + dataLsb;
      if (data <= 0) return;
      dataMsb = (data - 1) >> 7;
      dataLsb = (data - 1) & 0x7F;
      deliver();
      break;
    }
    default:
      break;
  }
}
