// A listener's steps by raw value, kept inside the listener: modifier keys rebuild knob and
// encoder tables on the MIDI input thread, which must not allocate. Ordered by raw value; room
// for kCapacity entries (the surface uses two per table), and an entry beyond them is refused.
// Smaller than the tree it replaces, so the listener fields that every message reads stay close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class StepTable {
 public:
  static constexpr std::size_t kCapacity = 4;
  struct Entry {
    int32_t first;   // raw value
    int32_t second;  // step
  };
  using const_iterator = const Entry*;

  const_iterator begin() const { return entries_; }
  const_iterator end() const { return entries_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  static constexpr std::size_t capacity() { return kCapacity; }

  // end() when the raw value has no entry.
  const_iterator find(int32_t raw) const {
    const Entry* at = LowerBound(raw);
    return at != end() && at->first == raw ? at : end();
  }
  // Throws std::out_of_range when the raw value has no entry.
  int32_t at(int32_t raw) const {
    const_iterator found = find(raw);
    if (found == end()) throw std::out_of_range("no step for this raw value");
    return found->second;
  }
  // Adds the entry unless the raw value has one (which keeps its step); false when it had one
  // or when the table is full.
  bool emplace(int32_t raw, int32_t step) {
    Entry* at = LowerBound(raw);
    if (at != end() && at->first == raw) return false;
    return InsertAt(at, raw, step);
  }
  // Sets the raw value's step, adding the entry when it has none; false only when it has none
  // and the table is full (the table is then unchanged).
  bool insert_or_assign(int32_t raw, int32_t step) {
    Entry* at = LowerBound(raw);
    if (at != end() && at->first == raw) {
      at->second = step;
      return true;
    }
    return InsertAt(at, raw, step);
  }
  void clear() { size_ = 0; }

 private:
  Entry* LowerBound(int32_t raw) {
    Entry* at = entries_;
    while (at != entries_ + size_ && at->first < raw) ++at;
    return at;
  }
  const Entry* LowerBound(int32_t raw) const { return const_cast<StepTable*>(this)->LowerBound(raw); }
  bool InsertAt(Entry* at, int32_t raw, int32_t step) {
    if (size_ == kCapacity) return false;
    for (Entry* move = entries_ + size_; move != at; --move) *move = *(move - 1);
    *at = Entry{raw, step};
    ++size_;
    return true;
  }

  Entry entries_[kCapacity] = {};
  uint32_t size_ = 0;
};
