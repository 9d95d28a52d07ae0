#include "midi/midi_input_router.h"

#include <algorithm>
#include <memory>

#include "midi/midi_message.h"

// One immutable routing table; a registration change publishes a new one. The buckets (by the
// key's low four bits, with a mask of the high four bits seen) describe the table; offering goes
// straight to the templates placed under the message's full key, since a template placed under
// another key of the same bucket cannot match the message.
struct CMidiInputRouter::Table {
  struct Entry {
    CMidiMessage* message;
    bool matchValue;
  };
  uint16_t bucketMask = 0;
  uint16_t upperMask[16] = {};
  // Templates placed in each bucket (a template counts once per bucket).
  uint32_t bucketSize[16] = {};
  uint32_t minHeadLength = kNoHead;
  // The templates under key k are entries[start[k] .. start[k + 1]), in creation order.
  uint32_t start[257] = {};
  std::vector<Entry> entries;

  bool Lookup(uint8_t key, const Entry** first, const Entry** last) const {
    *first = entries.data() + start[key];
    *last = entries.data() + start[key + 1];
    return *first != *last;
  }

  // The same placement for the two passes of a short message, each holding only the templates
  // its pass offers to, with the messages a template could take at all: a short message skips
  // the templates that merely share its key without a call.
  struct ShortEntry {
    CMidiMessage* message;
    uint16_t mask;
    uint16_t head;
    uint16_t head2;

    bool Admits(DWORD shortMessage) const {
      const auto bytes = static_cast<uint16_t>(shortMessage & mask);
      return bytes == head || bytes == head2;
    }
  };
  uint32_t shortStart[2][257] = {};
  std::vector<ShortEntry> shortEntries[2];

  static ShortEntry AdmissionOf(CMidiMessage* t);
};

// Status and first data byte (under a mask) of every short message the template could accept;
// nothing for the kinds that take no short message.
CMidiInputRouter::Table::ShortEntry CMidiInputRouter::Table::AdmissionOf(CMidiMessage* t) {
  const auto c = static_cast<uint16_t>(t->channel & 0x0F);
  const auto at = [c](uint16_t status, int32_t data1) {
    return static_cast<uint16_t>(status | c | ((static_cast<uint32_t>(data1) & 0x7F) << 8));
  };
  switch (t->kind) {
    case MessageKind::ControlChange:
    case MessageKind::QualifiedControlChange:
      return {t, 0xFFFF, at(0xB0, t->number), at(0xB0, t->number)};
    case MessageKind::ControlChange14:
    case MessageKind::ControlChange14LsbFirst:
      return {t, 0xFFFF, at(0xB0, t->number), at(0xB0, t->number2)};
    case MessageKind::PitchBend:
      return {t, 0x00FF, at(0xE0, 0), at(0xE0, 0)};
    case MessageKind::ChannelPressure:
      return {t, 0x00FF, at(0xD0, 0), at(0xD0, 0)};
    case MessageKind::Note:  // note on and note off alike
      return {t, 0xFFEF, at(0x80, t->note), at(0x80, t->note)};
    default:
      return {t, 0, 1, 1};  // never equal under mask 0
  }
}

// Passes nest (a listener may feed the same unit); the outermost one's end may free what was
// retired meanwhile. Lives under inputLock_, like every pass.
struct CMidiInputRouter::PassScope {
  explicit PassScope(CMidiInputRouter* owner) : router(owner) { ++router->passDepth_; }
  ~PassScope() { router->EndPass(); }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

  CMidiInputRouter* router;
};

void CMidiInputRouter::RunAfterPass() {
  if (CAfterPass* after = afterPass_.load(std::memory_order_acquire)) after->RunAfterPass();
}

CMidiInputRouter::CMidiInputRouter() : table_(new Table) {}

CMidiInputRouter::~CMidiInputRouter() {
  std::lock_guard<std::recursive_mutex> guard(writeLock_);
  for (CMidiMessage* message : registered_) message->router_.store(nullptr, std::memory_order_release);
  delete table_.exchange(nullptr);
  retired_.FreeAll();
}

uint8_t CMidiInputRouter::PlainKey(DWORD message) {
  const DWORD s = message & 0xFF;
  if (s >= 0xD0 && s <= 0xEF) return static_cast<uint8_t>(s);
  return static_cast<uint8_t>(s ^ ((message >> 8) & 0xFF));
}

