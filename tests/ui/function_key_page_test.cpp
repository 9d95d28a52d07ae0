// The function-key page's behaviour against its controls, without a window system.
#include "ui/function_key_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/fake_properties.h"

namespace {

// Combo ids run without a gap from 201 to 211, so key i has id 201 + i and the foot switch is key
// 10.
constexpr int kFirstCombo = 201;
constexpr int kFootSwitchCombo = 211;
// The buttons stand for layers 0, 1 and 2 in this order.
constexpr int kNormal = 212, kShift = 213, kControl = 214;

// The dialog's controls as plain data.
class FakeControls final : public DialogControls {
 public:
  void AddComboItem(int id, const char* text) override { combos[id].items.push_back(text); }
  // An item outside the list selects nothing and is kept as -1. With 40 commands, 39 is the last
  // that can be selected.
  void SetComboSelection(int id, int item) override {
    Combo& combo = combos[id];
    combo.selection = item >= 0 && item < static_cast<int>(combo.items.size()) ? item : -1;
  }
  // Looks the id up without creating it, so a combo that was never filled reads as -1.
  int ComboSelection(int id) const override {
    auto found = combos.find(id);
    return found == combos.end() ? -1 : found->second.selection;
  }
  // The range must cover the whole group, so that checking one button clears the other two.
  void CheckRadioButton(int first, int last, int id) override {
    EXPECT_EQ(first, kNormal);
    EXPECT_EQ(last, kControl);
    checked = id;
  }

  // Picks an item as the user does: the selection, then the notification.
  void Select(CFunctionKeyPage& page, int id, int item) {
    // The selection comes first because the page reads the combos while it handles the event.
    // Setting it sends no event by itself, so loading a layer cannot look like a choice by the
    // user.
    SetComboSelection(id, item);
    page.OnControlEvent(*this, id, ControlEvent::SelectionChanged);
  }
  // Leaves checked alone; the page has to move the mark itself through CheckRadioButton.
  void Click(CFunctionKeyPage& page, int id) { page.OnControlEvent(*this, id, ControlEvent::Clicked); }

  // In key order with the foot switch last, so the result compares directly with LayerTargets.
  std::vector<int> Selections() const {
    std::vector<int> result;
    for (int id = kFirstCombo; id <= kFootSwitchCombo; ++id) result.push_back(ComboSelection(id));
    return result;
  }
  size_t ItemCount(int id) const {
    auto found = combos.find(id);
    return found == combos.end() ? 0 : found->second.items.size();
  }

  struct Combo {
    std::vector<std::string> items;
    int selection = -1;
  };
  std::map<int, Combo> combos;
  int checked = 0;
};

// Converts one layer's stored targets to int, the type the combos use for their selections.
std::vector<int> LayerTargets(const FakeProperties& props, int layer) {
  return std::vector<int>(props.targets[layer], props.targets[layer] + FakeProperties::kFunctions);
}

class FunctionKeyPage : public testing::Test {
 protected:
  FunctionKeyPage() : props(FakeProperties::NumberedCommands(40)) { props.NumberTargets(); }
  // Runs before any member is destroyed, so props still exists when the page lets go of it.
  ~FunctionKeyPage() override { page.OnDestroy(); }

  // The objects are set before the dialog is initialised, since filling the combos needs the
  // command list.
  void Open(IUnknown* object) {
    IUnknown* objects[] = {object};
    page.SetObjects(1, objects);
    page.OnInitDialog(controls);
  }

