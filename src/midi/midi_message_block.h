// A section's templates in one block instead of one allocation each: a unit's set-up makes
// hundreds. They are made in index order for one owner, so that they are created (and hear) in
// that order, and destroyed in the reverse order, as an array of owned templates would be.
#pragma once

#include <cstddef>
#include <new>

#include "midi/midi_message.h"

template <size_t N>
class CMidiMessageBlock {
 public:
  explicit CMidiMessageBlock(CMidiOwner* owner) {
    try {
      for (; made_ < N; ++made_) new (&storage_[made_]) CMidiMessage(owner);
    } catch (...) {
      DestroyMade();
      throw;
    }
  }
  ~CMidiMessageBlock() { DestroyMade(); }
  CMidiMessageBlock(const CMidiMessageBlock&) = delete;
  CMidiMessageBlock& operator=(const CMidiMessageBlock&) = delete;

  CMidiMessage& operator[](size_t i) { return *At(i); }
  const CMidiMessage& operator[](size_t i) const { return *At(i); }
  CMidiMessage* begin() { return At(0); }
  CMidiMessage* end() { return At(0) + N; }
  static constexpr size_t size() { return N; }

 private:
  struct alignas(CMidiMessage) Slot {
    unsigned char bytes[sizeof(CMidiMessage)];
  };
  static_assert(sizeof(Slot) == sizeof(CMidiMessage), "the templates lie end to end, as in an array");

  CMidiMessage* At(size_t i) { return std::launder(reinterpret_cast<CMidiMessage*>(&storage_[i])); }
  const CMidiMessage* At(size_t i) const {
    return std::launder(reinterpret_cast<const CMidiMessage*>(&storage_[i]));
  }
  void DestroyMade() {
    while (made_ > 0) At(--made_)->~CMidiMessage();
  }

  Slot storage_[N];
  size_t made_ = 0;
};
