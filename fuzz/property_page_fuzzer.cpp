// The function-key property page as a host's property frame drives it where no window exists:
// IPropertyPage's calls in any order with any arguments, the objects it is given (the units,
// null, objects of the wrong kind, any count), and the page's behaviour over its controls with
// keys, layers and commands picked by index. The host is the simulator or, now and then, the
// fuzzer itself, so that the command names the page lists are hostile too.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/fuzz_module.h"
#include "platform/task_allocator.h"
#include "server/module.h"
#include "sim/sim_host.h"
#include "tests/support/fuzz_input.h"
#include "tests/support/test_host.h"
#include "ui/function_key_page.h"
#include "ui/page_resource.h"

namespace {

constexpr int kKeys = CFunctionKeyPage::kFunctionCount;
constexpr int kLayers = CFunctionKeyPage::kLayerCount;

// Counts its references and answers nothing but IUnknown and, when asked to, one more interface:
// a site of the frame, or an object the page was not meant for.
class CountedObject final : public IPropertyPageSite {
 public:
  explicit CountedObject(bool isSite) : isSite_(isSite) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!SameGuid(iid, IID_IUnknown) && !(isSite_ && SameGuid(iid, IID_IPropertyPageSite))) return E_NOINTERFACE;
    *object = static_cast<IPropertyPageSite*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override {
    FUZZ_CHECK(references > 0);
    return static_cast<ULONG>(--references);
  }
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
    if (!locale) return E_POINTER;
    *locale = 0x0409;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

  long references = 0;

 private:
  const bool isSite_;
};

// The dialog's controls as plain data, with the promises the page makes about them.
class FuzzControls final : public DialogControls {
 public:
  void AddComboItem(int id, const char* text) override {
    FUZZ_CHECK(text);
    // Every name ends inside the page's buffer.
    FUZZ_CHECK(std::strlen(text) < CFunctionKeyPage::kNameBufferSize);
    ++Combo(id).items;
  }
  void SetComboSelection(int id, int item) override {
    Entry& combo = Combo(id);
    combo.selection = item >= 0 && item < combo.items ? item : -1;
  }
  int ComboSelection(int id) const override {
    FUZZ_CHECK(id >= kFunctionComboFirst && id <= kFunctionComboLast);
    return combos_[id - kFunctionComboFirst].selection;
  }
  void CheckRadioButton(int first, int last, int checked) override {
    FUZZ_CHECK(first == kLayerButtonFirst && last == kLayerButtonLast);
    FUZZ_CHECK(checked >= first && checked <= last);
    checked_ = checked;
  }

  int Items(int key) const { return combos_[key].items; }
  int Selection(int key) const { return combos_[key].selection; }
  int Checked() const { return checked_; }
  // The user picks an item (or clears the combo) before the page hears of it.
  void Pick(int key, int item) { SetComboSelection(kFunctionComboFirst + key, item); }

 private:
  struct Entry {
    int items = 0;
    int selection = -1;
  };
  Entry& Combo(int id) {
    FUZZ_CHECK(id >= kFunctionComboFirst && id <= kFunctionComboLast);
    return combos_[id - kFunctionComboFirst];
  }

  std::array<Entry, kKeys> combos_{};
  int checked_ = 0;
};

// Where the script's decisions come from: straight from the input, or through the fuzzer's host
// when it answers too (its timer thread may read the same input).
class Script {
 public:
  Script(FuzzInput& in, TestHost* host) : in_(in), host_(host) {}
  uint8_t Byte() { return host_ ? host_->Decide() : in_.Byte(); }
  bool Done() { return host_ ? host_->Exhausted() : in_.Empty(); }
  uint32_t U32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
  }

 private:
  FuzzInput& in_;
  TestHost* host_;
};

ComPtr<IPropertyPage> CreatePage() {
  ComPtr<IClassFactory> factory;
  if (FAILED(ContextGetClassObject(FuzzContext(), CLSID_ControlSurfacePropPage, IID_IClassFactory,
                                  factory.ReleaseAndGetAddressOfVoid())))
    return nullptr;
  ComPtr<IPropertyPage> page;
  factory->CreateInstance(nullptr, IID_IPropertyPage, page.ReleaseAndGetAddressOfVoid());
  return page;
}

