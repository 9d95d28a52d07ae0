// A property frame's page site, owned by the test: records the status changes a page reports.
#pragma once

#include <vector>

#include "platform/com_types.h"

// The count is kept only for inspection: Release at zero deletes nothing, so the site must outlive
// the page that holds it.
class FakePageSite final : public IPropertyPageSite {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!SameGuid(iid, IID_IUnknown) && !SameGuid(iid, IID_IPropertyPageSite)) return E_NOINTERFACE;
    *object = static_cast<IPropertyPageSite*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
    // Keeps every report in order, repeats included, so a test can check how often a page reported
    // as well as what.
    statusChanges.push_back(flags);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
    if (!locale) return E_POINTER;
    *locale = 0x0409;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    // Clears the output before refusing, so a caller that ignores the result finds null.
    if (container) *container = nullptr;
    return E_NOTIMPL;
  }
  // S_FALSE tells the page that the site did not handle the key.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

  std::vector<DWORD> statusChanges;
  long refs = 0;
};
