/*
 * Checks the module from the outside, as COM sees it: which classes it serves, which interfaces
 * their objects answer, when it may be unloaded and how a surface behaves inside an outer object.
 * Most tests obtain a factory or a unit, use it and then ask ModuleCanUnloadNow, whose answer
 * depends on the objects, factories and server locks still alive. One test builds its own context
 * instead, to hand it a timer fired by hand.
 */
#include <gtest/gtest.h>

#include <memory>

#include "midi/tick_timer.h"
#include "platform/multimedia_timer.h"
#include "server/module_context.h"
#include "support/module_objects.h"

namespace {

class ModuleEntry : public FreshContext {};

TEST_F(ModuleEntry, ServesTheTwoSurfaceClassesAndNoOther) {
  for (const CLSID& clsid : {CLSID_ControlSurface, CLSID_ControlSurfaceBank}) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(ModuleGetClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()), S_OK);
    EXPECT_TRUE(factory);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(ModuleGetClassObject(clsid, IID_IUnknown, unknown.ReleaseAndGetAddressOfVoid()), S_OK);
  }
  // Starts as a non-null value, so the null check below proves that the failing call cleared it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(ModuleGetClassObject(IID_IControlSurface, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(ModuleGetClassObject(CLSID_ControlSurface, IID_IClassFactory, nullptr), E_POINTER);
}

// A harness that ticks the repeat keys itself hands the context its timer; the system's is
// never made.
TEST(ModuleContextTimer, AGivenTimerIsTheOneTheRepeatKeysTickOn) {
  auto given = std::make_unique<ManualTimer>();
  // Ownership moves into the context on the next line, so this plain pointer is kept to fire the
  // timer and is valid only while the context lives.
  ManualTimer* timer = given.get();
  CModuleContext context(ScopedTestContext::Unpaced(), nullptr, 0, std::move(given));
  struct Counting : CTickClient {
    using CTickClient::CTickClient;
    void OnTick() override { ++ticks; }
    int ticks = 0;
  } client(context.States().Order());
  ASSERT_EQ(context.Hub().Timer().SetClient(&client, CTickTimer::kTickMs), S_OK);
  EXPECT_TRUE(timer->IsRunning());
  EXPECT_TRUE(timer->Fire());
  EXPECT_TRUE(timer->Fire());
  EXPECT_EQ(client.ticks, 2);
  // A period of 0 stops the timer. This comes before the client goes out of scope, as the client
  // is destroyed ahead of the context that ticks it.
  context.Hub().Timer().SetClient(&client, 0);
  EXPECT_FALSE(timer->IsRunning());
}

TEST_F(ModuleEntry, CanUnloadOnlyWhenNoObjectOrServerLockLives) {
  EXPECT_EQ(ModuleCanUnloadNow(), S_OK);
  {
    ComPtr<IControlSurface> surface = CreateMainUnit();
    ASSERT_TRUE(surface);
    EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(ModuleCanUnloadNow(), S_OK);

  ComPtr<IClassFactory> factory = GetFactory(CLSID_ControlSurfaceBank);
  EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE);  // a live factory keeps the module
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // With the factory gone, only the server lock still keeps the module loaded.
  factory.Reset();
  EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE);
  // The lock belongs to the module and not to one factory, so a different factory can undo it.
  // This temporary factory is gone by the end of the statement and does not affect the next check.
  EXPECT_EQ(GetFactory(CLSID_ControlSurfaceBank)->LockServer(FALSE), S_OK);
  EXPECT_EQ(ModuleCanUnloadNow(), S_OK);
}

TEST_F(ModuleEntry, InterfacesAnsweredByEachClass) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  struct Case {
    const IID* iid;
    bool main;
    bool bank;
  };
  const Case cases[] = {
      {&IID_IUnknown, true, true},           {&IID_IDispatch, true, true},
      {&IID_IControlSurface, true, true},    {&IID_IPersistStream, true, true},
      {&IID_IKX4410Properties, true, false}, {&IID_ISpecifyPropertyPages, true, false},
      {&IID_IPersist, false, false},         {&IID_IClassFactory, false, false},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> found;
    EXPECT_EQ(SUCCEEDED(main->QueryInterface(*c.iid, found.ReleaseAndGetAddressOfVoid())), c.main);
    EXPECT_EQ(SUCCEEDED(bank->QueryInterface(*c.iid, found.ReleaseAndGetAddressOfVoid())), c.bank);
  }
  // One identity whichever interface it is asked through.
  ComPtr<IUnknown> viaSurface, viaPersist;
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(main->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid()), S_OK);
  main->QueryInterface(IID_IUnknown, viaSurface.ReleaseAndGetAddressOfVoid());
  persist->QueryInterface(IID_IUnknown, viaPersist.ReleaseAndGetAddressOfVoid());
  // COM requires every interface of an object to give the same IUnknown pointer, since callers
  // compare those pointers to tell objects apart.
  EXPECT_EQ(viaSurface.Get(), viaPersist.Get());
}

// A minimal outer object that owns an aggregated surface.
class Outer : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // The outer object answers for IUnknown itself, which makes it the identity of the whole;
    // other interfaces come from the inner object, so `inner` must be set before they are asked
    // for.
    if (SameGuid(iid, IID_IUnknown)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner.Get()->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Only counts and never deletes, because the object lives on the test's stack.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
  ComPtr<IUnknown> inner;
};

TEST_F(ModuleEntry, AggregatedCreationDelegatesToTheOuterObject) {
  Outer outer;
  ComPtr<IClassFactory> factory = GetFactory(CLSID_ControlSurface);
  void* refused = nullptr;
  // An aggregated object may be created only through IID_IUnknown, as the outer object needs the
  // inner one's own IUnknown to control its lifetime.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IControlSurface, &refused), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);

  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, outer.inner.ReleaseAndGetAddressOfVoid()), S_OK);
  factory.Reset();
  {
    ComPtr<IControlSurface> surface;
    ASSERT_EQ(outer.QueryInterface(IID_IControlSurface, surface.ReleaseAndGetAddressOfVoid()), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the inner interface counts on the outer object
    ComPtr<IUnknown> identity;
    surface->QueryInterface(IID_IUnknown, identity.ReleaseAndGetAddressOfVoid());
    EXPECT_EQ(identity.Get(), &outer);
  }
  EXPECT_EQ(outer.refs, 1u);
  // The factory is already released, so it is the inner object alone that keeps the module loaded
  // here.
  EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE);
  outer.inner.Reset();
  EXPECT_EQ(ModuleCanUnloadNow(), S_OK);
}

}  // namespace