// What a frame hands SetObjects: any mix of the units, null and wrong objects, in any order.
struct ObjectList {
  std::vector<IUnknown*> objects;
  ULONG count = 0;
  bool nullArray = false;
  // The object the page should edit: the first listed one that answers the interface.
  ComPtr<IKX4410Properties> expected;

  IUnknown** Array() { return nullArray || objects.empty() ? nullptr : objects.data(); }
};

class Session {
 public:
  Session(Script& script, IUnknown* host, bool hostMayFail)
      : script_(script), host_(host), hostMayFail_(hostMayFail) {}

  void Run() {
    for (int steps = 0; steps < 2048 && !script_.Done(); ++steps) Step(script_.Byte());
  }

  // Lets go of everything as a frame and a host would, then checks that nothing is still held.
  void End() {
    CloseDialog();
    keys_.reset();
    pages_[0].Reset();
    pages_[1].Reset();
    for (int slot = 0; slot < 2; ++slot) ReleaseUnit(slot);
    for (const CountedObject* object : {&site_, &otherSite_, &stranger_}) FUZZ_CHECK(object->references == 0);
  }

 private:
  enum Op : uint8_t {
    kCreateUnit,
    kConnect,
    kDisconnect,
    kReleaseUnit,
    kCreatePage,
    kReleasePage,
    kSetPageSite,
    kSetObjects,
    kActivate,
    kWindowCalls,
    kPageInfo,
    kStateless,
    kTranslate,
    kQuery,
    kKeysSetObjects,
    kKeysOpen,
    kKeysClose,
    kKeysPick,
    kKeysEvent,
    kKeysLayer,
    kProperties,
    kOpCount
  };

  void Step(uint8_t pick) {
    switch (pick % kOpCount) {
      case kCreateUnit: {
        const int slot = script_.Byte() & 1;
        if (!units_[slot]) units_[slot] = CreateUnit(slot == 0 ? CLSID_ControlSurface : CLSID_ControlSurfaceBank);
        break;
      }
      case kConnect: {
        const int slot = script_.Byte() & 1;
        if (units_[slot] && !connected_[slot]) {
          // The fuzzer's host may refuse what Connect needs; the simulator never does.
          const HRESULT hr = units_[slot]->Connect(host_, nullptr);
          FUZZ_CHECK(hostMayFail_ || hr == S_OK);
          connected_[slot] = true;
        }
        break;
      }
      case kDisconnect: {
        const int slot = script_.Byte() & 1;
        if (units_[slot]) FUZZ_CHECK(units_[slot]->Disconnect() == S_OK);
        connected_[slot] = false;
        break;
      }
      case kReleaseUnit:
        // The page may still hold the main unit; it must keep working on it.
        ReleaseUnit(script_.Byte() & 1);
        break;
      case kCreatePage: {
        ComPtr<IPropertyPage>& page = pages_[script_.Byte() & 1];
        if (!page) {
          page = CreatePage();
          FUZZ_CHECK(page);
          sites_[&page - pages_.data()] = nullptr;
        }
        break;
      }
      case kReleasePage: {
        const size_t which = script_.Byte() & 1;
        // A page let go with its site and objects still set drops them too.
        pages_[which].Reset();
        sites_[which] = nullptr;
        CheckSiteReferences();
        break;
      }
      case kSetPageSite:
        SetPageSite();
        break;
      case kSetObjects:
        SetObjects();
        break;
      case kActivate:
        Activate();
        break;
      case kWindowCalls:
        WindowCalls();
        break;
      case kPageInfo:
        PageInfo();
        break;
      case kStateless:
        Stateless();
        break;
      case kTranslate:
        Translate();
        break;
      case kQuery:
        Query();
        break;
      case kKeysSetObjects: {
        ObjectList list = Objects();
        keys_->SetObjects(list.count, list.Array());
        keysProps_ = list.expected;
        CheckStrangerUnheld();
        if (open_) CheckShownLayer();
        break;
      }
      case kKeysOpen:
        // A dialog is initialised once until it is destroyed.
        if (!open_) {
          controls_ = std::make_unique<FuzzControls>();
          keys_->OnInitDialog(*controls_);
          open_ = true;
          FUZZ_CHECK(keys_->Layer() == 0);
          FUZZ_CHECK(controls_->Checked() == kLayerButtonFirst);
          CheckShownLayer();
        }
        break;
      case kKeysClose:
        CloseDialog();
        break;
      case kKeysPick:
        Pick();
        break;
      case kKeysEvent:
        Event();
        break;
      case kKeysLayer:
        if (open_) {
          const int id = kLayerButtonFirst + script_.Byte() % kLayers;
          const Targets before = ReadTargets();
          keys_->OnControlEvent(*controls_, id, ControlEvent::Clicked);
          FUZZ_CHECK(keys_->Layer() == id - kLayerButtonFirst);
          FUZZ_CHECK(controls_->Checked() == id);
          // Changing the layer only shows it.
          FUZZ_CHECK(ReadTargets() == before);
          CheckShownLayer();
        }
        break;
      case kProperties:
        Properties();
        break;
      default:
        break;
    }
  }