uint8_t CMidiInputRouter::ValueKey(DWORD message) {
  return static_cast<uint8_t>((message ^ (message >> 8) ^ (message >> 16)) & 0xFF);
}

uint8_t CMidiInputRouter::ParameterKey(int32_t channel, int32_t number) {
  const uint32_t n = static_cast<uint32_t>(number) & 0x3FFF;
  return static_cast<uint8_t>((((static_cast<uint32_t>(channel) & 0x0F) ^ (n & 0xFF)) & 0x7F) ^ (n >> 8));
}

uint8_t CMidiInputRouter::HeadKey(const BYTE* bytes, size_t length) {
  uint8_t key = 0;
  for (size_t i = 0; i < length; ++i) key ^= bytes[i];
  return key;
}

std::vector<CMidiMessage*>::iterator CMidiInputRouter::FindRegistered(const CMidiMessage* t) {
  const uint64_t sequence = t->Sequence();
  const auto first = std::lower_bound(registered_.begin(), registered_.end(), sequence,
                                      [](const CMidiMessage* a, uint64_t s) { return a->Sequence() < s; });
  // Templates of one module never share a sequence; a router fed by several orders may see some.
  for (auto it = first; it != registered_.end() && (*it)->Sequence() == sequence; ++it)
    if (*it == t) return it;
  return first;
}

int CMidiInputRouter::Register(CMidiMessage* t) {
  if (!t) return 0;
  std::lock_guard<std::recursive_mutex> guard(writeLock_);
  const auto at = FindRegistered(t);
  if (at != registered_.end() && *at == t) return 0;
  registered_.insert(at, t);
  t->router_.store(this, std::memory_order_release);
  RebuildUnlessBatched();
  return 1;
}

int CMidiInputRouter::Unregister(CMidiMessage* t) {
  if (!t) return 0;
  std::lock_guard<std::recursive_mutex> guard(writeLock_);
  const auto found = FindRegistered(t);
  if (found == registered_.end() || *found != t) return 0;
  registered_.erase(found);
  RebuildUnlessBatched();
  return 1;
}

void CMidiInputRouter::RebuildUnlessBatched() {
  if (batchDepth_ == 0) {
    Rebuild();
  } else {
    stale_.store(true, std::memory_order_release);
  }
}

void CMidiInputRouter::BeginBatch() {
  std::lock_guard<std::recursive_mutex> guard(writeLock_);
  ++batchDepth_;
}

void CMidiInputRouter::EndBatch() {
  std::lock_guard<std::recursive_mutex> guard(writeLock_);
  if (--batchDepth_ == 0 && stale_.load(std::memory_order_relaxed)) Rebuild();
}

namespace {

// System-exclusive kinds are placed by their head; so are the inert ones (Inactive, and a kind
// outside the enumeration), which have no short message to be placed by.
constexpr bool RoutedByHead(MessageKind kind) {
  switch (kind) {
    case MessageKind::SysEx7:
    case MessageKind::SysEx14:
    case MessageKind::SysEx14LsbFirst:
    case MessageKind::Inactive:
      return true;
    case MessageKind::ControlChange:
    case MessageKind::QualifiedControlChange:
    case MessageKind::ControlChange14:
    case MessageKind::ControlChange14LsbFirst:
    case MessageKind::Nrpn:
    case MessageKind::Rpn:
    case MessageKind::PitchBend:
    case MessageKind::Note:
    case MessageKind::ChannelPressure:
      return false;
  }
  return true;
}

}  // namespace

