// The property page's dialog in a window and page site of the test's own, as a host frame uses it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/surface_interfaces.h"
#include "platform/task_allocator.h"
#include "sim/sim_host.h"
#include "support/fake_page_site.h"
#include "support/fake_properties.h"
#include "support/module_file.h"
#include "win32/page_dialog.h"

namespace {

using namespace page_dialog;

// Puts the page in a real frame window with a fake site and fake properties. A test sets an
// object, activates the page and drives the dialog by messages; TearDown then undoes everything
// and checks that the page kept no reference.
class PageWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.IsLoaded()) << module.Error();
    ASSERT_EQ(module.Create(CLSID_ControlSurfacePropPage, IID_IPropertyPage, &page), S_OK);
    // Off the screen, so that it never covers what another test photographs.
    frame = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, -3000, -3000, 900, 600,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    props.NumberTargets();
  }
  void TearDown() override {
    if (page) {
      // The result is ignored, since a test may never have activated the page or may have closed
      // it already, and then this is E_UNEXPECTED.
      page->Deactivate();
      page->SetObjects(0, nullptr);
      page->SetPageSite(nullptr);
      // The fakes are declared after the page and so are destroyed before it. It must be gone by
      // now, or it could release objects that no longer exist.
      page.Reset();
    }
    // Null when a test has destroyed the frame itself.
    if (frame) DestroyWindow(frame);
    EXPECT_EQ(site.refs, 0);
    EXPECT_EQ(props.refs, 0);
  }

  void SetObject(IUnknown* object) {
    IUnknown* objects[] = {object};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  }
  // Activates the page at the size it asks for and returns its dialog.
  HWND Activate() {
    PROPPAGEINFO info{};
    EXPECT_EQ(page->GetPageInfo(&info), S_OK);
    TaskMemFree(info.pszTitle);
    pageSize = info.size;
    // The rectangle holds edges, not a size, so the offset of 8 is added on both sides to keep the
    // requested width and height.
    const RECT rect{8, 8, 8 + info.size.cx, 8 + info.size.cy};
    EXPECT_EQ(page->Activate(frame, &rect, TRUE), S_OK);
    // Null when no dialog with combo 201 is found below the frame; the tests check for that.
    return Find(frame);
  }

  ModuleFile module;
  ComPtr<IPropertyPage> page;
  HWND frame = nullptr;
  FakePageSite site;
  // Forty commands, so that item 30, which a test selects, exists.
  FakeProperties props{FakeProperties::NumberedCommands(40)};
  SIZE pageSize{};
};

// One layer's targets in the form that Selections returns, one number per combo, so that the two
// can be compared directly.
std::vector<int> LayerTargets(const FakeProperties& props, int layer) {
  return std::vector<int>(props.targets[layer], props.targets[layer] + FakeProperties::kFunctions);
}

