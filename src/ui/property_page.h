// The COM class ControlSurfacePropPage: a standard IPropertyPage around the function-key
// dialog, which the host shows for the main unit. Called on the host's UI thread only.
#pragma once

#include <memory>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dialog_window.h"
#include "ui/function_key_page.h"

class CControlSurfacePropPage : public IPropertyPage, public ComObjectRoot {
 public:
  CControlSurfacePropPage();
  ~CControlSurfacePropPage();

  static const InterfaceEntry* InterfaceTable();

  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* pPageSite) override;
  HRESULT STDMETHODCALLTYPE Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* pPageInfo) override;
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
  HRESULT STDMETHODCALLTYPE Show(UINT nCmdShow) override;
  HRESULT STDMETHODCALLTYPE Move(LPCRECT pRect) override;
  HRESULT STDMETHODCALLTYPE IsPageDirty() override;
  HRESULT STDMETHODCALLTYPE Apply() override;
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR pszHelpDir) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* pMsg) override;

 private:
  // Before window_: the dialog sends the page its events until it is destroyed.
  std::unique_ptr<CFunctionKeyPage> page_;
  ComPtr<IPropertyPageSite> site_;
  // Exists between Activate and Deactivate.
  std::unique_ptr<DialogWindow> window_;
};
