/*
 * Writes and removes the module's registry entries by walking constant scripts, one for the two
 * surface classes and one for the property page. Registration clears the class keys, writes the
 * entries in table order and stops at the first failure. Unregistration clears the class keys,
 * then the shared keys the other build does not need, and carries on past failures. Every
 * operation goes through the RegistryAccess it is given, so the same walk runs against the real
 * registry or a substitute.
 */
#include "server/registration.h"

#include "platform/hresult.h"

namespace {

class RealRegistry final : public RegistryAccess {
 public:
  HRESULT SetString(const std::string& key, const std::string& name, const std::string& value) override {
    return ClassesRegistry::SetString(key, name, value);
  }
  HRESULT DeleteTree(const std::string& key) override { return ClassesRegistry::DeleteTree(key); }
  bool KeyExists(const std::string& key, RegistryView view) override { return ClassesRegistry::KeyExists(key, view); }
};

// N is deduced from the array itself, so a row added to a table is counted without further edits,
// and passing a plain pointer does not compile.
template <typename T, size_t N>
constexpr size_t CountOf(const T (&)[N]) {
  return N;
}

// The hexadecimal case of each key and value is the one hosts and older installations know.
constexpr char kMainClassKey[] = "CLSID\\{26E374BD-F447-4cbc-BFA9-D02257E8F3C0}";
constexpr char kBankClassKey[] = "CLSID\\{1CC1A9D4-CB53-4048-B983-CEED56D3E77F}";
constexpr char kPageClassKey[] = "CLSID\\{68118B24-BC33-4b90-B694-5F8A6827DB30}";
constexpr char kMainListKey[] = "CakewalkControlSurfaces\\{26E374BD-F447-4cbc-BFA9-D02257E8F3C0}";
constexpr char kBankListKey[] = "CakewalkControlSurfaces\\{1CC1A9D4-CB53-4048-B983-CEED56D3E77F}";
constexpr char kPageProgId[] = "KX4410.ControlSurfacePropPage.1";
constexpr char kPageIndependentProgId[] = "KX4410.ControlSurfacePropPage";
constexpr char kPageClsidText[] = "{68118B24-BC33-4b90-B694-5F8A6827DB30}";
constexpr char kPageName[] = "KX4410 ControlSurface PropPage";

// The InprocServer32 rows hold null because the module's path is known only at run time.
constexpr RegistryEntry kSurfaceEntries[] = {
    {kMainListKey, "Description", "Vortan KX-4410"},
    {kMainListKey, "HelpFilePath", ""},
    {kBankListKey, "Description", "Vortan KB-8"},
    {kBankListKey, "HelpFilePath", ""},
    {kMainClassKey, "", "KX4410 ControlSurface Class"},
    {"CLSID\\{26E374BD-F447-4cbc-BFA9-D02257E8F3C0}\\InprocServer32", "", nullptr},
    {kBankClassKey, "", "KB8 ControlSurface Class"},
    {"CLSID\\{1CC1A9D4-CB53-4048-B983-CEED56D3E77F}\\InprocServer32", "", nullptr},
};
constexpr const char* kSurfaceClassKeys[] = {kMainClassKey, kBankClassKey};
// Each list key depends on its own class, so one surface's entry can be removed while the other's
// stays.
constexpr SharedKey kSurfaceSharedKeys[] = {{kMainListKey, kMainClassKey}, {kBankListKey, kBankClassKey}};

constexpr RegistryEntry kPageEntries[] = {
    {"KX4410.ControlSurfacePropPage.1", "", kPageName},
    {"KX4410.ControlSurfacePropPage.1\\CLSID", "", kPageClsidText},
    {"KX4410.ControlSurfacePropPage", "", kPageName},
    {"KX4410.ControlSurfacePropPage\\CLSID", "", kPageClsidText},
    {kPageClassKey, "", kPageName},
    {kPageClassKey, "ProgID", kPageProgId},
    {kPageClassKey, "VersionIndependentProgID", kPageIndependentProgId},
    {"CLSID\\{68118B24-BC33-4b90-B694-5F8A6827DB30}\\InprocServer32", "", nullptr},
    {"CLSID\\{68118B24-BC33-4b90-B694-5F8A6827DB30}\\InprocServer32", "ThreadingModel", "both"},
};
constexpr const char* kPageClassKeys[] = {kPageClassKey};
// Both ProgIDs have the same owner, so one registered page class in the other view keeps the two
// of them.
constexpr SharedKey kPageSharedKeys[] = {{kPageProgId, kPageClassKey}, {kPageIndependentProgId, kPageClassKey}};

constexpr RegistrationScript kSurfaceScript = {kSurfaceEntries,    CountOf(kSurfaceEntries),
                                               kSurfaceClassKeys,  CountOf(kSurfaceClassKeys),
                                               kSurfaceSharedKeys, CountOf(kSurfaceSharedKeys)};
constexpr RegistrationScript kPageScript = {kPageEntries,    CountOf(kPageEntries),
                                            kPageClassKeys,  CountOf(kPageClassKeys),
                                            kPageSharedKeys, CountOf(kPageSharedKeys)};

// Removal of what does not exist succeeds.
HRESULT Removed(HRESULT hr) { return hr == S_FALSE ? S_OK : hr; }

}  // namespace

RegistryAccess& ClassesRegistryAccess() {
  static RealRegistry registry;
  return registry;
}

const RegistrationScript& SurfaceScript() { return kSurfaceScript; }
const RegistrationScript& PageScript() { return kPageScript; }

// Deleting the class keys first drops values an earlier registration left there. Shared keys are
// not deleted, only overwritten, as the other build may be using them. Entries written before a
// failure stay in place.
HRESULT RunRegistration(const RegistrationScript& script, const std::string& modulePath, RegistryAccess& registry) {
  for (size_t i = 0; i < script.classKeyCount; ++i)
    KX_RETURN_IF_FAILED(Removed(registry.DeleteTree(script.classKeys[i])));
  for (size_t i = 0; i < script.entryCount; ++i) {
    const RegistryEntry& entry = script.entries[i];
    // Only a null pointer is replaced by the path; every other value is written as it stands in
    // the table.
    KX_RETURN_IF_FAILED(registry.SetString(entry.key, entry.name, entry.value ? entry.value : modulePath));
  }
  return S_OK;
}

HRESULT RunUnregistration(const RegistrationScript& script, RegistryAccess& registry) {
  HRESULT first = S_OK;
  // Keeps the first failure and ignores later ones, so the loops below can go on and still report
  // what went wrong first.
  auto keep = [&first](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  };
  for (size_t i = 0; i < script.classKeyCount; ++i) keep(Removed(registry.DeleteTree(script.classKeys[i])));
  // Only after our own class keys are gone: on a 32-bit system both views are one.
  for (size_t i = 0; i < script.sharedKeyCount; ++i) {
    const SharedKey& shared = script.sharedKeys[i];
    // The server subkey in the other view shows that the other build is registered. With both
    // builds installed, removing one keeps the shared key, and removing the second finds no owner
    // left and deletes it.
    if (registry.KeyExists(std::string(shared.ownerClassKey) + "\\InprocServer32", RegistryView::Other)) continue;
    keep(Removed(registry.DeleteTree(shared.key)));
  }
  return first;
}

// One of the three classes is enough for a yes, so a partial registration of the other build
// counts too.
bool OtherBuildRegistered(RegistryAccess& registry) {
  for (const char* classKey : {kMainClassKey, kBankClassKey, kPageClassKey}) {
    if (registry.KeyExists(std::string(classKey) + "\\InprocServer32", RegistryView::Other)) return true;
  }
  return false;
}
