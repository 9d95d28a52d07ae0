// IDispatch of IControlSurface, served from the type library, as a script host would call it.
#include <gtest/gtest.h>

#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

// Identifiers follow the order of kMethods: entry i has this value plus i, so GetNoEchoMask, entry
// 6, is 0x60020006.
constexpr DISPID kFirstDispatchId = 0x60020000;
// The order matters: the tests use the index both for the identifier and for the vtable slot.
const wchar_t* const kMethods[] = {L"GetStatusText", L"MidiInShortMsg", L"MidiInLongMsg", L"Connect",
                                   L"Disconnect",    L"RefreshSurface", L"GetNoEchoMask"};

class SurfaceDispatch : public FreshContext {
 protected:
  DISPID IdOf(IDispatch* dispatch, const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that has a
    // result. The name in the message tells which lookup failed.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << name;
    return id;
  }
};

TEST_F(SurfaceDispatch, NamesHaveTheirDispatchIdsOnBothUnits) {
  for (const CLSID* clsid : {&CLSID_ControlSurface, &CLSID_ControlSurfaceBank}) {
    ComPtr<IControlSurface> surface = CreateSurface(*clsid);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(surface->QueryInterface(IID_IDispatch, dispatch.ReleaseAndGetAddressOfVoid()), S_OK);
    for (DISPID i = 0; i < 7; ++i) EXPECT_EQ(IdOf(dispatch.Get(), kMethods[i]), kFirstDispatchId + i);

    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // The first argument is reserved and must be IID_NULL. The name is unknown here too, so the
    // code shows that the identifier is checked first.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_IControlSurface, unknown, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
  }
}

TEST_F(SurfaceDispatch, TypeInfoDescribesTheInterfaceAsTheModuleLaysItOut) {
  ComPtr<IControlSurface> surface = CreateMainUnit();
  UINT count = 0;
  ASSERT_EQ(surface->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // A non-null start value proves that the failing call itself writes null.
  ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(surface->GetTypeInfo(1, 0, &none), DISP_E_BADINDEX);
  EXPECT_EQ(none, nullptr);

  ComPtr<ITypeInfo> dispatchInfo;
  ASSERT_EQ(surface->GetTypeInfo(0, 0, dispatchInfo.ReleaseAndGetAddressOf()), S_OK);
  // The vtable half of the dual interface: its slots must be the C++ declaration's.
  HREFTYPE vtableRef = 0;
  ComPtr<ITypeInfo> info;
  // The index -1 is special: on the dispatch half of a dual interface it asks for the vtable half.
  ASSERT_EQ(dispatchInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableRef), S_OK);
  ASSERT_EQ(dispatchInfo->GetRefTypeInfo(vtableRef, info.ReleaseAndGetAddressOf()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualIID(attributes->guid, IID_IControlSurface));
  EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
  EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
  // Only the interface's own methods count, not the inherited ones. This is fatal because the loop
  // below reads seven descriptions.
  ASSERT_EQ(attributes->cFuncs, 7);
  // The attributes belong to the type info and must be given back through it, as are the function
  // descriptions below.
  info->ReleaseTypeAttr(attributes);

  for (UINT i = 0; i < 7; ++i) {
    FUNCDESC* function = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
    BSTR name = nullptr;
    UINT names = 0;
    // With room for one name, only the method's own is returned, without its parameters. The
    // string is the caller's to free.
    info->GetNames(function->memid, &name, 1, &names);
    EXPECT_STREQ(name, kMethods[i]);
    SysFreeString(name);
    EXPECT_EQ(function->memid, kFirstDispatchId + static_cast<DISPID>(i));
    // IUnknown's three and IDispatch's four slots come first.
    EXPECT_EQ(function->oVft, static_cast<short>((7 + i) * sizeof(void*))) << i;
    info->ReleaseFuncDesc(function);
  }
}

TEST_F(SurfaceDispatch, InvokeReachesTheMethodsThroughTheTypeLibrary) {
  SimHost host;
  ComPtr<IControlSurface> surface = CreateMainUnit();
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(surface->QueryInterface(IID_IDispatch, dispatch.ReleaseAndGetAddressOfVoid()), S_OK);

  WORD mask = 0;
  // 7 is neither TRUE nor FALSE, so finding FALSE later proves that the call wrote the value.
  BOOL noEchoSysx = 7;
  VARIANT outs[2];  // right to left
  VariantInit(&outs[0]);
  VariantInit(&outs[1]);
  // The last element is the first parameter, the mask. The variant type says unsigned; piVal is
  // merely the pointer member used to carry the address.
  outs[1].vt = VT_BYREF | VT_UI2;
  outs[1].piVal = reinterpret_cast<SHORT*>(&mask);
  outs[0].vt = VT_BYREF | VT_I4;
  outs[0].plVal = reinterpret_cast<LONG*>(&noEchoSysx);
  DISPPARAMS params = {outs, nullptr, 2, 0};
  UINT argError = 0;
  // Called before Connect: the mask is available without a host.
  ASSERT_EQ(dispatch->Invoke(IdOf(dispatch.Get(), L"GetNoEchoMask"), IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                             nullptr, &argError),
            S_OK);
  EXPECT_EQ(mask, 0x8000);
  EXPECT_EQ(noEchoSysx, FALSE);

  ASSERT_EQ(surface->Connect(host.Unknown(), nullptr), S_OK);
  // Taken after Connect, so that reads made while connecting do not count as the refresh.
  const uint32_t readsBefore = host.CallCount(HostMethod::GetParam);
  VARIANT ins[2];
  VariantInit(&ins[0]);
  VariantInit(&ins[1]);
  ins[1].vt = VT_UI4;
  ins[1].ulVal = 1;  // flags: a general refresh
  ins[0].vt = VT_UI4;
  ins[0].ulVal = 0;  // no cookie
  DISPPARAMS refresh = {ins, nullptr, 2, 0};
  EXPECT_EQ(dispatch->Invoke(IdOf(dispatch.Get(), L"RefreshSurface"), IID_NULL, 0, DISPATCH_METHOD, &refresh, nullptr,
                             nullptr, &argError),
            S_OK);
  EXPECT_GT(host.CallCount(HostMethod::GetParam), readsBefore);  // the strips read the mixer

  // The identifier and arguments are those that succeeded above; only the reserved interface
  // identifier differs, so it alone causes the refusal.
  EXPECT_EQ(dispatch->Invoke(kFirstDispatchId + 6, IID_IControlSurface, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                             &argError),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(surface->Disconnect(), S_OK);
}

}  // namespace
