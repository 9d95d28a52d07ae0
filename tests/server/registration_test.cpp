// Registration through the module's entry points, against the registry the module really uses.
// On Windows that is the machine's registry: these tests hold a ctest lock for it.
#include "server/registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/module_path.h"
#include "platform/registry.h"
#include "server/module.h"

namespace {

// These paths are relative to the classes root that ClassesRegistry works on. The CLSID keys exist
// once per bitness, which is why Read takes a RegistryView, while the host's list and the ProgIDs
// are shared by both builds and may be removed only when neither still needs them.
constexpr char kMainClass[] = "CLSID\\{26E374BD-F447-4cbc-BFA9-D02257E8F3C0}";
constexpr char kBankClass[] = "CLSID\\{1CC1A9D4-CB53-4048-B983-CEED56D3E77F}";
constexpr char kPageClass[] = "CLSID\\{68118B24-BC33-4b90-B694-5F8A6827DB30}";
constexpr char kList[] = "CakewalkControlSurfaces";
// Stands in for a foreign module's entry in the shared list. The fixture writes it before each
// test, and its Description must survive our registration and removal.
constexpr char kOtherEntry[] = "CakewalkControlSurfaces\\{0D15EA5E-0000-4000-8000-00000000C0DE}";
constexpr char kTypeLibrary[] = "TypeLib\\{E66C1274-A707-4990-AE57-8F6741030C3C}\\1.0";
// Pointer size picks the subkey of the running build: 8 bytes gives win64, anything else win32.
// The version key above it can outlive this one while the other bitness is still registered.
constexpr const char* kTypeLibraryPath = sizeof(void*) == 8
                                             ? "TypeLib\\{E66C1274-A707-4990-AE57-8F6741030C3C}\\1.0\\0\\win64"
                                             : "TypeLib\\{E66C1274-A707-4990-AE57-8F6741030C3C}\\1.0\\0\\win32";

// An empty name means the key's default value.
struct Value {
  std::string key;
  std::string name;
  std::string value;
};

// The unit classes have no ThreadingModel here, while the page class has "both";
// ReplacesAStaleRegistration relies on that difference. The empty HelpFilePath values must really
// exist, because Read reports an absent value as "<missing>" and not as an empty text.
std::vector<Value> ExpectedValues() {
  const std::string module = ModuleFilePath();
  const std::string page = "KX4410 ControlSurface PropPage";
  const std::string pageClsid = "{68118B24-BC33-4b90-B694-5F8A6827DB30}";
  return {
      {"CakewalkControlSurfaces\\{26E374BD-F447-4cbc-BFA9-D02257E8F3C0}", "Description", "Vortan KX-4410"},
      {"CakewalkControlSurfaces\\{26E374BD-F447-4cbc-BFA9-D02257E8F3C0}", "HelpFilePath", ""},
      {"CakewalkControlSurfaces\\{1CC1A9D4-CB53-4048-B983-CEED56D3E77F}", "Description", "Vortan KB-8"},
      {"CakewalkControlSurfaces\\{1CC1A9D4-CB53-4048-B983-CEED56D3E77F}", "HelpFilePath", ""},
      {kMainClass, "", "KX4410 ControlSurface Class"},
      {std::string(kMainClass) + "\\InprocServer32", "", module},
      {kBankClass, "", "KB8 ControlSurface Class"},
      {std::string(kBankClass) + "\\InprocServer32", "", module},
      {"KX4410.ControlSurfacePropPage.1", "", page},
      {"KX4410.ControlSurfacePropPage.1\\CLSID", "", pageClsid},
      {"KX4410.ControlSurfacePropPage", "", page},
      {"KX4410.ControlSurfacePropPage\\CLSID", "", pageClsid},
      {kPageClass, "", page},
      {kPageClass, "ProgID", "KX4410.ControlSurfacePropPage.1"},
      {kPageClass, "VersionIndependentProgID", "KX4410.ControlSurfacePropPage"},
      {std::string(kPageClass) + "\\InprocServer32", "", module},
      {std::string(kPageClass) + "\\InprocServer32", "ThreadingModel", "both"},
  };
}

// Every key of ours, including the type library's where the platform has one.
std::vector<std::string> OurKeys() {
  std::vector<std::string> keys = {kMainClass,
                                   kBankClass,
                                   kPageClass,
                                   "KX4410.ControlSurfacePropPage.1",
                                   "KX4410.ControlSurfacePropPage",
                                   "CakewalkControlSurfaces\\{26E374BD-F447-4cbc-BFA9-D02257E8F3C0}",
                                   "CakewalkControlSurfaces\\{1CC1A9D4-CB53-4048-B983-CEED56D3E77F}"};
  // The platform subkey is listed and not its version key, so a version key left behind would not
  // fail ExpectNothingOfOursLeft.
  if (KX_TYPE_LIBRARY) keys.push_back(kTypeLibraryPath);
  return keys;
}

// Any result other than S_OK becomes "<missing>", which keeps an absent value apart from one that
// is present but empty.
std::string Read(const std::string& key, const std::string& name, RegistryView view = RegistryView::Own) {
  std::string value;
  return ClassesRegistry::GetString(key, name, &value, view) == S_OK ? value : "<missing>";
}

void ExpectRegistered() {
  for (const Value& v : ExpectedValues()) EXPECT_EQ(Read(v.key, v.name), v.value) << v.key << " " << v.name;
  if (KX_TYPE_LIBRARY) {
    EXPECT_EQ(Read(kTypeLibrary, ""), "KX4410 1.0 Type Library");
    EXPECT_EQ(Read(kTypeLibraryPath, ""), ModuleFilePath());
  }
}

void ExpectNothingOfOursLeft() {
  for (const std::string& key : OurKeys()) EXPECT_FALSE(ClassesRegistry::KeyExists(key)) << key;
}

// Another control-surface module's entry in the host's list, and a clean slate of ours.
class Registration : public testing::Test {
 protected:
  // An earlier run that was cut short may have left keys in either view, so both are cleared
  // before the foreign entry is written. The removals go unchecked because there may be nothing to
  // remove.
  void SetUp() override {
    ModuleUnregisterServer();
    for (const char* key : {kMainClass, kBankClass, kPageClass})
      ClassesRegistry::DeleteTree(std::string(key), RegistryView::Other);
    ASSERT_EQ(ClassesRegistry::SetString(kOtherEntry, "Description", "Another Surface"), S_OK);
  }
  void TearDown() override {
    ModuleUnregisterServer();
    for (const char* key : {kMainClass, kBankClass, kPageClass})
      ClassesRegistry::DeleteTree(std::string(key), RegistryView::Other);
    ClassesRegistry::DeleteTree(kOtherEntry);
  }
};

TEST_F(Registration, WritesEveryKeyAndValueAndRemovesOnlyOurs) {
  ASSERT_EQ(ModuleRegisterServer(), S_OK);
  ExpectRegistered();
  EXPECT_EQ(Read(kOtherEntry, "Description"), "Another Surface");

  ASSERT_EQ(ModuleUnregisterServer(), S_OK);
  ExpectNothingOfOursLeft();
  // The parents are shared with other software: removal must take our subkeys and leave CLSID and
  // the host's list standing.
  EXPECT_TRUE(ClassesRegistry::KeyExists("CLSID"));
  EXPECT_TRUE(ClassesRegistry::KeyExists(kList));
  EXPECT_EQ(Read(kOtherEntry, "Description"), "Another Surface");

  EXPECT_EQ(ModuleUnregisterServer(), S_OK);  // nothing left to remove is no failure
}

// Plants leftovers of two kinds: values that registration overwrites, such as the module path, and
// ones it never writes, such as LocalServer32 or Obsolete. The second kind disappears only if old
// keys are cleared before the new values go in.
TEST_F(Registration, ReplacesAStaleRegistration) {
  const std::string stalePath = "C:\\Old\\KX4410.DLL";
  ClassesRegistry::SetString(std::string(kMainClass) + "\\InprocServer32", "", stalePath);
  ClassesRegistry::SetString(std::string(kMainClass) + "\\InprocServer32", "ThreadingModel", "Apartment");
  ClassesRegistry::SetString(std::string(kMainClass) + "\\LocalServer32", "", stalePath);
  ClassesRegistry::SetString(kPageClass, "Obsolete", "1");
  ClassesRegistry::SetString("KX4410.ControlSurfacePropPage\\CLSID", "", "{00000000-0000-0000-0000-000000000000}");

  ASSERT_EQ(ModuleRegisterServer(), S_OK);
  ExpectRegistered();
  // Writing the current values alone would leave the planted "Apartment" in place, since no new
  // value has that name under the main class.
  EXPECT_EQ(Read(std::string(kMainClass) + "\\InprocServer32", "ThreadingModel"), "<missing>");
  EXPECT_FALSE(ClassesRegistry::KeyExists(std::string(kMainClass) + "\\LocalServer32"));
  EXPECT_EQ(Read(kPageClass, "Obsolete"), "<missing>");

  ASSERT_EQ(ModuleRegisterServer(), S_OK);  // registering twice changes nothing
  ExpectRegistered();
}

// Own-view class keys must go, but everything the two builds share must stay as long as the other
// view still holds our classes.
TEST_F(Registration, LeavesWhatTheOtherBitnessStillUses) {
  // The other build registered in its own view of CLSID; the host's list and the ProgIDs are shared.
  for (const char* key : {kMainClass, kBankClass, kPageClass})
    ASSERT_EQ(ClassesRegistry::SetString(std::string(key) + "\\InprocServer32", "", "C:\\Other\\KX4410.DLL",
                                         RegistryView::Other),
              S_OK);
  ASSERT_EQ(ModuleRegisterServer(), S_OK);
  ASSERT_EQ(ModuleUnregisterServer(), S_OK);

  for (const char* key : {kMainClass, kBankClass, kPageClass}) {
    EXPECT_FALSE(ClassesRegistry::KeyExists(key)) << key;
    EXPECT_EQ(Read(std::string(key) + "\\InprocServer32", "", RegistryView::Other), "C:\\Other\\KX4410.DLL");
  }
  for (const Value& v : ExpectedValues()) {
    // Skips keys that start with "CLSID\", which belong to the removed view. A key such as
    // "KX4410.ControlSurfacePropPage\CLSID" merely ends that way, so it is still checked.
    if (v.key.rfind("CLSID\\", 0) == 0) continue;
    EXPECT_EQ(Read(v.key, v.name), v.value) << v.key << " " << v.name;
  }
  if (KX_TYPE_LIBRARY) {
    // The type library is split the same way: our platform subkey goes, the version key stays for
    // the other build.
    EXPECT_FALSE(ClassesRegistry::KeyExists(kTypeLibraryPath));
    EXPECT_TRUE(ClassesRegistry::KeyExists(kTypeLibrary));
  }

  // Once the other build is gone too, the next unregistration removes the shared keys.
  for (const char* key : {kMainClass, kBankClass, kPageClass})
    ClassesRegistry::DeleteTree(std::string(key), RegistryView::Other);
  // Our own class keys went in the previous unregistration, so this one must reach the shared keys
  // even without them.
  ASSERT_EQ(ModuleUnregisterServer(), S_OK);
  ExpectNothingOfOursLeft();
  EXPECT_EQ(Read(kOtherEntry, "Description"), "Another Surface");
}

// The real registry, with one chosen operation failing.
class FailingRegistry : public RegistryAccess {
 public:
  // failAt is the zero-based index of the operation to fail; -1 matches none and turns the object
  // into a plain counter.
  FailingRegistry(int failAt, HRESULT failure) : failAt_(failAt), failure_(failure) {}