TEST_F(PageWindow, TheDialogHasTheControlsTextsAndLayoutOfItsTemplate) {
  SetObject(&props);
  HWND dialog = Activate();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetParent(dialog), frame);
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD);
  // A nested dialog of the frame, which Tab enters.
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & DS_CONTROL);
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, pageSize.cx);
  EXPECT_EQ(client.bottom, pageSize.cy);
  RECT units{0, 0, 380, 185};
  // Converts with the dialog's own font, so the size promised by GetPageInfo must have been
  // measured with the same one.
  MapDialogRect(dialog, &units);
  EXPECT_EQ(units.right, pageSize.cx);
  EXPECT_EQ(units.bottom, pageSize.cy);

  struct Control {
    int id;  // 0: found by its text
    const char* className;
    const char* text;
    // The RECT's last two fields are used as width and height: combo 201 starts at x 30 and is 156
    // wide, not 126.
    RECT box;  // dialog units: x, y, width, height
    bool checkHeight;
  };
  const Control controls[] = {
      {201, "ComboBox", "", {30, 40, 156, 158}, false},
      {202, "ComboBox", "", {213, 40, 149, 161}, false},
      {203, "ComboBox", "", {29, 58, 156, 158}, false},
      {204, "ComboBox", "", {213, 58, 149, 160}, false},
      {205, "ComboBox", "", {30, 75, 155, 158}, false},
      {206, "ComboBox", "", {213, 75, 149, 161}, false},
      {207, "ComboBox", "", {30, 93, 155, 160}, false},
      {208, "ComboBox", "", {213, 93, 149, 160}, false},
      {209, "ComboBox", "", {30, 112, 155, 158}, false},
      {210, "ComboBox", "", {213, 112, 149, 161}, false},
      {211, "ComboBox", "", {120, 132, 149, 161}, false},
      {212, "Button", "Normal", {83, 22, 38, 10}, true},
      {213, "Button", "Shift", {128, 22, 30, 10}, true},
      {214, "Button", "Control", {165, 22, 38, 10}, true},
      {0, "Button", "Function Buttons", {7, 14, 366, 140}, true},
      {0, "Static", "F1:", {17, 42, 12, 8}, false},
      {0, "Static", "F2:", {195, 42, 16, 8}, false},
      {0, "Static", "F9:", {17, 115, 12, 8}, false},
      {0, "Static", "F10:", {192, 115, 19, 8}, false},
      {0, "Static", "Foot Switch:", {75, 134, 40, 8}, true},
      {0, "Static", "v 1.21", {7, 170, 107, 8}, true},
  };
  for (const Control& c : controls) {
    // Names the control in any failure inside the loop.
    SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
    HWND control = c.id ? GetDlgItem(dialog, c.id) : FindWindowExA(dialog, nullptr, c.className, c.text);
    ASSERT_NE(control, nullptr);
    char className[32] = {}, text[64] = {};
    GetClassNameA(control, className, sizeof className);
    GetWindowTextA(control, text, sizeof text);
    EXPECT_STRCASEEQ(className, c.className);
    // A combo's text is its selection.
    if (c.id && std::string(c.className) != "ComboBox") {
      // Only 212 to 214 get here; controls with id 0 were found by this very text.
      EXPECT_STREQ(text, c.text);
    }
    // Position and size are converted separately, as the dialog manager does.
    RECT expected = c.box;
    // Each field is scaled and rounded on its own. With 6-pixel base units, combo 202 at 213 with
    // width 149 gives 319.5 and 223.5, rounded to 320 and 224. Converting its right edge instead,
    // 362 to 543, would make it 223 wide.
    MapDialogRect(dialog, &expected);
    RECT actual{};
    GetWindowRect(control, &actual);
    // GetWindowRect answers in screen coordinates; the rectangle's two corners are converted to
    // the dialog's as two points.
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right - actual.left, expected.right);
    // A drop-down list's window is its closed height.
    if (c.checkHeight) {
      EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
    }
  }
  const LONG comboStyle = GetWindowLongW(GetDlgItem(dialog, 201), GWL_STYLE);
  // The combo kinds are values in the two lowest bits, not separate flags, so the masked value is
  // compared as a whole.
  EXPECT_EQ(comboStyle & 3, CBS_DROPDOWNLIST);
  // A sorted list would break the rule that an item's index is its command's index, on which the
  // stored targets rest.
  EXPECT_FALSE(comboStyle & CBS_SORT);
  // Starts the group of layer buttons within which the arrow keys move.
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, kNormal), GWL_STYLE) & WS_GROUP);
  EXPECT_TRUE(GetWindowLongW(FindWindowExA(dialog, nullptr, "Static", "v 1.21"), GWL_STYLE) & SS_RIGHT);
}

TEST_F(PageWindow, ActivateShowMoveAndDeactivateFollowTheFrame) {
  SetObject(&props);
  HWND dialog = Activate();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog));  // the frame shows it when it is ready
  EXPECT_EQ(page->Show(SW_SHOW), S_OK);
  // IsWindowVisible is true only when every parent is visible as well, so showing the page alone
  // would not be enough.
  ShowWindow(frame, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(dialog));
  const RECT second{20, 30, 20 + pageSize.cx, 30 + pageSize.cy};
  EXPECT_EQ(page->Move(&second), S_OK);
  RECT placed{};
  GetWindowRect(dialog, &placed);
  // Move takes coordinates of the frame's client area, so the screen position is converted before
  // comparing.
  MapWindowPoints(HWND_DESKTOP, frame, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 20);
  EXPECT_EQ(placed.top, 30);
  // An active page must be deactivated before it can be activated again.
  EXPECT_EQ(page->Activate(frame, &second, TRUE), E_UNEXPECTED);

  // Keyboard messages of the dialog are its own; others are the frame's.
  SetFocus(GetDlgItem(dialog, kFirstCombo));
  MSG tab{GetDlgItem(dialog, kFirstCombo), WM_KEYDOWN, VK_TAB, 0};
  EXPECT_EQ(page->TranslateAccelerator(&tab), S_OK);
  MSG elsewhere{frame, WM_KEYDOWN, VK_TAB, 0};
  EXPECT_EQ(page->TranslateAccelerator(&elsewhere), S_FALSE);

  EXPECT_EQ(page->Show(SW_HIDE), S_OK);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_EQ(page->Deactivate(), S_OK);
  // Deactivate destroys the dialog and does not merely hide it.
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(Find(frame), nullptr);
  EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
}

