#include "midi/surface_protocol.h"

#include <cstring>

namespace SurfaceProtocol {

void BuildBlankLine(BYTE address, BYTE (&bytes)[kBlankLineMessageLength]) {
  std::memcpy(bytes, kSysExHead, kSysExHeadLength);
  bytes[kSysExHeadLength] = kPlainText;
  bytes[kSysExHeadLength + 1] = address;
  std::memset(bytes + kSysExHeadLength + 2, 0x20, kLineLength);
  bytes[kBlankLineMessageLength - 1] = kEndOfExclusive;
}

}  // namespace SurfaceProtocol
