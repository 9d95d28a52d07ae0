// The (state id, required value) pairs of one rule (see StateConditionsHold). The surface's own
// rules have a few each and are kept inline, so that a unit's set-up allocates nothing for them;
// a longer list goes to the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CStateConditions {
 public:
  using value_type = std::pair<int32_t, int32_t>;
  static constexpr size_t kInline = 4;

  // May throw std::bad_alloc past kInline pairs, as a vector would.
  void emplace_back(int32_t id, int32_t required) {
    if (count_ < kInline) {
      inline_[count_] = {id, required};
    } else {
      if (count_ == kInline) heap_.assign(inline_, inline_ + kInline);
      heap_.emplace_back(id, required);
    }
    ++count_;
  }
  template <typename Iterator>
  void assign(Iterator first, Iterator last) {
    clear();
    for (; first != last; ++first) emplace_back(first->first, first->second);
  }
  void clear() {
    heap_.clear();
    count_ = 0;
  }

  const value_type* begin() const { return count_ <= kInline ? inline_ : heap_.data(); }
  const value_type* end() const { return begin() + count_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  value_type inline_[kInline] = {};
  std::vector<value_type> heap_;
  size_t count_ = 0;
};
