/*
 * Checks what a control surface object answers before any host is connected: no test here calls
 * Connect, so the expected values come from the units and the hub alone. Units made by
 * CreateMainUnit and CreateExpansionUnit register with the hub behind GetHub(), and their order
 * there decides their offsets, which makes the order of creation and release significant. The
 * remaining tests call IControlSurface directly or reach another COM interface through
 * QueryInterface, checking out parameters along with the result codes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/task_allocator.h"
#include "support/module_objects.h"

namespace {

class SurfaceObject : public FreshContext {};

TEST_F(SurfaceObject, UnitsAreNumberedInRegistrationOrderAndRenumberedOnRelease) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  EXPECT_EQ(UnitOffsetOf(main), 0u);
  EXPECT_EQ(UnitOffsetOf(bank), 8u);
  // Releasing the first unit closes the gap: the bank drops from 8 to 0, and the next unit created
  // gets 8, not 16.
  main.Reset();
  EXPECT_EQ(UnitOffsetOf(bank), 0u);
  ComPtr<IControlSurface> another = CreateExpansionUnit();
  EXPECT_EQ(UnitOffsetOf(another), 8u);
}

TEST_F(SurfaceObject, SeventeenthUnitIsRefusedWithoutDisturbingTheOthers) {
  std::vector<ComPtr<IControlSurface>> units;
  for (int i = 0; i < 16; ++i) units.push_back(CreateExpansionUnit());
  ComPtr<IControlSurface> extra = CreateExpansionUnit();
  // Creation itself still succeeds for the unit over the limit; only its registration is refused,
  // which shows as the special offset.
  ASSERT_TRUE(extra);
  EXPECT_EQ(UnitOffsetOf(extra), CSurfaceHub::kUnregisteredOffset);
  EXPECT_EQ(GetHub()->UnitCount(), 16);
  extra.Reset();  // leaving changes nobody's numbers
  EXPECT_EQ(GetHub()->UnitCount(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(UnitOffsetOf(units[i]), 8u * i);
  // Erasing the only reference releases the unit at offset 24. The one that had 32 moves to 24 and
  // to index 3, so index times 8 holds again for all 15.
  units.erase(units.begin() + 3);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(UnitOffsetOf(units[i]), 8u * i);
}

std::string StatusText(IControlSurface* surface) {
  char text[64];
  // The length is the buffer's capacity on entry and the bytes used, terminator included, on
  // return.
  DWORD length = sizeof text;
  EXPECT_EQ(surface->GetStatusText(text, &length), S_OK);
  return text;
}

TEST_F(SurfaceObject, StatusTextShowsTheBankAndMaster) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  EXPECT_EQ(StatusText(main.Get()), "Tracks 1 - 8 - Master 1");

  // Without a buffer the call only reports a length, still capped by the one passed in: 0 stays 0,
  // while 100 becomes 24, the 23 characters plus the terminator.
  DWORD length = 0;
  EXPECT_EQ(main->GetStatusText(nullptr, &length), S_OK);
  EXPECT_EQ(length, 0u);
  length = 100;
  EXPECT_EQ(main->GetStatusText(nullptr, &length), S_OK);
  EXPECT_EQ(length, std::strlen("Tracks 1 - 8 - Master 1") + 1);
  EXPECT_EQ(main->GetStatusText(nullptr, nullptr), E_POINTER);
}

TEST_F(SurfaceObject, StatusTextIsAlwaysTerminatedInsideTheBuffer) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  const std::string full = "Tracks 1 - 8 - Master 1";
  struct Case {
    DWORD size;
    DWORD lengthAfter;
  };
  // Size 1 has room for the terminator alone, 5 yields "Trac", and 24 is the exact fit; beyond
  // that the length stays at 24.
  for (const Case& c : {Case{1, 1}, Case{5, 5}, Case{24, 24}, Case{25, 24}, Case{40, 24}}) {
    char buffer[48];
    std::memset(buffer, 'x', sizeof buffer);
    DWORD length = c.size;
    EXPECT_EQ(main->GetStatusText(buffer, &length), S_OK);
    EXPECT_EQ(length, c.lengthAfter) << c.size;
    EXPECT_EQ(std::string(buffer), full.substr(0, c.size - 1)) << c.size;
    // The fill byte just after the stated size must survive. The largest size, 40, keeps this
    // index inside the 48-byte array.
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer of " << c.size;
  }
}

TEST_F(SurfaceObject, NoEchoMask) {
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  WORD mask = 0;
  // Neither TRUE nor FALSE, so the check below passes only if the call writes the value.
  BOOL noEchoSysex = 7;
  EXPECT_EQ(bank->GetNoEchoMask(&mask, &noEchoSysex), S_OK);
  EXPECT_EQ(mask, 0x8000);
  EXPECT_EQ(noEchoSysex, FALSE);
  // A failing call must leave the other output alone, so both pointers have to be checked before
  // either is written.
  mask = 1;
  EXPECT_EQ(bank->GetNoEchoMask(&mask, nullptr), E_POINTER);
  EXPECT_EQ(mask, 1);
  EXPECT_EQ(bank->GetNoEchoMask(nullptr, &noEchoSysex), E_POINTER);
}

TEST_F(SurfaceObject, PersistIdentityAndSize) {
  struct Case {
    ComPtr<IControlSurface> surface;
    CLSID clsid;
  };
  for (const Case& c :
       {Case{CreateMainUnit(), CLSID_ControlSurface}, Case{CreateExpansionUnit(), CLSID_ControlSurfaceBank}}) {
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(c.surface->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(SameGuid(clsid, c.clsid));
    EXPECT_EQ(persist->GetClassID(nullptr), E_POINTER);
    ULARGE_INTEGER size;
    // All bits set, so a call that wrote only the low half would be caught.
    size.QuadPart = ~0ull;
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    // An upper bound rather than the actual size: the expansion unit reports it too, though it
    // stores nothing.
    EXPECT_EQ(size.QuadPart, 4096u);
    EXPECT_EQ(persist->GetSizeMax(nullptr), E_POINTER);
  }
}

TEST_F(SurfaceObject, ExpansionUnitStoresNothing) {
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(bank->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid()), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // A null stream is never touched, so it shows that nothing is read or written.
  EXPECT_EQ(persist->Save(nullptr, TRUE), S_OK);
  EXPECT_EQ(persist->Load(nullptr), S_OK);
}

TEST_F(SurfaceObject, PropertyPagesNameThePageClass) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(main->QueryInterface(IID_ISpecifyPropertyPages, pages.ReleaseAndGetAddressOfVoid()), S_OK);
  CAUUID list{};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_TRUE(SameGuid(list.pElems[0], CLSID_ControlSurfacePropPage));
  // The callee allocates the array and the caller owns it, as COM requires for a CAUUID.
  TaskMemFree(list.pElems);
  EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
}

TEST_F(SurfaceObject, RefreshBeforeConnectDoesNothing) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  // S_FALSE is a success code, so the exact comparison is what tells a skipped refresh from a
  // performed one.
  EXPECT_EQ(main->RefreshSurface(1, 0), S_FALSE);
  EXPECT_EQ(main->RefreshSurface(0, 0), S_FALSE);
}

TEST_F(SurfaceObject, DispatchCountsTheTypeInfoOnlyWhereTheModuleHasATypeLibrary) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  // Starts at a value neither build expects, so a count of 0 must really have been written.
  UINT count = 5;
  EXPECT_EQ(main->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, KX_TYPE_LIBRARY ? 1u : 0u);
  EXPECT_EQ(main->GetTypeInfoCount(nullptr), E_POINTER);
  if (!KX_TYPE_LIBRARY) {
    DISPID id = 0;
    EXPECT_EQ(main->GetIDsOfNames(IID_IControlSurface, nullptr, 0, 0, &id), E_NOTIMPL);
  }
}

}  // namespace
