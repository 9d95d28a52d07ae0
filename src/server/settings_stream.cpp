/*
 * Frames 32-bit integers into blocks on a host stream and checks the frame on reading. A block is
 * one BeginBlock, its integers and one EndBlock, in that order, because BeginBlock notes in
 * lengthAt_ the position from which EndBlock measures. The writer learns the length only at the
 * end and seeks back to fill it in; the reader compares it with the distance it has moved.
 */
#include "server/settings_stream.h"

#include <cstring>

#include "platform/hresult.h"
#include "host/surface_interfaces.h"

namespace {

// Shifts make the order independent of the machine: 0x01020304 becomes 04 03 02 01.
void EncodeInt(uint32_t value, BYTE* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

uint32_t DecodeInt(const BYTE* in) {
  uint32_t value = 0;
  // Widened before the shift, so that a top byte of 0x80 or more does not reach the sign bit of an
  // int.
  for (int i = 0; i < 4; ++i) value |= uint32_t{in[i]} << (8 * i);
  return value;
}

// The class identifier in its in-memory order, whatever the machine's own layout.
struct HeaderBytes {
  BYTE bytes[kSettingsHeaderBytes];
  HeaderBytes() {
    const GUID& id = CLSID_ControlSurface;
    EncodeInt(id.Data1, bytes);
    bytes[4] = static_cast<BYTE>(id.Data2);
    bytes[5] = static_cast<BYTE>(id.Data2 >> 8);
    bytes[6] = static_cast<BYTE>(id.Data3);
    bytes[7] = static_cast<BYTE>(id.Data3 >> 8);
    for (int i = 0; i < 8; ++i) bytes[8 + i] = id.Data4[i];
    EncodeInt(kSettingsVersion, bytes + 16);
  }
};

const HeaderBytes& Header() {
  static const HeaderBytes header;
  return header;
}

// Moves by `offset` from the current position; `position` receives where the stream landed.
HRESULT SeekBy(IStream& stream, int64_t offset, uint64_t* position) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER landed;
  landed.QuadPart = 0;
  KX_RETURN_IF_FAILED(stream.Seek(move, STREAM_SEEK_CUR, &landed));
  *position = landed.QuadPart;
  return S_OK;
}

}  // namespace

HRESULT CSettingsWriter::Write(const BYTE* bytes, ULONG count) {
  ULONG written = 0;
  const HRESULT hr = stream_.Write(bytes, count, &written);
  return FAILED(hr) || written != count ? E_UNEXPECTED : S_OK;
}

HRESULT CSettingsWriter::BeginBlock() {
  KX_RETURN_IF_FAILED(Write(Header().bytes, kSettingsHeaderBytes));
  // A move by 0 only reports the position, here that of the length field.
  KX_RETURN_IF_FAILED(SeekBy(stream_, 0, &lengthAt_));
  return WriteInt(0);
}

HRESULT CSettingsWriter::WriteInt(uint32_t value) {
  BYTE bytes[4];
  EncodeInt(value, bytes);
  return Write(bytes, sizeof bytes);
}

HRESULT CSettingsWriter::EndBlock() {
  uint64_t end = 0;
  KX_RETURN_IF_FAILED(SeekBy(stream_, 0, &end));
  uint64_t back = 0;
  // The unsigned difference wraps and the cast makes it negative: a length field at 20 and an end
  // at 252 give -232.
  KX_RETURN_IF_FAILED(SeekBy(stream_, static_cast<int64_t>(lengthAt_ - end), &back));
  // The length includes its own four bytes: 252 - 20 = 232.
  KX_RETURN_IF_FAILED(WriteInt(static_cast<uint32_t>(end - lengthAt_)));
  uint64_t returned = 0;
  // Writing the length moved the stream 4 bytes on, so from 24 it takes 228 to be at 252 again.
  return SeekBy(stream_, static_cast<int64_t>(end - (back + 4)), &returned);
}

HRESULT CSettingsReader::Read(BYTE* bytes, ULONG count) {
  ULONG read = 0;
  const HRESULT hr = stream_.Read(bytes, count, &read);
  return FAILED(hr) || read != count ? E_UNEXPECTED : S_OK;
}

HRESULT CSettingsReader::BeginBlock() {
  BYTE header[kSettingsHeaderBytes];
  KX_RETURN_IF_FAILED(Read(header, 16));
  // The identifier is compared before the version is read, so another class's data fails after 16
  // bytes.
  if (std::memcmp(header, Header().bytes, 16) != 0) return E_UNEXPECTED;
  KX_RETURN_IF_FAILED(Read(header + 16, 4));
  if (std::memcmp(header + 16, Header().bytes + 16, 4) != 0) return E_UNEXPECTED;
  KX_RETURN_IF_FAILED(SeekBy(stream_, 0, &lengthAt_));
  return ReadInt(&length_);
}

HRESULT CSettingsReader::ReadInt(uint32_t* value) {
  BYTE bytes[4];
  KX_RETURN_IF_FAILED(Read(bytes, sizeof bytes));
  *value = DecodeInt(bytes);
  return S_OK;
}

HRESULT CSettingsReader::EndBlock() {
  uint64_t end = 0;
  KX_RETURN_IF_FAILED(SeekBy(stream_, 0, &end));
  return static_cast<uint32_t>(end - lengthAt_) == length_ ? S_OK : E_UNEXPECTED;
}
