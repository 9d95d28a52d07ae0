// A short list whose first N items live inside the object: the module's set-up makes hundreds of
// lists of a few items each, and this way makes them without allocating; a longer one goes to the
// heap. Items are small values, copied in and out.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

template <typename T, size_t N>
class CInlineList {
 public:
  using value_type = T;
  static constexpr size_t kInline = N;

  // May throw std::bad_alloc past N items, as a vector would.
  template <typename... Args>
  void emplace_back(Args&&... args) {
    const T item{std::forward<Args>(args)...};
    if (count_ < N) {
      inline_[count_] = item;
    } else {
      if (count_ == N) heap_.assign(inline_, inline_ + N);
      heap_.push_back(item);
    }
    ++count_;
  }
  // Replaces the items; may throw std::bad_alloc, leaving the list empty.
  template <typename Iterator>
  void assign(Iterator first, Iterator last) {
    clear();
    for (; first != last; ++first) emplace_back(*first);
  }
  // Empties the list and gives back any heap block.
  void clear() {
    heap_.clear();
    heap_.shrink_to_fit();
    count_ = 0;
  }

  const T* data() const { return count_ <= N ? inline_ : heap_.data(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + count_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  T inline_[N] = {};
  std::vector<T> heap_;
  size_t count_ = 0;
};
