// The page in COM's own property frame, as the host shows it: opened, photographed and driven
// from a timer inside the frame's modal loop.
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

// What the timer saw and did, read by the test once the frame has closed.
struct FrameRun {
  // Borrowed from the test, where it outlives the modal loop; stage 3 reads its writes while the
  // frame is still open.
  FakeProperties* props = nullptr;
  std::string screenshot;  // Unix path
  int ticks = 0;
  // Runs 0 to 3, one step per tick; -1 means finished, and OnTick then returns at once.
  int stage = 0;
  // Set while a tick is at work, so a timer message dispatched from inside one of its calls can't
  // run the same stage twice.
  bool busy = false;
  std::string failure;

  HWND frame = nullptr;
  int checkedOnOpen = 0;
  std::vector<int> selectionsOnOpen;
  std::vector<std::string> footSwitchItems;
  int checkedAfterShift = 0;
  std::vector<int> selectionsAfterShift;
  size_t writesAfterShift = 0;
  std::vector<FakeProperties::Write> writesOfSelection;
  bool screenshotTaken = false;
};
// A timer callback has no parameter for a context, so the state is reached through this pointer;
// it is null except around the frame's modal loop.
FrameRun* run = nullptr;

constexpr UINT kTickMs = 100;
// One budget for all the stages together: 400 ticks of 100 ms, about 40 seconds.
constexpr int kGiveUpTicks = 400;

BOOL CALLBACK FindFrame(HWND window, LPARAM context) {
  if (IsWindowVisible(window) && Find(window)) {
    *reinterpret_cast<HWND*>(context) = window;
    return FALSE;
  }
  return TRUE;
}

// Wine's drive Z: is the Unix root, so "/tmp/a.png" becomes "Z:/tmp/a.png".
std::string WindowsPath(const std::string& unixPath) { return "Z:" + unixPath; }