void CMidiInputRouter::Rebuild() {
  stale_.store(false, std::memory_order_relaxed);  // what follows reads registered_ as it is now
  auto table = std::make_unique<Table>();
  // Every placement in the order made, sorted by key below (stably: creation order under each
  // key). One list, not one per key: a unit's set-up rebuilds a few times.
  struct Placed {
    uint8_t key;
    Table::Entry entry;
  };
  std::vector<Placed> placed;
  placed.reserve(registered_.size() * 2);
  const CMidiMessage* lastInBucket[16] = {};
  const CMidiMessage* placing = nullptr;
  size_t placingFrom = 0;
  auto place = [&](CMidiMessage* t, uint8_t key) {
    const int bucket = key & 0x0F;
    table->bucketMask |= static_cast<uint16_t>(1u << bucket);
    table->upperMask[bucket] |= static_cast<uint16_t>(1u << (key >> 4));
    // Templates arrive in creation order, so a repeat can only be the last one placed.
    if (lastInBucket[bucket] != t) ++table->bucketSize[bucket];
    lastInBucket[bucket] = t;
    if (placing != t) placing = t, placingFrom = placed.size();
    for (size_t i = placingFrom; i < placed.size(); ++i)
      if (placed[i].key == key) return;  // once under a key, however many parts lead there
    placed.push_back({key, {t, t->matchValueEnabled}});
  };
  for (CMidiMessage* t : registered_) {
    t->routed_ = true;
    if (RoutedByHead(t->kind)) {
      const CSysexBytes& head = t->SysexHead();
      place(t, HeadKey(head.data(), head.size()));
      table->minHeadLength = std::min<uint32_t>(table->minHeadLength, static_cast<uint32_t>(head.size()));
      continue;
    }
    if (t->kind == MessageKind::Nrpn) {
      place(t, ParameterKey(t->channel, t->nrpnNumber));
      continue;
    }
    if (t->kind == MessageKind::Rpn) {
      place(t, ParameterKey(t->channel, t->rpnNumber));
      continue;
    }
    if (t->kind == MessageKind::Note) place(t, static_cast<uint8_t>((0x80 + (t->channel & 0x0F)) ^ (t->note & 0x7F)));
    const int parts = t->PartCount();
    for (int part = 0; part < parts; ++part) {
      if (part == parts - 1 && t->matchValueEnabled) {
        place(t, ValueKey(t->Compose(t->matchValue, part)));
      } else {
        place(t, PlainKey(t->Compose(0, part)));
      }
    }
  }
  uint32_t next[256] = {};
  for (const Placed& p : placed) ++next[p.key];
  uint32_t total = 0;
  for (int key = 0; key < 256; ++key) {
    table->start[key] = total;
    total += next[key];
    next[key] = table->start[key];
  }
  table->start[256] = total;
  table->entries.resize(total);
  for (const Placed& p : placed) table->entries[next[p.key]++] = p.entry;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Table::ShortEntry>& into = table->shortEntries[pass];
    into.reserve(total);
    for (int key = 0; key < 256; ++key) {
      table->shortStart[pass][key] = static_cast<uint32_t>(into.size());
      for (uint32_t i = table->start[key]; i < table->start[key + 1]; ++i)
        if (table->entries[i].matchValue == (pass == 1)) into.push_back(Table::AdmissionOf(table->entries[i].message));
    }
    table->shortStart[pass][256] = static_cast<uint32_t>(into.size());
  }
  const Table* old = table_.exchange(table.release(), std::memory_order_seq_cst);
  if (old) RetireLocked(CRetiredItems::Item::Of(old));
}

void CMidiInputRouter::RetireLocked(CRetiredItems::Item item) {
  if (!retired_.Add(item)) {
    // Nowhere to park it: freed now if no pass can hold it, else left (it leaks). Never waited
    // for: a pass may be waiting for writeLock_, held here.
    TryLockGuard input(inputLock_);
    if (input.OwnsLock() && passDepth_ == 0) item.destroy(item.item);
    return;
  }
  ReclaimLocked();
}

void CMidiInputRouter::ReclaimLocked() {
  if (retired_.Empty()) return;
  // Every pass holds the input lock: had without waiting and outside a pass, no pass can hold
  // anything retired. Never waited for here: a pass may be registering on another thread.
  TryLockGuard input(inputLock_);
  if (!input.OwnsLock() || passDepth_ != 0) return;
  retired_.FreeAll();
}

void CMidiInputRouter::EndPass() {
  if (--passDepth_ != 0) return;
  if (!retired_.AnyRetired()) return;
  std::unique_lock<std::recursive_mutex> guard(writeLock_, std::try_to_lock);
  if (guard.owns_lock()) ReclaimLocked();
}

bool CMidiInputRouter::InPassOnThisThread() const { return inputLock_.HeldByThisThread(); }

void CMidiInputRouter::WaitForPasses() {
  if (InPassOnThisThread()) return;
  LockGuard input(inputLock_);  // a pass that began before the call has ended once it is had
}

const CMidiInputRouter::Table* CMidiInputRouter::AcquireTable() {
  // A template unregistered in a batch may be gone already: no pass may read the table it left.
  if (stale_.load(std::memory_order_acquire)) {
    std::lock_guard<std::recursive_mutex> guard(writeLock_);
    if (stale_.load(std::memory_order_relaxed)) Rebuild();
  }
  return table_.load(std::memory_order_seq_cst);
}

