// The DLL as a host meets it once installed: registered by its own entry point, created by COM
// from its class identifiers and ProgIDs, called through IDispatch.
#include <gtest/gtest.h>

#include <string>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "platform/registry.h"
#include "support/tested_module.h"

namespace {

using EntryFn = HRESULT(STDAPICALLTYPE*)();

// Every test runs between registration and unregistration of the DLL under test, inside a COM
// apartment. Objects are made by COM from the registry's entries, while module_ serves only to
// reach the entry points.
class InstalledServer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.IsLoaded()) << path_ << ": " << module_.Error();
    ASSERT_EQ(Entry("DllRegisterServer")(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override {
    // A test's local pointers are already released when this runs. COM is closed before the
    // entries go, and module_ still keeps the DLL loaded for the entry point called next.
    CoUninitialize();
    if (module_.IsLoaded()) {
      EXPECT_EQ(Entry("DllUnregisterServer")(), S_OK);
    }
  }

  // The callers call the result at once, so the name must be one that the DLL exports.
  EntryFn Entry(const char* name) { return reinterpret_cast<EntryFn>(module_.Symbol(name)); }

  // With an outer object the interface asked for must be IID_IUnknown, as COM's aggregation rules
  // require.
  template <typename T>
  HRESULT Create(const CLSID& clsid, REFIID iid, ComPtr<T>* object, IUnknown* outer = nullptr) {
    return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, iid, object->ReleaseAndGetAddressOfVoid());
  }

  // Must stay declared before module_, whose initializer reads it.
  const std::string path_ = TestedModulePath();
  DynamicLibrary module_{path_};
};

TEST_F(InstalledServer, CreatesBothUnitsByClassIdentifier) {
  std::string server;
  ASSERT_EQ(ClassesRegistry::GetString("CLSID\\{26E374BD-F447-4cbc-BFA9-D02257E8F3C0}\\InprocServer32", "", &server),
            S_OK);
  // The registered path must be the tested file itself, or COM could create the units from some
  // other copy and the test would prove nothing about this one.
  EXPECT_EQ(server, path_);
  for (const CLSID* clsid : {&CLSID_ControlSurface, &CLSID_ControlSurfaceBank}) {
    ComPtr<IControlSurface> surface;
    ASSERT_EQ(Create(*clsid, IID_IControlSurface, &surface), S_OK);
    WORD mask = 0;
    BOOL noEchoSysx = TRUE;
    EXPECT_EQ(surface->GetNoEchoMask(&mask, &noEchoSysx), S_OK);
    EXPECT_EQ(mask, 0x8000);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(surface.As(IID_IPersistStream, &persist), S_OK);
    CLSID reported = {};
    EXPECT_EQ(persist->GetClassID(&reported), S_OK);
    // Both units answer the same interfaces, so the reported class identifier is what shows that
    // each request produced its own unit.
    EXPECT_TRUE(IsEqualCLSID(reported, *clsid));
  }
}

// An outer object that holds the unit's non-delegating unknown and forwards every other query.
class Outer : public IUnknown {
 public:
  // IUnknown is answered here and not forwarded, because every interface of the aggregate must
  // lead back to this one identity.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Never deletes: the test keeps the object on the stack.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
  // Filled by the creating call; every query but IUnknown depends on it.
  ComPtr<IUnknown> inner;
};

TEST_F(InstalledServer, CreatesBothUnitsAggregated) {
  for (const CLSID* clsid : {&CLSID_ControlSurface, &CLSID_ControlSurfaceBank}) {
    // A new outer for each class, so that the count starts at 1 again.
    Outer outer;
    ASSERT_EQ(Create(*clsid, IID_IUnknown, &outer.inner, &outer), S_OK);
    {
      ComPtr<IControlSurface> surface;
      ASSERT_EQ(outer.QueryInterface(IID_IControlSurface, surface.ReleaseAndGetAddressOfVoid()), S_OK);
      ComPtr<IUnknown> identity;
      ASSERT_EQ(surface.As(IID_IUnknown, &identity), S_OK);
      EXPECT_EQ(identity.Get(), &outer);
    }
    // Both pointers above were counted on the outer object, and their release brings it back to
    // the test's own 1. The inner pointer adds nothing to this count.
    EXPECT_EQ(outer.refs, 1u);
    // Releases the unit while its outer object still exists.
    outer.inner.Reset();
  }
}