// imagemagick's import writes a temporary file that is renamed once complete.
bool StartScreenshot(HWND frame, const std::string& path) {
  RECT rect{};
  GetWindowRect(frame, &rect);
  // Stage 3 takes the file's existence as proof of a finished picture, so one left by an earlier
  // run has to go first.
  DeleteFileA(WindowsPath(path).c_str());
  const std::string partial = path + ".part.png";
  // The geometry is width x height + left + top: a frame from (100,50) to (500,350) gives
  // "400x300+100+50". These paths stay in Unix form because the shell reads them.
  std::string command = "Z:\\bin\\sh -c \"/usr/bin/import -window root -crop " +
                        std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top) + "+" +
                        std::to_string(rect.left) + "+" + std::to_string(rect.top) + " +repage '" + partial +
                        "' && /bin/mv '" + partial + "' '" + path + "'\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  // Closing the handles doesn't end the process. Nobody waits for it here, since the frame can
  // only go on painting once the tick returns.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool FileExists(const std::string& unixPath) {
  return GetFileAttributesA(WindowsPath(unixPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Posted rather than sent, so the frame's own loop handles OK after the tick has returned.
void Close(HWND frame) { PostMessageW(frame, WM_COMMAND, IDOK, 0); }

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
  if (!run || run->busy || run->stage < 0) return;
  run->busy = true;
  ++run->ticks;
  if (run->ticks > kGiveUpTicks) {
    run->failure = "gave up at stage " + std::to_string(run->stage);
    // Without this the modal loop would go on and OleCreatePropertyFrame would never return to the
    // test.
    if (run->frame) Close(run->frame);
    run->stage = -1;
    run->busy = false;
    return;
  }
  HWND dialog = run->frame ? Find(run->frame) : nullptr;
  switch (run->stage) {
    case 0:  // wait for the frame to show the page
      EnumThreadWindows(GetCurrentThreadId(), &FindFrame, reinterpret_cast<LPARAM>(&run->frame));
      if (run->frame) run->stage = 1;
      break;
    case 1:  // opened: look, then photograph it once it has painted
      run->checkedOnOpen = CheckedLayer(dialog);
      run->selectionsOnOpen = Selections(dialog);
      run->footSwitchItems = Items(dialog, kLastCombo);
      // Above any window another test may have open on the same display.
      SetWindowPos(run->frame, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      RedrawWindow(run->frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      run->stage = 2;
      break;
    case 2:
      if (!StartScreenshot(run->frame, run->screenshot)) run->failure = "could not start import";
      run->stage = 3;
      break;
    case 3:
      // Leaves the stage at 3, so the next tick looks again.
      if (!FileExists(run->screenshot)) break;
      run->screenshotTaken = true;
      Click(dialog, kShift);
      run->checkedAfterShift = CheckedLayer(dialog);
      run->selectionsAfterShift = Selections(dialog);
      run->writesAfterShift = run->props->writes.size();
      Select(dialog, kFirstCombo + 2, 17);
      // Copied before the frame is closed, so whatever OK may store isn't counted with the pick.
      run->writesOfSelection = run->props->writes;
      Close(run->frame);
      run->stage = -1;
      break;
    default:
      break;
  }
  run->busy = false;
}

class PropertyFrame : public PageClassRegistered {};

TEST_F(PropertyFrame, ShowsThePageAndStoresWhatTheUserPicks) {
  FakeProperties props(FakeProperties::NumberedCommands(48));
  props.NumberTargets();
  FrameRun frameRun;
  frameRun.props = &props;
  CreateDirectoryA(WindowsPath(KX_SCREENSHOT_DIR).c_str(), nullptr);
  frameRun.screenshot = std::string(KX_SCREENSHOT_DIR) + "/property_page.png";
  run = &frameRun;
  const UINT_PTR timer = SetTimer(nullptr, 0, kTickMs, &OnTick);
  ASSERT_NE(timer, 0u);

  IUnknown* objects[] = {&props};
  CLSID pages[] = {CLSID_ControlSurfacePropPage};
  const HRESULT shown = OleCreatePropertyFrame(nullptr, 0, 0, L"KX-4410", 1, objects, 1, pages, 0x0409, 0, nullptr);
  KillTimer(nullptr, timer);
  // KillTimer doesn't remove a WM_TIMER already queued; a late one finds null and returns.
  run = nullptr;

  ASSERT_EQ(shown, S_OK);
  EXPECT_EQ(frameRun.failure, "");
  EXPECT_TRUE(frameRun.screenshotTaken) << frameRun.screenshot;
  EXPECT_EQ(frameRun.checkedOnOpen, kNormal);
  EXPECT_EQ(frameRun.footSwitchItems, props.commands);
  std::vector<int> normal(props.targets[0], props.targets[0] + 11);
  EXPECT_EQ(frameRun.selectionsOnOpen, normal);

  EXPECT_EQ(frameRun.checkedAfterShift, kShift);
  std::vector<int> shift(props.targets[1], props.targets[1] + 11);
  // The pick has since changed this entry to 17, but the selections were read before it. Taking
  // the value read leaves the other ten to be compared; -2 stands in when the list is too short.
  shift[2] = frameRun.selectionsAfterShift.size() > 2 ? frameRun.selectionsAfterShift[2] : -2;
  EXPECT_EQ(frameRun.selectionsAfterShift, shift);
  EXPECT_EQ(frameRun.writesAfterShift, 0u);
  // A single pick writes the whole layer, eleven keys in order. The ASSERT also guards the
  // indexing in the loop below.
  ASSERT_EQ(frameRun.writesOfSelection.size(), 11u);
  for (int key = 0; key < 11; ++key) {
    EXPECT_EQ(frameRun.writesOfSelection[key], (FakeProperties::Write{key, props.targets[1][key], 1})) << key;
  }
  EXPECT_EQ(props.targets[1][2], 17u);
  // The frame has let go of the objects and the page.
  EXPECT_EQ(props.refs, 0);
}

}  // namespace
