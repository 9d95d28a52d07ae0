// What the module writes to the registry for each class it serves, and how it is removed again.
#pragma once

#include <cstddef>
#include <string>

#include "platform/registry.h"

// The registry as registration uses it; tests replace it to make single operations fail.
class RegistryAccess {
 public:
  virtual ~RegistryAccess() = default;
  virtual HRESULT SetString(const std::string& key, const std::string& name, const std::string& value) = 0;
  virtual HRESULT DeleteTree(const std::string& key) = 0;
  virtual bool KeyExists(const std::string& key, RegistryView view) = 0;
};

// The real registry (the platform's store off Windows).
RegistryAccess& ClassesRegistryAccess();

// One value written at registration; a null value stands for the module's file path.
struct RegistryEntry {
  const char* key;
  const char* name;  // "" for the key's default value
  const char* value;
};

// A key outside CLSID, seen by 32- and 64-bit builds alike: unregistration removes it only when
// the other build does not register ownerClassKey in its own view.
struct SharedKey {
  const char* key;
  const char* ownerClassKey;
};

struct RegistrationScript {
  const RegistryEntry* entries;
  size_t entryCount;
  // Removed with everything below them before the entries are written, and on unregistration.
  const char* const* classKeys;
  size_t classKeyCount;
  const SharedKey* sharedKeys;
  size_t sharedKeyCount;
};

// Both surface classes and their entries in the host's list of control surfaces.
const RegistrationScript& SurfaceScript();
// The property page class and its ProgIDs.
const RegistrationScript& PageScript();

// Returns the first failure unchanged, or S_OK.
HRESULT RunRegistration(const RegistrationScript& script, const std::string& modulePath, RegistryAccess& registry);
// Removes as much as it can; returns the first failure, or S_OK (also when nothing was registered).
HRESULT RunUnregistration(const RegistrationScript& script, RegistryAccess& registry);

// True when the other bitness's build of this module still registers a class of ours.
bool OtherBuildRegistered(RegistryAccess& registry);
