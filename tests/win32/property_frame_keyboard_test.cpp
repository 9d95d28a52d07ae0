// The page in COM's own property frame driven from the keyboard alone: Tab goes from the frame into
// the page and out, through every control in reading order, Shift+Tab back; the arrows move
// between the layer buttons, the drop-down keys pick a command. Keys are real input, typed from a
// timer inside the frame's modal loop, so the frame's own dialog handling sees them.
#include <gtest/gtest.h>
#include <olectl.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/surface_interfaces.h"
#include "support/fake_properties.h"
#include "support/module_file.h"
#include "win32/page_class_fixture.h"
#include "win32/page_dialog.h"

namespace {

using namespace page_dialog;

constexpr int kOutside = -1;  // focus in the frame, not in the page
constexpr int kNowhere = -2;  // focus in no window of the frame
constexpr UINT kTickMs = 100;
constexpr int kGiveUpTicks = 600;
constexpr int kMostRepeatedTabs = 16;

// TabOut and TabIn press Tab until the focus has left the page or entered it (the frame opens with
// the focus in the page, and has controls of its own between the page's last and first).
enum class Step { TabOut, TabIn, Keys, Close };
struct Action {
  Step step;
  std::vector<WORD> keys;  // VK_SHIFT / VK_MENU in front modify the last key
  int expectedFocus;       // after the keys: a control id, kOutside, or 0 for "not checked"
};

struct KeyboardRun {
  std::vector<Action> actions;
  size_t next = 0;
  int ticks = 0;
  int repeatedTabs = 0;
  bool waiting = false;  // the keys of actions[next - 1] were typed and not yet looked at
  bool busy = false;
  bool done = false;
  HWND frame = nullptr;
  std::vector<int> expected, reached;  // focus after each checked action
  int layerAfterArrow = 0;
  int selectionAfterPick = -1;
  std::string failure;
};
KeyboardRun* run = nullptr;

BOOL CALLBACK FindFrame(HWND window, LPARAM context) {
  if (IsWindowVisible(window) && Find(window)) {
    *reinterpret_cast<HWND*>(context) = window;
    return FALSE;
  }
  return TRUE;
}

void Key(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  if (vk == VK_DOWN || vk == VK_UP || vk == VK_LEFT || vk == VK_RIGHT) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  SendInput(1, &input, sizeof input);
}

// Modifiers first, held while the last key goes down and up.
void Type(const std::vector<WORD>& keys) {
  for (size_t i = 0; i + 1 < keys.size(); ++i) Key(keys[i], false);
  Key(keys.back(), false);
  Key(keys.back(), true);
  for (size_t i = keys.size() - 1; i-- > 0;) Key(keys[i], true);
}

// Where the focus is, as the test names it.
int FocusedControl(HWND frame, HWND dialog) {
  HWND focus = GetFocus();
  if (!focus) return kNowhere;
  if (dialog && IsChild(dialog, focus)) {
    // The list of an open drop-down belongs to its combo.
    for (HWND w = focus; w && w != dialog; w = GetParent(w)) {
      const int id = GetDlgCtrlID(w);
      if (id >= kFirstCombo && id <= kControl && GetParent(w) == dialog) return id;
    }
    return 0;
  }
  return focus == frame || IsChild(frame, focus) ? kOutside : kNowhere;
}

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
  if (!run || run->busy || run->done) return;
  run->busy = true;
  if (++run->ticks > kGiveUpTicks) {
    run->failure = "gave up at action " + std::to_string(run->next);
    if (run->frame) PostMessageW(run->frame, WM_COMMAND, IDCANCEL, 0);
    run->done = true;
    run->busy = false;
    return;
  }
  if (!run->frame) {
    EnumThreadWindows(GetCurrentThreadId(), &FindFrame, reinterpret_cast<LPARAM>(&run->frame));
    // Typed keys go to the active window: the frame, in front of anything else on the display.
    if (run->frame) {
      SetWindowPos(run->frame, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      SetForegroundWindow(run->frame);
    }
    run->busy = false;
    return;
  }
  HWND dialog = Find(run->frame);
  if (run->waiting) {
    run->waiting = false;
    const Action& done = run->actions[run->next - 1];
    const int focus = FocusedControl(run->frame, dialog);
    const bool inPage = focus != kOutside && focus != kNowhere;
    const bool again = (done.step == Step::TabIn && !inPage) || (done.step == Step::TabOut && inPage);
    if (again && ++run->repeatedTabs < kMostRepeatedTabs) {
      --run->next;
    } else {
      run->repeatedTabs = 0;
      if (done.step == Step::TabOut && inPage) run->failure = "Tab never left the page";
      if (done.expectedFocus) {
        run->expected.push_back(done.expectedFocus);
        run->reached.push_back(focus);
      }
    }
    if (done.keys.size() == 1 && done.keys[0] == VK_DOWN && done.expectedFocus == kShift) {
      run->layerAfterArrow = CheckedLayer(dialog);
    }
    if (done.keys.size() == 1 && done.keys[0] == VK_RETURN) {
      run->selectionAfterPick = static_cast<int>(SendDlgItemMessageW(dialog, kFirstCombo + 2, CB_GETCURSEL, 0, 0));
    }
    run->busy = false;
    return;
  }
  if (run->next == run->actions.size()) {
    run->done = true;
    run->busy = false;
    return;
  }
  const Action& action = run->actions[run->next++];
  if (GetForegroundWindow() != run->frame) SetForegroundWindow(run->frame);
  switch (action.step) {
    case Step::TabOut:
    case Step::TabIn:
      Type({VK_TAB});
      break;
    case Step::Keys:
      Type(action.keys);
      break;
    case Step::Close:
      Type({VK_ESCAPE});
      break;
  }
  run->waiting = true;
  run->busy = false;
}

class PropertyFrameKeyboard : public PageClassRegistered {};

TEST_F(PropertyFrameKeyboard, ReachesEveryControlInReadingOrderAndAssignsAKey) {
  FakeProperties props(FakeProperties::NumberedCommands(48));
  props.NumberTargets();
  const DWORD shiftF3Before = props.targets[1][2];
  constexpr int kPicked = 4;  // items below the current one

  KeyboardRun keyboard;
  auto keys = [&](std::vector<WORD> typed, int focus) { keyboard.actions.push_back({Step::Keys, typed, focus}); };
  // From the frame into the page: the checked layer button first.
  keyboard.actions.push_back({Step::TabOut, {VK_TAB}, 0});
  keyboard.actions.push_back({Step::TabIn, {VK_TAB}, kNormal});
  for (int id = kFirstCombo; id <= kLastCombo; ++id) keys({VK_TAB}, id);
  keys({VK_TAB}, kOutside);  // out into the frame, and back
  keys({VK_SHIFT, VK_TAB}, kLastCombo);
  for (int id = kLastCombo - 1; id >= kFirstCombo; --id) keys({VK_SHIFT, VK_TAB}, id);
  keys({VK_SHIFT, VK_TAB}, kNormal);
  // The arrows stay in the group and check the button they reach: the Shift layer.
  keys({VK_DOWN}, kShift);
  keys({VK_TAB}, kFirstCombo);
  keys({VK_TAB}, kFirstCombo + 1);
  keys({VK_TAB}, kFirstCombo + 2);
  // F3: open its list, go down, take the item.
  keys({VK_MENU, VK_DOWN}, kFirstCombo + 2);
  for (int i = 0; i < kPicked; ++i) keys({VK_DOWN}, 0);
  keys({VK_RETURN}, kFirstCombo + 2);
  keyboard.actions.push_back({Step::Close, {VK_ESCAPE}, 0});

  run = &keyboard;
  const UINT_PTR timer = SetTimer(nullptr, 0, kTickMs, &OnTick);
  ASSERT_NE(timer, 0u);
  IUnknown* objects[] = {&props};
  CLSID pages[] = {CLSID_ControlSurfacePropPage};
  const HRESULT shown = OleCreatePropertyFrame(nullptr, 0, 0, L"KX-4410", 1, objects, 1, pages, 0x0409, 0, nullptr);
  KillTimer(nullptr, timer);
  run = nullptr;

  ASSERT_EQ(shown, S_OK);
  EXPECT_EQ(keyboard.failure, "");
  EXPECT_EQ(keyboard.reached, keyboard.expected);
  EXPECT_EQ(keyboard.layerAfterArrow, kShift);
  const int picked = static_cast<int>(shiftF3Before) + kPicked;
  EXPECT_EQ(keyboard.selectionAfterPick, picked);
  DWORD target = 0;
  EXPECT_EQ(props.GetFunctionTarget(2, &target, 1), S_OK);
  EXPECT_EQ(target, static_cast<DWORD>(picked));
  // The other layers were not touched.
  for (int key = 0; key < FakeProperties::kFunctions; ++key) {
    EXPECT_EQ(props.targets[0][key], static_cast<DWORD>(key % 48)) << key;
  }
  EXPECT_EQ(props.refs, 0);
}

}  // namespace
