// Reads a fuzzer's bytes as a stream of small decisions. Past the end every read answers zero,
// so any prefix of an input is itself a valid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return offset_ >= size_; }
  size_t Remaining() const { return Empty() ? 0 : size_ - offset_; }

  uint8_t Byte() { return Empty() ? 0 : data_[offset_++]; }
  bool Bool() { return Byte() & 1; }
  uint32_t U32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
  }
  // Any bit pattern: NaN, infinities, denormals and huge values included.
  float Float() {
    const uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // A value below `bound` (bound > 0).
  uint32_t Below(uint32_t bound) { return bound <= 256 ? Byte() % bound : U32() % bound; }

  // Up to `wanted` bytes, fewer when the input runs out; points into the input.
  const uint8_t* Bytes(size_t wanted, size_t* got) {
    *got = wanted < Remaining() ? wanted : Remaining();
    const uint8_t* start = data_ + offset_;
    offset_ += *got;
    return start;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};