  HRESULT SetString(const std::string& key, const std::string& name, const std::string& value) override {
    if (Fails()) return failure_;
    return ClassesRegistryAccess().SetString(key, name, value);
  }
  HRESULT DeleteTree(const std::string& key) override {
    if (Fails()) return failure_;
    return ClassesRegistryAccess().DeleteTree(key);
  }
  // Lookups are forwarded without being counted, so the index covers writes and deletions alone.
  bool KeyExists(const std::string& key, RegistryView view) override {
    return ClassesRegistryAccess().KeyExists(key, view);
  }

  int operations() const { return operations_; }
  bool failed() const { return failed_; }
  // With failAt 2 and five operations in all, 5 - 2 - 1 = 2 came after the failure. Zero means the
  // caller stopped at once.
  int operationsAfterFailure() const { return failed_ ? operations_ - failAt_ - 1 : 0; }

 private:
  bool Fails() {
    // The comparison uses the count before the increment, so the first operation has index 0. A
    // failing operation is not passed on and changes nothing in the registry.
    const bool fails = operations_++ == failAt_;
    failed_ = failed_ || fails;
    return fails;
  }

  int failAt_;
  HRESULT failure_;
  int operations_ = 0;
  bool failed_ = false;
};

TEST_F(Registration, FailuresAreReturnedUnchanged) {
  const HRESULT denied = static_cast<HRESULT>(0x80070005u);  // access denied
  // This dry run learns how many operations a full registration makes, which bounds the loop
  // below.
  FailingRegistry counting(-1, S_OK);
  ASSERT_EQ(ModuleRegisterServer(counting), S_OK);
  const int writes = counting.operations();
  ASSERT_GT(writes, 0);

  // Each try starts from whatever the previous one left half done. It must still reach operation
  // failAt, otherwise the call would succeed and the first expectation would fail.
  for (int failAt = 0; failAt < writes; ++failAt) {
    SCOPED_TRACE(failAt);
    FailingRegistry registry(failAt, denied);
    EXPECT_EQ(ModuleRegisterServer(registry), denied);
    EXPECT_EQ(registry.operationsAfterFailure(), 0);  // registration stops at its first failure
  }

  // A complete registration gives the removal below something to delete. Unlike registration,
  // unregistering carries on after a failure, yet still returns the first error.
  ASSERT_EQ(ModuleRegisterServer(), S_OK);
  FailingRegistry firstRemoval(0, denied);
  EXPECT_EQ(ModuleUnregisterServer(firstRemoval), denied);
  EXPECT_GT(firstRemoval.operationsAfterFailure(), 0);  // the rest is still removed
  EXPECT_FALSE(ClassesRegistry::KeyExists(kBankClass));
  EXPECT_FALSE(ClassesRegistry::KeyExists(kPageClass));
}

}  // namespace
