// The one object of a type that the whole process shares, made at module start and destroyed at
// module end. Get is null outside them and is safe from any thread; Create and Destroy run on the
// thread that loads and unloads the module. There is no static destructor on purpose: a process
// that exits with the module loaded would run those in an order of its own (the registry before
// the hub whose states unregister from it).
#pragma once

#include <atomic>

template <typename T>
class ProcessSingleton {
 public:
  // Once: a second Create keeps the object there is.
  static void Create() {
    if (instance_.load(std::memory_order_acquire)) return;
    instance_.store(new T, std::memory_order_release);
  }
  // Get is already null while the object is destroyed.
  static void Destroy() { delete instance_.exchange(nullptr, std::memory_order_acq_rel); }
  static T* Get() { return instance_.load(std::memory_order_acquire); }

 private:
  static inline std::atomic<T*> instance_{nullptr};
};
