// Things a writer has unpublished while a reader on another thread may still be walking them: kept
// here until no reader can be, then freed. The writer's lock guards the list; the count alone is
// read without it, so a reader that finds nothing retired takes no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

class CRetiredItems {
 public:
  struct Item {
    const void* item = nullptr;
    void (*destroy)(const void*) = nullptr;
    template <typename T>
    static Item Of(const T* p) {
      return {p, [](const void* q) { delete static_cast<const T*>(q); }};
    }
  };

  CRetiredItems() = default;
  ~CRetiredItems() { FreeAll(); }
  CRetiredItems(const CRetiredItems&) = delete;
  CRetiredItems& operator=(const CRetiredItems&) = delete;

  // With the writer's lock held; takes ownership. False when there was no room to keep it: the
  // caller frees it if no reader can hold it, else it leaks.
  bool Add(Item item) {
    try {
      items_.push_back(item);
    } catch (const std::bad_alloc&) {
      return false;
    }
    count_.store(items_.size(), std::memory_order_release);
    return true;
  }
  // With the writer's lock held, once no reader can hold anything retired.
  void FreeAll() {
    for (Item& item : items_) item.destroy(item.item);
    items_.clear();
    count_.store(0, std::memory_order_release);
  }
  bool Empty() const { return items_.empty(); }
  // Any thread, no lock.
  bool AnyRetired() const { return count_.load(std::memory_order_acquire) != 0; }

 private:
  std::vector<Item> items_;
  std::atomic<size_t> count_{0};
};
