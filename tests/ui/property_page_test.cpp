// The property page class as a host meets it: served by the module file, through IPropertyPage.
#include <gtest/gtest.h>

#include <string>

#include "host/surface_interfaces.h"
#include "platform/task_allocator.h"
#include "support/fake_page_site.h"
#include "support/fake_properties.h"
#include "support/module_file.h"

namespace {

// Copies unit by unit into char16_t, so the result compares with a u"" literal whatever character
// type OLECHAR is. Null gives an empty string, which makes a missing title a failed comparison and
// not a crash.
std::u16string Utf16(const OLECHAR* text) {
  std::u16string result;
  for (; text && *text; ++text) result.push_back(static_cast<char16_t>(*text));
  return result;
}

// Each test loads the module and creates one page of its own. The page is declared after the
// module, so it is released first and its code is still loaded at that moment.
class PropertyPage : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.IsLoaded()) << module.Error();
    ASSERT_EQ(module.Create(CLSID_ControlSurfacePropPage, IID_IPropertyPage, &page), S_OK);
  }

  ModuleFile module;
  ComPtr<IPropertyPage> page;
};

TEST_F(PropertyPage, IsTheOnePageTheMainUnitNamesAndAnswersOnlyIPropertyPage) {
  ComPtr<ISpecifyPropertyPages> main;
  ASSERT_EQ(module.Create(CLSID_ControlSurface, IID_ISpecifyPropertyPages, &main), S_OK);
  CAUUID pages{};
  ASSERT_EQ(main->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_TRUE(SameGuid(pages.pElems[0], CLSID_ControlSurfacePropPage));
  // The array that GetPages returns belongs to the caller.
  TaskMemFree(pages.pElems);

  struct Case {
    const IID* iid;
    bool answered;
  };
  for (const Case& c : {Case{&IID_IUnknown, true}, Case{&IID_IPropertyPage, true}, Case{&IID_IDispatch, false},
                        Case{&IID_IKX4410Properties, false}, Case{&IID_IPersistStream, false}}) {
    // Declared inside the loop, so a reference gained in one round is released before the next.
    ComPtr<IUnknown> found;
    EXPECT_EQ(page->QueryInterface(*c.iid, found.ReleaseAndGetAddressOfVoid()) == S_OK, c.answered);
  }
}

TEST_F(PropertyPage, KeepsTheModuleLoadedWhileItLivesPlainOrAggregated) {
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  // The fixture's page is the only object so far, so its release alone must turn the answer from
  // S_FALSE to S_OK.
  page.Reset();
  EXPECT_EQ(module.CanUnloadNow(), S_OK);

  // An outer object that hands every interface but IUnknown to the page.
  struct Outer final : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      // COM identity demands that IUnknown always leads to the outer object; passing this query to
      // the inner one would expose a second identity.
      if (SameGuid(iid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      return inner->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Only counts and never deletes, because the object lives on the stack.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ComPtr<IUnknown> inner;
    ULONG refs = 1;
  } outer;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(
      module.GetClassObject(CLSID_ControlSurfacePropPage, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()),
      S_OK);
  // An aggregated object may be asked only for IUnknown at creation; what comes back is its
  // non-delegating unknown, which alone controls its lifetime.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, outer.inner.ReleaseAndGetAddressOfVoid()), S_OK);
  // Released so that the factory cannot be what keeps the module loaded in the check below.
  factory.Reset();
  {
    // These pointers must be gone before the inner object is released, hence the scope.
    ComPtr<IPropertyPage> aggregated;
    ASSERT_EQ(outer.QueryInterface(IID_IPropertyPage, aggregated.ReleaseAndGetAddressOfVoid()), S_OK);
    EXPECT_EQ(aggregated->IsPageDirty(), S_FALSE);
    ComPtr<IUnknown> identity;
    aggregated->QueryInterface(IID_IUnknown, identity.ReleaseAndGetAddressOfVoid());
    EXPECT_EQ(identity.Get(), &outer);
  }
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  outer.inner.Reset();
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(PropertyPage, PageInfoCarriesTheCaptionAndTheDialogSize) {
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
  EXPECT_EQ(Utf16(info.pszTitle), u"Vortan KX4410 Properties");
  // 380 x 185 dialog units: wider than high, and bigger than the units themselves.
  EXPECT_GT(info.size.cx, 380);
  EXPECT_GT(info.size.cy, 185);
  // 380 / 185 is about 2.05, so a factor of 1.5 leaves room for fonts of different proportions.
  // With base units of 6 x 13 pixels the page is 570 x 301, and 570 > 451.
  EXPECT_GT(info.size.cx, info.size.cy * 3 / 2);
  EXPECT_EQ(info.pszDocString, nullptr);
  EXPECT_EQ(info.pszHelpFile, nullptr);
  EXPECT_EQ(info.dwHelpContext, 0u);
  // The caller owns the title string.
  TaskMemFree(info.pszTitle);
  EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
}

TEST_F(PropertyPage, TakesOneSiteAtATimeAndReleasesItOnNull) {
  FakePageSite site, other;
  EXPECT_EQ(page->SetPageSite(&site), S_OK);
  EXPECT_EQ(site.refs, 1);
  // A second site is refused, not swapped in: the first must be cleared with null before another
  // is accepted.
  EXPECT_EQ(page->SetPageSite(&other), E_UNEXPECTED);
  EXPECT_EQ(other.refs, 0);
  EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
  EXPECT_EQ(site.refs, 0);
  EXPECT_EQ(page->SetPageSite(&other), S_OK);
  // Destroying the page must also release a site that was never cleared.
  page.Reset();
  EXPECT_EQ(other.refs, 0);
}

TEST_F(PropertyPage, RefusesWindowCallsWithoutAWindowAndBadArguments) {
  const RECT rect{0, 0, 100, 100};
  EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
  EXPECT_EQ(page->Show(0), E_UNEXPECTED);
  EXPECT_EQ(page->Move(&rect), E_UNEXPECTED);
  // There is no window here either, so E_POINTER shows that the argument is checked before the
  // window.
  EXPECT_EQ(page->Move(nullptr), E_POINTER);
  EXPECT_EQ(page->Activate(nullptr, nullptr, TRUE), E_POINTER);
  EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
  EXPECT_EQ(page->TranslateAccelerator(nullptr), E_POINTER);
  MSG message{};
  // Without a dialog the message is not the page's, and S_FALSE leaves it to the frame.
  EXPECT_EQ(page->TranslateAccelerator(&message), S_FALSE);
}

TEST_F(PropertyPage, NeverDirtyApplyWritesNothingAndHelpShowsNothing) {
  FakeProperties props(FakeProperties::NumberedCommands(10));
  FakePageSite site;
  IUnknown* objects[] = {&props};
  ASSERT_EQ(page->SetPageSite(&site), S_OK);
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  EXPECT_EQ(props.refs, 1);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->Help(nullptr), S_OK);
  EXPECT_TRUE(props.log.empty());  // without the dialog nothing is read or written
  EXPECT_TRUE(site.statusChanges.empty());
  // A null array is accepted with a count of zero and drops the object; with a count of one it is
  // E_POINTER.
  ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
  EXPECT_EQ(props.refs, 0);
  // The page belongs to the fixture and outlives the local site, so it has to let go of it here.
  page->SetPageSite(nullptr);
}

}  // namespace
