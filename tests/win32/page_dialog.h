// Finding and driving the function-key page's dialog as a user would, through window messages.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace page_dialog {

constexpr int kFirstCombo = 201;
constexpr int kLastCombo = 211;
constexpr int kNormal = 212, kShift = 213, kControl = 214;

inline BOOL CALLBACK FindPageChild(HWND child, LPARAM context) {
  wchar_t name[16] = {};
  GetClassNameW(child, name, 16);
  if (std::wstring(name) == L"#32770" && GetDlgItem(child, kFirstCombo)) {
    *reinterpret_cast<HWND*>(context) = child;
    return FALSE;
  }
  return TRUE;
}

// The page dialog below root (a #32770 that holds combo 201), or null.
inline HWND Find(HWND root) {
  HWND found = nullptr;
  EnumChildWindows(root, &FindPageChild, reinterpret_cast<LPARAM>(&found));
  return found;
}

inline std::vector<std::string> Items(HWND dialog, int id) {
  std::vector<std::string> items;
  const LRESULT count = SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[300] = {};
    SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

inline std::vector<int> Selections(HWND dialog) {
  std::vector<int> result;
  for (int id = kFirstCombo; id <= kLastCombo; ++id) {
    result.push_back(static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)));
  }
  return result;
}

// The checked layer button, 0 when none is.
inline int CheckedLayer(HWND dialog) {
  for (int id = kNormal; id <= kControl; ++id)
    if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) return id;
  return 0;
}

// What a combo does when the user picks an item: the selection, then the notification.
inline void Select(HWND dialog, int id, int item) {
  HWND combo = GetDlgItem(dialog, id);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

inline void Click(HWND dialog, int id) { SendDlgItemMessageW(dialog, id, BM_CLICK, 0, 0); }

}  // namespace page_dialog