TEST_F(InstalledServer, PageIsCreatedThroughItsProgIds) {
  for (const wchar_t* progId : {L"KX4410.ControlSurfacePropPage", L"KX4410.ControlSurfacePropPage.1"}) {
    CLSID clsid = {};
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_ControlSurfacePropPage));
    ComPtr<IPropertyPage> page;
    // Uses the identifier just read from the registry, so the whole way from ProgID to object is
    // covered.
    EXPECT_EQ(Create(clsid, IID_IPropertyPage, &page), S_OK);
  }
}

TEST_F(InstalledServer, DispatchCallsReachTheUnit) {
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(Create(CLSID_ControlSurface, IID_IDispatch, &dispatch), S_OK);
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"GetNoEchoMask"), const_cast<LPOLESTR>(L"RefreshSurface")};
  DISPID ids[2] = {};
  // One name per call: in a single call the second name would be taken for a parameter of the
  // first method.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &names[i], 1, 0, &ids[i]), S_OK);
  EXPECT_EQ(ids[0], 0x60020006);
  EXPECT_EQ(ids[1], 0x60020005);

  WORD mask = 0;
  LONG noEchoSysx = 7;
  VARIANT outs[2];
  VariantInit(&outs[0]);
  VariantInit(&outs[1]);
  // Arguments are stored right to left, so the first parameter, the mask, is element 1.
  outs[1].vt = VT_BYREF | VT_UI2;
  outs[1].piVal = reinterpret_cast<SHORT*>(&mask);
  outs[0].vt = VT_BYREF | VT_I4;
  outs[0].plVal = &noEchoSysx;
  DISPPARAMS params = {outs, nullptr, 2, 0};
  EXPECT_EQ(dispatch->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(mask, 0x8000);
  EXPECT_EQ(noEchoSysx, 0);

  // Not connected: the unit does nothing, and says so with a success code.
  VARIANT ins[2];
  VariantInit(&ins[0]);
  VariantInit(&ins[1]);
  ins[0].vt = ins[1].vt = VT_UI4;
  ins[1].ulVal = 1;
  ins[0].ulVal = 0;
  DISPPARAMS refresh = {ins, nullptr, 2, 0};
  EXPECT_EQ(dispatch->Invoke(ids[1], IID_NULL, 0, DISPATCH_METHOD, &refresh, nullptr, nullptr, nullptr), S_OK);
  // RefreshSurface takes two arguments; passing none must be refused by the count.
  DISPPARAMS missing = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(dispatch->Invoke(ids[1], IID_NULL, 0, DISPATCH_METHOD, &missing, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
}

TEST_F(InstalledServer, NothingIsCreatableAfterUnregistration) {
  // Only the registration goes; module_ keeps the DLL loaded, so its entry points can still be
  // called below.
  ASSERT_EQ(Entry("DllUnregisterServer")(), S_OK);
  ComPtr<IControlSurface> surface;
  // This exact code says that the class is unknown to COM, not that creating the object failed.
  EXPECT_EQ(Create(CLSID_ControlSurface, IID_IControlSurface, &surface), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(Create(CLSID_ControlSurfaceBank, IID_IControlSurface, &surface), REGDB_E_CLASSNOTREG);
  CLSID clsid = {};
  EXPECT_NE(CLSIDFromProgID(L"KX4410.ControlSurfacePropPage", &clsid), S_OK);
  ASSERT_EQ(Entry("DllRegisterServer")(), S_OK);  // as TearDown expects
}

}  // namespace