  // Declared before the page and therefore destroyed after it.
  FakeProperties props;
  CFunctionKeyPage page;
  FakeControls controls;
};

TEST_F(FunctionKeyPage, OpensOnNormalWithEveryComboListingTheCommandsBeforeSelecting) {
  Open(&props);
  EXPECT_EQ(controls.checked, kNormal);
  EXPECT_EQ(page.Layer(), 0);
  for (int id = kFirstCombo; id <= kFootSwitchCombo; ++id) {
    ASSERT_EQ(controls.ItemCount(id), props.commands.size()) << id;
    EXPECT_EQ(controls.combos[id].items[7], "Command 7");
  }
  EXPECT_EQ(controls.Selections(), LayerTargets(props, 0));
  // All filling is done before the first read, so every loaded selection names a listed item.
  std::vector<std::string> firstReads(props.log.begin(), props.log.end());
  auto firstGet = std::find(firstReads.begin(), firstReads.end(), "get 0 0");
  ASSERT_NE(firstGet, firstReads.end());
  // Each combo asks for the count once, so eleven calls before the first read mean that all were
  // filled.
  EXPECT_EQ(std::count(firstReads.begin(), firstGet, "count"), 11);
  EXPECT_TRUE(props.writes.empty());
}

TEST_F(FunctionKeyPage, ASelectionChangeWritesAllElevenKeysOfTheLayerShown) {
  Open(&props);
  controls.Select(page, kFirstCombo + 4, 33);
  ASSERT_EQ(props.writes.size(), 11u);
  // Taken after the change, so key 4 is already 33 here. The loop then checks that the other ten
  // keys are written back with their own values, in key order.
  std::vector<int> expected = LayerTargets(props, 0);
  for (int key = 0; key < FakeProperties::kFunctions; ++key) {
    EXPECT_EQ(props.writes[key], (FakeProperties::Write{key, static_cast<DWORD>(expected[key]), 0})) << key;
  }
  EXPECT_EQ(props.targets[0][4], 33u);
  EXPECT_EQ(props.writes.back().index, 10);  // the foot switch too

  // The foot switch's own combo stores as well.
  controls.Select(page, kFootSwitchCombo, 2);
  EXPECT_EQ(props.writes.size(), 22u);
  EXPECT_EQ(props.targets[0][10], 2u);
}

TEST_F(FunctionKeyPage, ChangingTheLayerShowsItWithoutWritingAndLaterChangesGoToIt) {
  Open(&props);
  struct Case {
    int button;
    int layer;
  };
  // SHIFT comes twice, the second time after the return to normal, so a layer is also shown
  // correctly on a second visit. It is also the layer left open for the write below.
  for (const Case& c : {Case{kShift, 1}, Case{kControl, 2}, Case{kNormal, 0}, Case{kShift, 1}}) {
    controls.Click(page, c.button);
    EXPECT_EQ(controls.checked, c.button);
    EXPECT_EQ(page.Layer(), c.layer);
    EXPECT_EQ(controls.Selections(), LayerTargets(props, c.layer));
  }
  EXPECT_TRUE(props.writes.empty());

  controls.Select(page, kFirstCombo, 39);
  ASSERT_EQ(props.writes.size(), 11u);
  for (const FakeProperties::Write& write : props.writes) EXPECT_EQ(write.layer, 1);
  EXPECT_EQ(props.targets[1][0], 39u);
  // The same key in layer 0 keeps its old target.
  EXPECT_EQ(props.targets[0][0], 0u);
}

TEST_F(FunctionKeyPage, AnEmptyComboStoresMinusOne) {
  props.targets[0][3] = 5000;  // a position the list does not have selects nothing
  Open(&props);
  EXPECT_EQ(controls.ComboSelection(kFirstCombo + 3), -1);
  controls.Select(page, kFirstCombo, 1);
  // Changing key 0 writes all eleven keys, so the empty combo of key 3 is written too: its -1
  // replaces the 5000 and reads as 0xFFFFFFFF in a DWORD.
  EXPECT_EQ(props.targets[0][3], 0xFFFFFFFFu);
}

TEST_F(FunctionKeyPage, ReopenedAfterAnotherLayerStartsOnNormal) {
  Open(&props);
  controls.Click(page, kControl);
  page.OnDestroy();

  FakeControls reopened;
  // SetObjects is not called again, so the page must keep its object through OnDestroy. The new
  // controls start empty, as those of a reopened dialog do.
  page.OnInitDialog(reopened);
  EXPECT_EQ(reopened.checked, kNormal);
  EXPECT_EQ(reopened.Selections(), LayerTargets(props, 0));
  reopened.Select(page, kFirstCombo, 9);
  EXPECT_EQ(props.targets[0][0], 9u);
  // A layer remembered from before the close would show up here as 2.
  for (const FakeProperties::Write& write : props.writes) EXPECT_EQ(write.layer, 0);
}

TEST_F(FunctionKeyPage, TakesTheFirstObjectThatAnswersAndFollowsLaterObjects) {
  // An object without the interface.
  struct Plain final : IUnknown {
    // COM requires the out pointer to be null when the interface is refused.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // The object lives on the stack, so its reference count has no effect on its lifetime.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
  } plain;
  FakeProperties second(FakeProperties::NumberedCommands(40));
  // A refusing object and a null pointer stand before the first usable one, and a second usable
  // one follows that must not be called.
  IUnknown* objects[] = {&plain, nullptr, &props, &second};
  page.SetObjects(4, objects);
  page.OnInitDialog(controls);
  controls.Select(page, kFirstCombo, 12);
  EXPECT_EQ(props.targets[0][0], 12u);
  EXPECT_TRUE(second.log.empty());
  // The page holds exactly one reference, whatever it took and gave back while asking.
  EXPECT_EQ(props.refs, 1);

  // New objects while the dialog is open: the old one is let go and the new one shown.
  second.targets[0][0] = 21;
  IUnknown* replacement[] = {&second};
  page.SetObjects(1, replacement);
  EXPECT_EQ(props.refs, 0);
  EXPECT_EQ(controls.ComboSelection(kFirstCombo), 21);

  // An empty set of objects must release the last one. It is needed here as well, because second
  // is destroyed at the end of this test, before the fixture calls OnDestroy.
  page.SetObjects(0, nullptr);
  EXPECT_EQ(second.refs, 0);
}

TEST_F(FunctionKeyPage, WithoutTheInterfaceTheCombosStayEmptyAndNothingIsReadOrWritten) {
  // SetObjects was never called, so the page has nothing to read from. The normal button must be
  // checked all the same.
  page.OnInitDialog(controls);
  EXPECT_EQ(controls.checked, kNormal);
  controls.Select(page, kFirstCombo, 0);
  controls.Click(page, kShift);
  for (int id = kFirstCombo; id <= kFootSwitchCombo; ++id) EXPECT_EQ(controls.ItemCount(id), 0u);
  EXPECT_TRUE(props.log.empty());
}

TEST_F(FunctionKeyPage, AFailingCommandListStopsFillingOnlyThatCombo) {
  struct Case {
    const char* name;
    HRESULT countResult;
    // Index of the command whose name cannot be read, or -1 for none.
    int failingInfo;
    size_t items;
  };
  // Names read before the failure stay listed: when index 2 fails, items 0 and 1 remain.
  const Case cases[] = {
      {"count fails", E_UNEXPECTED, -1, 0},
      {"third name fails", S_OK, 2, 2},
      {"first name fails", S_OK, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProperties failing(FakeProperties::NumberedCommands(40));
    failing.countResult = c.countResult;
    failing.failingInfo = c.failingInfo;
    CFunctionKeyPage fresh;
    FakeControls shown;
    IUnknown* objects[] = {&failing};
    fresh.SetObjects(1, objects);
    fresh.OnInitDialog(shown);
    // Eleven counts even when the first one fails, so one combo's failure does not keep the others
    // from being tried.
    EXPECT_EQ(std::count(failing.log.begin(), failing.log.end(), "count"), 11);
    for (int id = kFirstCombo; id <= kFootSwitchCombo; ++id) EXPECT_EQ(shown.ItemCount(id), c.items) << id;
    fresh.OnDestroy();
  }
}

TEST_F(FunctionKeyPage, ANameThatFillsTheBufferIsCutInsideIt) {
  props.commands.resize(1);
  props.unterminatedNames = true;
  Open(&props);
  ASSERT_EQ(controls.ItemCount(kFirstCombo), 1u);
  // One character fewer than the buffer holds, as the last place is needed for the terminating
  // zero.
  EXPECT_EQ(controls.combos[kFirstCombo].items[0], std::string(CFunctionKeyPage::kNameBufferSize - 1, 'x'));
}

TEST_F(FunctionKeyPage, AFailedReadIsIgnoredAndKeepsThePreviousTarget) {
  props.failingRead = 5;
  Open(&props);
  // Key 5 shows the value left from reading key 4. Key 6 is read normally again, so a failed read
  // affects just its own combo.
  EXPECT_EQ(controls.ComboSelection(kFirstCombo + 5), static_cast<int>(props.targets[0][4]));
  EXPECT_EQ(controls.ComboSelection(kFirstCombo + 6), static_cast<int>(props.targets[0][6]));
}

}  // namespace
