// The one COM object base: reference counting, QueryInterface from a table, aggregation and the
// module lock, so that no class writes its own AddRef or Release.
#pragma once

#include <atomic>
#include <tuple>
#include <utility>

#include "com_types.h"
#include "hresult.h"
#include "module_lock.h"

// One row of a class's interface table; the first row also answers IUnknown.
struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*cast)(void* self);
};

template <typename T, typename I>
IUnknown* InterfaceCast(void* self) {
  return static_cast<I*>(static_cast<T*>(self));
}

// Base of every class served through COM. The class lists its interfaces in a static
// `InterfaceTable()` ending with a null row; ComObject / ComAggObject supply IUnknown.
class ComObjectRoot {
 public:
  ComObjectRoot() = default;
  ComObjectRoot(const ComObjectRoot&) = delete;
  ComObjectRoot& operator=(const ComObjectRoot&) = delete;

  ULONG InternalAddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG InternalRelease() { return refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  // Runs at the last Release while the object is still whole, before its destructors begin: a
  // class whose parts other threads can still reach detaches them here (hides this one).
  void FinalRelease() {}
  // Asked at the last Release: a class whose objects a call in progress may still be walking
  // takes destroy(object) to run later and answers true (hides this one).
  static bool DeferDestruction(void*, void (*)(void*)) { return false; }
  // The count a deferred destruction re-checks: an object handed out again in between lives on.
  ULONG InternalCount() const { return refCount_.load(std::memory_order_acquire); }

  static HRESULT InternalQueryInterface(void* self, const InterfaceEntry* table, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!table || !table[0].iid) return E_NOINTERFACE;
    const bool unknown = SameGuid(iid, IID_IUnknown);
    for (const InterfaceEntry* entry = table; entry->iid; ++entry) {
      if (unknown || SameGuid(iid, *entry->iid)) {
        IUnknown* found = entry->cast(self);
        found->AddRef();
        *object = found;
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }

  // The aggregating object, or null when the object stands alone. Not owned.
  IUnknown* OuterUnknown() const { return outer_; }
  void SetOuterUnknown(IUnknown* outer) { outer_ = outer; }

 private:
  std::atomic<ULONG> refCount_{0};
  IUnknown* outer_ = nullptr;
};

// A stand-alone object: deleted by its last Release, holding one module lock while it lives.
template <typename T>
class ComObject final : public T {
 public:
  template <typename... Args>
  explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {
    ModuleAddRef();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return ComObjectRoot::InternalQueryInterface(static_cast<T*>(this), T::InterfaceTable(), iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = this->InternalRelease();
    if (count == 0 && !T::DeferDestruction(this, &DestroyDeferred)) Destroy();
    return count;
  }

  // Creates an object from args and queries it for iid; the object dies again if the query fails.
  template <typename... Args>
  static HRESULT Create(REFIID iid, void** object, Args&&... args) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return Guarded([&] {
      auto* created = new ComObject<T>(std::forward<Args>(args)...);
      created->AddRef();
      const HRESULT hr = created->QueryInterface(iid, object);
      created->Release();
      return hr;
    });
  }

 private:
  void Destroy() {
    this->FinalRelease();
    delete this;
    ModuleRelease();
  }
  static void DestroyDeferred(void* self) {
    auto* object = static_cast<ComObject*>(self);
    if (object->InternalCount() == 0) object->Destroy();
  }
};

// The inner object of an aggregate: its IUnknown is the outer object's.
template <typename T>
class ComContainedObject final : public T {
 public:
  template <typename... Args>
  explicit ComContainedObject(IUnknown* outer, Args&&... args) : T(std::forward<Args>(args)...) {
    this->SetOuterUnknown(outer);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return this->OuterUnknown()->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->OuterUnknown()->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return this->OuterUnknown()->Release(); }
};

// The non-delegating unknown handed to an aggregating outer object.
template <typename T>
class ComAggObject final : public IUnknown {
 public:
  template <typename... Args>
  explicit ComAggObject(IUnknown* outer, Args&&... args) : contained_(outer, std::forward<Args>(args)...) {
    ModuleAddRef();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (SameGuid(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return ComObjectRoot::InternalQueryInterface(static_cast<T*>(&contained_), T::InterfaceTable(), iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0 && !T::DeferDestruction(this, &DestroyDeferred)) Destroy();
    return count;
  }

  template <typename... Args>
  static HRESULT Create(IUnknown* outer, REFIID iid, void** object, Args&&... args) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregate may only be asked for its non-delegating IUnknown.
    if (!SameGuid(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return Guarded([&] {
      auto* created = new ComAggObject<T>(outer, std::forward<Args>(args)...);
      created->AddRef();
      const HRESULT hr = created->QueryInterface(iid, object);
      created->Release();
      return hr;
    });
  }

 private:
  void Destroy() {
    contained_.FinalRelease();
    delete this;
    ModuleRelease();
  }
  static void DestroyDeferred(void* self) {
    auto* object = static_cast<ComAggObject*>(self);
    if (object->refCount_.load(std::memory_order_acquire) == 0) object->Destroy();
  }

  std::atomic<ULONG> refCount_{0};
  ComContainedObject<T> contained_;
};

// Class factory for T, plain or aggregated creation, each T made from the contexts the factory
// was made with (which must outlive the objects), or from nothing.
template <typename T, typename... Context>
class ClassFactoryOf : public IClassFactory, public ComObjectRoot {
 public:
  explicit ClassFactoryOf(Context&... context) : context_(context...) {}

  static const InterfaceEntry* InterfaceTable() {
    static const InterfaceEntry table[] = {
        {&IID_IClassFactory, &InterfaceCast<ClassFactoryOf, IClassFactory>},
        {nullptr, nullptr},
    };
    return table;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    return std::apply(
        [&](auto&... context) {
          return outer ? ComAggObject<T>::Create(outer, iid, object, context...)
                       : ComObject<T>::Create(iid, object, context...);
        },
        context_);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ModuleAddRef();
    else
      ModuleRelease();
    return S_OK;
  }

 private:
  std::tuple<Context&...> context_;
};
