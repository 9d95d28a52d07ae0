// The framing of the settings the host saves with a project: each block is the main unit's class
// identifier, the format version and a length that counts itself, then a payload of 32-bit
// little-endian integers.
//
// Only the byte count of a Read or Write decides; a stream that reports a failure or moves fewer
// bytes than asked makes the operation fail with E_UNEXPECTED, and bytes past what it reported are
// never used. A failing Seek fails the operation with the stream's own result. Called on the host's
// user-interface thread; the stream belongs to the caller.
#pragma once

#include <cstdint>

#include "platform/com_types.h"

inline constexpr uint32_t kSettingsVersion = 3;
// Class identifier and version before each block's length.
inline constexpr ULONG kSettingsHeaderBytes = 20;

class CSettingsWriter {
 public:
  explicit CSettingsWriter(IStream& stream) : stream_(stream) {}

  // Writes the header and a placeholder for the length.
  HRESULT BeginBlock();
  HRESULT WriteInt(uint32_t value);
  // Goes back to fill in the length, then returns to the end of the block.
  HRESULT EndBlock();

 private:
  HRESULT Write(const BYTE* bytes, ULONG count);

  IStream& stream_;
  uint64_t lengthAt_ = 0;
};

class CSettingsReader {
 public:
  explicit CSettingsReader(IStream& stream) : stream_(stream) {}

  // Checks the class identifier and the version, then reads the block's length.
  HRESULT BeginBlock();
  HRESULT ReadInt(uint32_t* value);
  // S_OK when what was read since the length field is exactly the length it gave.
  HRESULT EndBlock();

 private:
  HRESULT Read(BYTE* bytes, ULONG count);

  IStream& stream_;
  uint64_t lengthAt_ = 0;
  uint32_t length_ = 0;
};
