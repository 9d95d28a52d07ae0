/*
 * Adapts the host's property-page calls to a CFunctionKeyPage and the dialog window that shows it.
 * The page object lives as long as the COM object, while the window exists only from Activate to
 * Deactivate, so objects can be set before, during or after the dialog is open. Show, Move and
 * Deactivate need an open window and otherwise return E_UNEXPECTED.
 */
#include "ui/property_page.h"

#include <cstring>

#include "platform/ansi_text.h"
#include "platform/hresult.h"
#include "platform/string_table.h"
#include "platform/task_allocator.h"
#include "ui/page_resource.h"

namespace {

static_assert(sizeof(OLECHAR) == sizeof(char16_t), "OLECHAR is a UTF-16 unit");

// The dialog template's size in dialog units.
constexpr SIZE kPageDialogUnits = {380, 185};

// The caption from the string table, in task memory that the caller frees.
HRESULT CopyCaption(LPOLESTR* title) {
  char text[256];
  const int length = LoadResourceString(kPageCaptionString, text, sizeof text);
  if (length < 0) return E_UNEXPECTED;
  const std::size_t bytes = std::strlen(text);
  // One UTF-16 unit for each ANSI byte and one for the terminator: 12 bytes of text take 13 units,
  // 26 bytes. The widening is offered only the first 12, which keeps the last one free.
  auto* wide = static_cast<char16_t*>(TaskMemAlloc((bytes + 1) * sizeof(char16_t)));
  if (!wide) return E_OUTOFMEMORY;
  const std::size_t units = WidenAnsiText(text, bytes, wide, bytes);
  wide[units] = u'\0';
  *title = reinterpret_cast<LPOLESTR>(wide);
  return S_OK;
}

}  // namespace

CControlSurfacePropPage::CControlSurfacePropPage() : page_(std::make_unique<CFunctionKeyPage>()) {}

// Closes a dialog that was not deactivated while page_ is still there to receive its last events.
CControlSurfacePropPage::~CControlSurfacePropPage() { window_.reset(); }

const InterfaceEntry* CControlSurfacePropPage::InterfaceTable() {
  // The null pair marks the end of the table. It is static because callers keep using the returned
  // pointer after the call.
  static const InterfaceEntry table[] = {
      {&IID_IPropertyPage, &InterfaceCast<CControlSurfacePropPage, IPropertyPage>},
      {nullptr, nullptr},
  };
  return table;
}

HRESULT CControlSurfacePropPage::SetPageSite(IPropertyPageSite* pPageSite) {
  return Guarded([&] {
    // A site is given once and taken back with null.
    if (pPageSite && site_) return E_UNEXPECTED;
    site_ = ComPtr<IPropertyPageSite>(pPageSite);
    return S_OK;
  });
}

// The modal flag is ignored. The window borrows the page, so the same page serves each later
// Activate.
HRESULT CControlSurfacePropPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL) {
  return Guarded([&] {
    if (!pRect) return E_POINTER;
    if (window_) return E_UNEXPECTED;
    return DialogWindow::Create(kPageDialogTemplate, hWndParent, *pRect, *page_, &window_);
  });
}

HRESULT CControlSurfacePropPage::Deactivate() {
  return Guarded([&] {
    if (!window_) return E_UNEXPECTED;
    window_.reset();
    return S_OK;
  });
}

HRESULT CControlSurfacePropPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
  return Guarded([&] {
    if (!pPageInfo) return E_POINTER;
    // Filled in a local, so the host's structure changes only when everything succeeded. The
    // caption comes last because it allocates: a failure before it leaves nothing to free.
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    KX_RETURN_IF_FAILED(DialogWindow::PixelSize(kPageDialogTemplate, kPageDialogUnits, &info.size));
    KX_RETURN_IF_FAILED(CopyCaption(&info.pszTitle));
    *pPageInfo = info;
    return S_OK;
  });
}

HRESULT CControlSurfacePropPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  return Guarded([&] {
    // No objects with a null array is valid, and makes the page drop the properties it held.
    if (cObjects && !ppUnk) return E_POINTER;
    page_->SetObjects(cObjects, ppUnk);
    return S_OK;
  });
}

HRESULT CControlSurfacePropPage::Show(UINT nCmdShow) {
  return Guarded([&] {
    if (!window_) return E_UNEXPECTED;
    window_->Show(nCmdShow);
    return S_OK;
  });
}

HRESULT CControlSurfacePropPage::Move(LPCRECT pRect) {
  return Guarded([&] {
    if (!pRect) return E_POINTER;
    if (!window_) return E_UNEXPECTED;
    window_->Move(*pRect);
    return S_OK;
  });
}

// Every selection change is written at once, so the page never has anything left to apply.
HRESULT CControlSurfacePropPage::IsPageDirty() { return S_FALSE; }
HRESULT CControlSurfacePropPage::Apply() { return S_OK; }

// Handled without showing anything: the page has no help file.
HRESULT CControlSurfacePropPage::Help(LPCOLESTR) { return S_OK; }

HRESULT CControlSurfacePropPage::TranslateAccelerator(MSG* pMsg) {
  return Guarded([&] {
    if (!pMsg) return E_POINTER;
    // S_FALSE, also given when no dialog is open, leaves the message for the host to process.
    return window_ && window_->TranslateAccelerator(pMsg) ? S_OK : S_FALSE;
  });
}