  void ReleaseUnit(int slot) {
    // A host disconnects an object before it lets it go.
    if (units_[slot] && connected_[slot]) units_[slot]->Disconnect();
    connected_[slot] = false;
    units_[slot].Reset();
  }

  IPropertyPage* AnyPage() { return pages_[script_.Byte() & 1].Get(); }

  void CheckSiteReferences() {
    for (CountedObject* site : {&site_, &otherSite_}) {
      long held = 0;
      for (CountedObject* given : sites_) held += given == site;
      FUZZ_CHECK(site->references == held);
    }
  }

  void CheckStrangerUnheld() { FUZZ_CHECK(stranger_.references == 0); }

  void SetPageSite() {
    const size_t which = script_.Byte() & 1;
    IPropertyPage* page = pages_[which].Get();
    if (!page) return;
    const uint8_t pick = script_.Byte() % 3;
    CountedObject* site = pick == 0 ? nullptr : pick == 1 ? &site_ : &otherSite_;
    const HRESULT hr = page->SetPageSite(site);
    // A site is given once and taken back with null.
    if (site && sites_[which]) {
      FUZZ_CHECK(hr == E_UNEXPECTED);
    } else {
      FUZZ_CHECK(hr == S_OK);
      sites_[which] = site;
    }
    CheckSiteReferences();
  }

  ObjectList Objects() {
    ObjectList list;
    const uint8_t shape = script_.Byte();
    const size_t length = shape % 6;
    for (size_t i = 0; i < length; ++i) {
      IUnknown* object = nullptr;
      switch (script_.Byte() % 7) {
        case 0:
          object = units_[0].Get();
          break;
        case 1:
          object = units_[1].Get();
          break;
        case 2:
          object = &stranger_;
          break;
        case 3:
          object = &site_;
          break;
        case 4:
          object = pages_[0].Get();
          break;
        case 5:
          object = host_;
          break;
        default:
          break;
      }
      list.objects.push_back(object);
    }
    // The count a frame gives is at most what its array holds; now and then it gives no array.
    list.nullArray = (shape >> 3) % 8 == 0;
    list.count = list.nullArray ? (shape >> 6) : static_cast<ULONG>(script_.Byte() % (length + 1));
    if (!list.nullArray) {
      for (ULONG i = 0; i < list.count && !list.expected; ++i) {
        if (list.objects[i])
          list.objects[i]->QueryInterface(IID_IKX4410Properties, list.expected.ReleaseAndGetAddressOfVoid());
      }
    }
    return list;
  }

  void SetObjects() {
    IPropertyPage* page = AnyPage();
    if (!page) return;
    ObjectList list = Objects();
    const HRESULT hr = page->SetObjects(list.count, list.Array());
    FUZZ_CHECK(hr == (list.count && !list.Array() ? E_POINTER : S_OK));
    CheckStrangerUnheld();
  }

