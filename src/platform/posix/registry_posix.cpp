/*
 * Keeps the classes registry in process memory as a map from whole key path to that key's named
 * values, both ordered without regard to case. The ClassesRegistry methods turn key and view into
 * a stored path with StoredKey, then work on the one Store under its mutex. Parent and child keys
 * are related only through their path text, which SetString and DeleteTree depend on.
 */
#include <cctype>
#include <map>
#include <mutex>

#include "../registry.h"

namespace {

// Key paths compare without regard to case, as on Windows.
struct Caseless {
  bool operator()(const std::string& a, const std::string& b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      const int ca = std::tolower(static_cast<unsigned char>(a[i]));
      const int cb = std::tolower(static_cast<unsigned char>(b[i]));
      if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
  }
};

// Two strings are the same key when neither orders before the other, which is also how the maps
// decide.
bool SameKey(const std::string& a, const std::string& b) { return !Caseless()(a, b) && !Caseless()(b, a); }

struct Store {
  // Guards keys.
  std::mutex mutex;
  std::map<std::string, std::map<std::string, std::string, Caseless>, Caseless> keys;
};

Store& TheStore() {
  static Store store;
  return store;
}

// The separator test keeps CLSID2 from counting as below CLSID: the character at index 5 is '2',
// not a backslash. A key is not below itself.
bool IsBelow(const std::string& key, const std::string& root) {
  if (key.size() <= root.size() || key[root.size()] != '\\') return false;
  return SameKey(key.substr(0, root.size()), root);
}

// The other bitness's CLSID keys live under a root no caller can name, as Windows keeps them apart.
std::string StoredKey(const std::string& key, RegistryView view) {
  if (view == RegistryView::Own) return key;
  const std::string clsid = "CLSID";
  // In the Other view CLSID\A is stored as \x01other\CLSID\A, while a path outside CLSID stays as
  // it is and is shared.
  if (SameKey(key, clsid) || IsBelow(key, clsid)) return std::string("\x01other\\") + key;
  return key;
}

}  // namespace

HRESULT ClassesRegistry::SetString(const std::string& key, const std::string& name, const std::string& value,
                                   RegistryView view) {
  const std::string stored = StoredKey(key, view);
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  // For A\B\C this creates A and then A\B; operator[] leaves a parent that already exists with its
  // values.
  for (size_t slash = stored.find('\\'); slash != std::string::npos; slash = stored.find('\\', slash + 1))
    store.keys[stored.substr(0, slash)];
  store.keys[stored][name] = value;
  return S_OK;
}

HRESULT ClassesRegistry::GetString(const std::string& key, const std::string& name, std::string* value,
                                   RegistryView view) {
  if (!value) return E_POINTER;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  auto found = store.keys.find(StoredKey(key, view));
  if (found == store.keys.end()) return S_FALSE;
  auto entry = found->second.find(name);
  if (entry == found->second.end()) return S_FALSE;
  *value = entry->second;
  return S_OK;
}

bool ClassesRegistry::KeyExists(const std::string& key, RegistryView view) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  return store.keys.count(StoredKey(key, view)) != 0;
}

HRESULT ClassesRegistry::DeleteTree(const std::string& key, RegistryView view) {
  const std::string stored = StoredKey(key, view);
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  bool removed = store.keys.erase(stored) != 0;
  // The whole map is scanned because a subtree need not directly follow its root: "A B" sorts
  // between "A" and "A\B", a space being lower than a backslash.
  for (auto it = store.keys.begin(); it != store.keys.end();) {
    if (IsBelow(it->first, stored)) {
      it = store.keys.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed ? S_OK : S_FALSE;
}
