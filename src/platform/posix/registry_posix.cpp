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

struct Store {
  // Guards keys.
  std::mutex mutex;
  std::map<std::string, std::map<std::string, std::string, Caseless>, Caseless> keys;
};

Store& TheStore() {
  static Store store;
  return store;
}

bool IsBelow(const std::string& key, const std::string& root) {
  if (key.size() <= root.size() || key[root.size()] != '\\') return false;
  return !Caseless()(key.substr(0, root.size()), root) && !Caseless()(root, key.substr(0, root.size()));
}

}  // namespace

HRESULT ClassesRegistry::SetString(const std::string& key, const std::string& name, const std::string& value) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  for (size_t slash = key.find('\\'); slash != std::string::npos; slash = key.find('\\', slash + 1))
    store.keys[key.substr(0, slash)];
  store.keys[key][name] = value;
  return S_OK;
}

HRESULT ClassesRegistry::GetString(const std::string& key, const std::string& name, std::string* value) {
  if (!value) return E_POINTER;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  auto found = store.keys.find(key);
  if (found == store.keys.end()) return S_FALSE;
  auto entry = found->second.find(name);
  if (entry == found->second.end()) return S_FALSE;
  *value = entry->second;
  return S_OK;
}

bool ClassesRegistry::KeyExists(const std::string& key) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  return store.keys.count(key) != 0;
}

HRESULT ClassesRegistry::DeleteTree(const std::string& key) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  bool removed = store.keys.erase(key) != 0;
  for (auto it = store.keys.begin(); it != store.keys.end();) {
    if (IsBelow(it->first, key)) {
      it = store.keys.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed ? S_OK : S_FALSE;
}