  void Activate() {
    IPropertyPage* page = AnyPage();
    if (!page) return;
    RECT rect{static_cast<LONG>(script_.U32()), static_cast<LONG>(script_.U32()), static_cast<LONG>(script_.U32()),
              static_cast<LONG>(script_.U32())};
    const uint8_t how = script_.Byte();
    const HWND parent = how & 1 ? reinterpret_cast<HWND>(static_cast<uintptr_t>(script_.U32())) : nullptr;
    const HRESULT hr = page->Activate(parent, how & 2 ? nullptr : &rect, how & 4);
    // Without a window system there is no dialog to create, and no window afterwards.
    FUZZ_CHECK(hr == (how & 2 ? E_POINTER : E_NOTIMPL));
    FUZZ_CHECK(page->Deactivate() == E_UNEXPECTED);
  }

  void WindowCalls() {
    IPropertyPage* page = AnyPage();
    if (!page) return;
    const RECT rect{0, 0, static_cast<LONG>(script_.U32()), static_cast<LONG>(script_.U32())};
    switch (script_.Byte() % 4) {
      case 0:
        FUZZ_CHECK(page->Deactivate() == E_UNEXPECTED);
        break;
      case 1:
        FUZZ_CHECK(page->Show(script_.U32()) == E_UNEXPECTED);
        break;
      case 2:
        FUZZ_CHECK(page->Move(&rect) == E_UNEXPECTED);
        break;
      default:
        FUZZ_CHECK(page->Move(nullptr) == E_POINTER);
        break;
    }
  }

  void PageInfo() {
    IPropertyPage* page = AnyPage();
    if (!page) return;
    if (script_.Byte() & 1) {
      FUZZ_CHECK(page->GetPageInfo(nullptr) == E_POINTER);
      return;
    }
    // What the frame's structure held before does not matter.
    PROPPAGEINFO info;
    std::memset(&info, script_.Byte(), sizeof info);
    FUZZ_CHECK(page->GetPageInfo(&info) == S_OK);
    FUZZ_CHECK(info.cb == sizeof info);
    FUZZ_CHECK(info.size.cx > 0 && info.size.cy > 0);
    FUZZ_CHECK(info.pszTitle && info.pszTitle[0]);
    FUZZ_CHECK(!info.pszDocString && !info.pszHelpFile && info.dwHelpContext == 0);
    size_t units = 0;
    while (info.pszTitle[units]) ++units;
    FUZZ_CHECK(units < 256);
    TaskMemFree(info.pszTitle);
  }

  void Stateless() {
    IPropertyPage* page = AnyPage();
    if (!page) return;
    // Every change is written when it is made: nothing is ever left to apply.
    FUZZ_CHECK(page->IsPageDirty() == S_FALSE);
    FUZZ_CHECK(page->Apply() == S_OK);
    const OLECHAR folder[] = {u'C', u':', u'\\', u'\0'};
    FUZZ_CHECK(page->Help(script_.Byte() & 1 ? folder : nullptr) == S_OK);
  }