TEST_F(PageWindow, SelectionsAreStoredAtOnceSoThePageIsNeverDirtyAndApplyAddsNothing) {
  SetObject(&props);
  HWND dialog = Activate();
  ASSERT_NE(dialog, nullptr);
  page->Show(SW_SHOW);
  EXPECT_EQ(CheckedLayer(dialog), kNormal);
  EXPECT_EQ(Items(dialog, kLastCombo), props.commands);
  // Each combo's selected index equals the function's stored target in layer 0, which belongs to
  // the Normal button.
  EXPECT_EQ(Selections(dialog), LayerTargets(props, 0));

  Click(dialog, kShift);
  EXPECT_EQ(CheckedLayer(dialog), kShift);
  EXPECT_EQ(Selections(dialog), LayerTargets(props, 1));
  // Changing the layer only reads.
  EXPECT_TRUE(props.writes.empty());

  Select(dialog, kFirstCombo + 2, 30);
  // One selection writes the whole visible layer, all 11 functions. Combo 203 is function 2 and
  // Shift is layer 1, so the changed value lands in targets[1][2].
  ASSERT_EQ(props.writes.size(), 11u);
  EXPECT_EQ(props.targets[1][2], 30u);
  for (const FakeProperties::Write& write : props.writes) EXPECT_EQ(write.layer, 1);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Apply(), S_OK);
  // Still 11: Apply had nothing left to store.
  EXPECT_EQ(props.writes.size(), 11u);
  EXPECT_EQ(page->Help(L"C:\\"), S_OK);
  EXPECT_TRUE(site.statusChanges.empty());

  // Opened again, the page starts on Normal and shows what was stored.
  ASSERT_EQ(page->Deactivate(), S_OK);
  // The old handle died with Deactivate, so the new dialog's is needed.
  dialog = Activate();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(CheckedLayer(dialog), kNormal);
  Click(dialog, kShift);
  EXPECT_EQ(SendDlgItemMessageW(dialog, kFirstCombo + 2, CB_GETCURSEL, 0, 0), 30);
}

TEST_F(PageWindow, AFrameThatDestroysItsWindowFirstLeavesDeactivateSafe) {
  SetObject(&props);
  ASSERT_NE(Activate(), nullptr);
  // Windows destroys child windows with their parent, so the dialog is already gone when the page
  // is told to deactivate. The page still counts as active and answers S_OK.
  DestroyWindow(frame);
  // Keeps TearDown from destroying the same window twice.
  frame = nullptr;
  EXPECT_EQ(page->Deactivate(), S_OK);
}

TEST_F(PageWindow, ThePageOfAMainUnitShowsAndKeepsItsAssignments) {
  // Declared before the unit, so that the host outlives it.
  SimHost host;
  ComPtr<IControlSurface> main;
  ASSERT_EQ(module.Create(CLSID_ControlSurface, IID_IControlSurface, &main), S_OK);
  ASSERT_EQ(main->Connect(host.Unknown(), nullptr), S_OK);
  ComPtr<IKX4410Properties> unitProps;
  ASSERT_EQ(main.As(IID_IKX4410Properties, &unitProps), S_OK);
  // The page receives the unit itself and has to ask it for the properties interface.
  SetObject(main.Get());
  HWND dialog = Activate();
  ASSERT_NE(dialog, nullptr);

  // Whatever list the unit offers, each combo shows it in order (none while it has none).
  std::vector<std::string> expected;
  DWORD count = 0;
  if (SUCCEEDED(unitProps->GetCommandCount(&count))) {
    for (DWORD i = 0; i < count; ++i) {
      char name[260] = {};
      // Goes in as the buffer's size and is set anew for each name.
      DWORD length = sizeof name;
      if (FAILED(unitProps->GetCommandInfo(i, name, &length))) break;
      expected.push_back(name);
    }
  }
  for (int id = kFirstCombo; id <= kLastCombo; ++id) EXPECT_EQ(Items(dialog, id), expected) << id;

  Click(dialog, kControl);
  // Item 3 when the list has one, otherwise -1, which clears a combo's selection.
  const int pick = expected.size() > 3 ? 3 : -1;
  Select(dialog, kLastCombo, pick);
  DWORD stored = 0;
  // Combo 211 is function 10, and Control is layer 2.
  EXPECT_EQ(unitProps->GetFunctionTarget(10, &stored, 2), S_OK);
  // For a pick of -1 the stored value is 0xFFFFFFFF.
  EXPECT_EQ(stored, static_cast<DWORD>(pick));

  ASSERT_EQ(page->Deactivate(), S_OK);
  // TearDown would be too late: the unit and its host are locals and end with this test, so the
  // page must give up its reference before Disconnect.
  ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
  unitProps.Reset();
  EXPECT_EQ(main->Disconnect(), S_OK);
}

}  // namespace