const CMidiInputRouter::Table* CMidiInputRouter::CurrentTableLocked() const {
  if (stale_.load(std::memory_order_relaxed)) const_cast<CMidiInputRouter*>(this)->Rebuild();
  return table_.load(std::memory_order_seq_cst);
}

// Runs inside a PassScope; each pass takes the table as it is when the pass begins. Every
// short message makes two passes: kept inside the caller.
[[gnu::always_inline]] inline void CMidiInputRouter::OfferPass(uint8_t key, DWORD message, bool matchValuePass) {
  const Table* table = AcquireTable();
  if (table) {
    const int pass = matchValuePass ? 1 : 0;
    const Table::ShortEntry* entry = table->shortEntries[pass].data() + table->shortStart[pass][key];
    const Table::ShortEntry* const last = table->shortEntries[pass].data() + table->shortStart[pass][key + 1];
    const int32_t serial = static_cast<int32_t>(serial_.load(std::memory_order_relaxed));
    const DWORD previous = lastController_[message & 0x0F];
    for (; entry != last; ++entry) {
      if (entry->Admits(message)) entry->message->OfferShort(serial, message, previous);
    }
  }
  RunAfterPass();
  AdvanceSerial();
}

void CMidiInputRouter::OnShortMessage(DWORD message) {
  LockGuard input(inputLock_);
  PassScope pass(this);
  OfferPass(ValueKey(message), message, true);
  const bool controller = (message & 0xF0) == 0xB0;
  if (controller && IsParameterController((message >> 8) & 0x7F)) ParseController(message);
  OfferPass(PlainKey(message), message, false);
  if (controller) lastController_[message & 0x0F] = message;
}

void CMidiInputRouter::OnParameterData(int32_t type, int32_t number, int32_t channel, int32_t data) {
  LockGuard input(inputLock_);  // already held when the parser calls; re-entrant
  {
    PassScope pass(this);  // nested within OnShortMessage's; also safe when called on its own
    const Table::Entry* first;
    const Table::Entry* last;
    const Table* table = AcquireTable();
    if (table && table->Lookup(ParameterKey(channel, number), &first, &last)) {
      const int32_t serial = static_cast<int32_t>(serial_.load(std::memory_order_relaxed));
      for (const Table::Entry* entry = first; entry != last; ++entry)
        entry->message->OfferParameter(serial, type, number, channel, data);
    }
  }
  AdvanceSerial();
}

void CMidiInputRouter::OnLongMessage(DWORD length, const BYTE* bytes) {
  LockGuard input(inputLock_);
  if (bytes && length <= kMaxLongMessage) {
    PassScope pass(this);
    const Table* table = AcquireTable();
    const uint32_t from = table->minHeadLength - 1;  // unsigned: an empty head offers nothing
    const int32_t serial = static_cast<int32_t>(serial_.load(std::memory_order_relaxed));
    uint8_t key = 0;
    for (DWORD i = 0; i < length && from < length; ++i) {
      key ^= bytes[i];
      if (i < from) continue;
      const Table::Entry* first;
      const Table::Entry* last;
      if (table->Lookup(key, &first, &last))
        for (const Table::Entry* entry = first; entry != last; ++entry)
          entry->message->OfferLong(serial, length, bytes);
      RunAfterPass();
    }
  }
  AdvanceSerial();
}

size_t CMidiInputRouter::RegisteredCount() const {
  std::lock_guard<std::recursive_mutex> guard(writeLock_);
  return registered_.size();
}

uint16_t CMidiInputRouter::BucketMask() const {
  std::lock_guard<std::recursive_mutex> guard(writeLock_);
  return CurrentTableLocked()->bucketMask;
}

uint16_t CMidiInputRouter::UpperMask(int bucket) const {
  std::lock_guard<std::recursive_mutex> guard(writeLock_);
  return bucket >= 0 && bucket < 16 ? CurrentTableLocked()->upperMask[bucket] : 0;
}

size_t CMidiInputRouter::BucketSize(int bucket) const {
  std::lock_guard<std::recursive_mutex> guard(writeLock_);
  if (bucket < 0 || bucket >= 16) return 0;
  return CurrentTableLocked()->bucketSize[bucket];
}

uint32_t CMidiInputRouter::MinHeadLength() const {
  std::lock_guard<std::recursive_mutex> guard(writeLock_);
  return CurrentTableLocked()->minHeadLength;
}