  void Translate() {
    IPropertyPage* page = AnyPage();
    if (!page) return;
    if (script_.Byte() & 1) {
      FUZZ_CHECK(page->TranslateAccelerator(nullptr) == E_POINTER);
      return;
    }
    MSG message;
    message.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(script_.U32()));
    message.message = script_.U32();
    message.wParam = script_.U32();
    message.lParam = static_cast<LPARAM>(script_.U32());
    message.time = script_.U32();
    message.pt = {static_cast<LONG>(script_.U32()), static_cast<LONG>(script_.U32())};
    // No dialog, so no key is the page's.
    FUZZ_CHECK(page->TranslateAccelerator(&message) == S_FALSE);
  }

  void Query() {
    IPropertyPage* page = AnyPage();
    if (!page) return;
    const IID* const iids[] = {&IID_IUnknown,      &IID_IPropertyPage,   &IID_IDispatch,
                               &IID_IPersistStream, &IID_IKX4410Properties, &IID_IPropertyPageSite};
    const size_t which = script_.Byte() % (sizeof iids / sizeof iids[0]);
    ComPtr<IUnknown> found;
    const HRESULT hr = page->QueryInterface(*iids[which], found.ReleaseAndGetAddressOfVoid());
    FUZZ_CHECK((hr == S_OK) == (which < 2));
    FUZZ_CHECK((hr == S_OK) == (found.Get() != nullptr));
  }

  // Every key's stored target in every layer, read through the object the page edits.
  using Targets = std::array<DWORD, kKeys * kLayers>;
  Targets ReadTargets() {
    Targets targets{};
    if (!keysProps_) return targets;
    for (int layer = 0; layer < kLayers; ++layer)
      for (int key = 0; key < kKeys; ++key) {
        DWORD& target = targets[layer * kKeys + key];
        FUZZ_CHECK(keysProps_->GetFunctionTarget(key, &target, layer) == S_OK);
      }
    return targets;
  }

  // The combos show the layer's targets, each as its list position or nothing.
  void CheckShownLayer() {
    if (!keysProps_) return;
    const Targets targets = ReadTargets();
    for (int key = 0; key < kKeys; ++key) {
      const DWORD target = targets[keys_->Layer() * kKeys + key];
      const int items = controls_->Items(key);
      const int shown = target < static_cast<DWORD>(items) ? static_cast<int>(target) : -1;
      FUZZ_CHECK(controls_->Selection(key) == shown);
    }
  }

  // After a selection change every key of the layer holds what its combo shows, nothing else.
  void CheckStored(const Targets& before) {
    if (!keysProps_) {
      FUZZ_CHECK(ReadTargets() == before);
      return;
    }
    const Targets after = ReadTargets();
    for (int layer = 0; layer < kLayers; ++layer)
      for (int key = 0; key < kKeys; ++key) {
        const size_t at = layer * kKeys + key;
        if (layer == keys_->Layer()) {
          FUZZ_CHECK(after[at] == static_cast<DWORD>(controls_->Selection(key)));
        } else {
          FUZZ_CHECK(after[at] == before[at]);
        }
      }
  }

  void Pick() {
    if (!open_) return;
    const int key = script_.Byte() % kKeys;
    // A listed command, nothing, or a position past the list.
    const uint8_t how = script_.Byte();
    const int item = how < 16 ? -1 : how < 32 ? static_cast<int>(script_.U32()) : script_.Byte() % (controls_->Items(key) + 1);
    controls_->Pick(key, item);
    const Targets before = ReadTargets();
    keys_->OnControlEvent(*controls_, kFunctionComboFirst + key, ControlEvent::SelectionChanged);
    CheckStored(before);
  }

  // Any control id and either event, as a dialog forwards its notifications.
  void Event() {
    if (!open_) return;
    const int id = kFunctionComboFirst - 4 + script_.Byte() % 24;
    const ControlEvent event = script_.Byte() & 1 ? ControlEvent::Clicked : ControlEvent::SelectionChanged;
    const Targets before = ReadTargets();
    const int layer = keys_->Layer();
    keys_->OnControlEvent(*controls_, id, event);
    const bool stores = event == ControlEvent::SelectionChanged && id >= kFunctionComboFirst && id <= kFunctionComboLast;
    const bool switches = event == ControlEvent::Clicked && id >= kLayerButtonFirst && id <= kLayerButtonLast;
    if (stores) {
      CheckStored(before);
    } else {
      FUZZ_CHECK(ReadTargets() == before);
    }
    FUZZ_CHECK(keys_->Layer() == (switches ? id - kLayerButtonFirst : layer));
    if (switches) CheckShownLayer();
    FUZZ_CHECK(keys_->OnHelp());
  }

  // The interface the page edits, called as a careless page might: any key, layer, pointer and
  // buffer size.
  void Properties() {
    ComPtr<IKX4410Properties> props = keysProps_;
    if (units_[0] && script_.Byte() & 1) units_[0].As(IID_IKX4410Properties, &props);
    if (!props) return;
    const uint8_t pick = script_.Byte();
    const int key = static_cast<int>(script_.Byte() % (kKeys + 4)) - 2;
    const int layer = static_cast<int>(script_.Byte() % (kLayers + 4)) - 2;
    const bool validKey = key >= 0 && key < kKeys;
    const bool validLayer = layer >= 0 && layer < kLayers;
    switch (pick % 4) {
      case 0: {
        constexpr DWORD kUntouched = 0xA5A5A5A5u;
        DWORD target = kUntouched;
        const bool null = pick & 4;
        const HRESULT hr = props->GetFunctionTarget(key, null ? nullptr : &target, layer);
        FUZZ_CHECK(hr == (null ? E_POINTER : validKey ? S_OK : E_INVALIDARG));
        // A layer that does not exist reads as success and leaves the value alone.
        if (!validLayer) FUZZ_CHECK(target == kUntouched);
        break;
      }
      case 1: {
        const DWORD target = pick & 4 ? script_.U32() : script_.Byte();
        const HRESULT hr = props->SetFunctionTarget(key, target, layer);
        FUZZ_CHECK(hr == (validKey ? S_OK : E_INVALIDARG));
        if (validKey && validLayer) {
          DWORD stored = 0;
          FUZZ_CHECK(props->GetFunctionTarget(key, &stored, layer) == S_OK && stored == target);
        }
        break;
      }
      case 2: {
        DWORD count = 0;
        const HRESULT hr = props->GetCommandCount(pick & 4 ? nullptr : &count);
        if (pick & 4) FUZZ_CHECK(hr == E_POINTER);
        // The eight special actions come first whatever the host lists.
        if (hr == S_OK) FUZZ_CHECK(count >= 8);
        break;
      }
      default: {
        // An exact-size buffer, so that a write past the size given is caught; one spare byte
        // for a size of zero, which must stay as it was.
        const DWORD size = pick & 8 ? script_.Byte() % 4 : script_.Byte() + script_.Byte();
        std::vector<char> buffer(size ? size : 1, '#');
        const DWORD index = pick & 16 ? script_.U32() : script_.Byte() % 24;
        DWORD length = size;
        const bool nullName = (pick & 0xE0) == 0x20, nullLength = (pick & 0xE0) == 0x40;
        const HRESULT hr =
            props->GetCommandInfo(index, nullName ? nullptr : buffer.data(), nullLength ? nullptr : &length);
        if (nullName || nullLength) {
          FUZZ_CHECK(hr == E_POINTER);
        } else if (hr == S_OK && size == 0) {
          FUZZ_CHECK(length == 0 && buffer[0] == '#');
        } else if (hr == S_OK) {
          const void* end = std::memchr(buffer.data(), '\0', size);
          FUZZ_CHECK(end);
          FUZZ_CHECK(length == static_cast<DWORD>(static_cast<const char*>(end) - buffer.data()));
        }
        break;
      }
    }
  }

  void CloseDialog() {
    if (!open_) return;
    keys_->OnDestroy();
    controls_.reset();
    open_ = false;
  }

  Script& script_;
  IUnknown* const host_;
  const bool hostMayFail_;
  std::array<ComPtr<IControlSurface>, 2> units_;
  std::array<bool, 2> connected_{};
  std::array<ComPtr<IPropertyPage>, 2> pages_;
  // The site each page holds, as the module promised to keep it.
  std::array<CountedObject*, 2> sites_{};
  CountedObject site_{true};
  CountedObject otherSite_{true};
  CountedObject stranger_{false};

  // The page's behaviour over controls, as the dialog drives it.
  std::unique_ptr<CFunctionKeyPage> keys_ = std::make_unique<CFunctionKeyPage>();
  ComPtr<IKX4410Properties> keysProps_;
  std::unique_ptr<FuzzControls> controls_;
  bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshContextForInput();
  FuzzInput in(data, size);
  const uint8_t setting = in.Byte();
  // Mostly the simulated host with its real command list; now and then one whose every answer,
  // command names included, comes from the fuzzer.
  const bool fuzzHost = setting >= 192;
  SimHost simHost(ProjectLayout{12, 2, 1, 3});
  std::optional<TestHost> answers;
  if (fuzzHost) answers.emplace(in, static_cast<uint8_t>(setting >= 240 ? setting & 0x0F : 0));
  Script script(in, fuzzHost ? &*answers : nullptr);
  {
    Session session(script, fuzzHost ? answers->Unknown() : simHost.Unknown(), fuzzHost);
    session.Run();
    session.End();
  }
  FUZZ_CHECK(simHost.RefCount() == 0);
  FUZZ_CHECK(simHost.OverReleases() == 0);
  if (answers) FUZZ_CHECK(answers->References() == 0);
  CheckModuleUnloadable();
  return 0;
}
