/*
 * Matches incoming messages against one template, decodes their value for the registered
 * listeners, and packs outgoing values into the same wire form. The listener list sits behind an
 * atomic pointer: writers change it under ListLock, while a routing pass walks it without a lock.
 * Until routed_ is set, lists may be edited in place; after that each change publishes a new block
 * and hands the old one to the router. The Offer functions end in NotifyListeners and use
 * lastSerial to refuse a message already taken. Send builds short messages with Compose and
 * system-exclusive ones with SendLongValue, and each path has its own memory for suppressing
 * repeats.
 */
#include "midi/midi_message.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "host/host_value.h"
#include "midi/midi_input_router.h"
#include "midi/midi_listener.h"
#include "midi/midi_owner.h"
#include "midi/refresh_listener.h"

// Immutable once a routing table has carried its template; a change then publishes a new list.
// Before that no pass can reach it, so a unit's set-up fills one list in place.
struct CMidiMessage::ListenerList {
  // One allocation holds the header followed by the pointer slots. The slots start uninitialised,
  // so the caller must fill the first count of them before publishing the list.
  static std::unique_ptr<ListenerList> Make(size_t count, size_t capacity) {
    static_assert(alignof(ListenerList) >= alignof(CMidiListener*), "the items follow the list");
    if (capacity < count) capacity = count;
    void* block = ::operator new(sizeof(ListenerList) + capacity * sizeof(CMidiListener*));
    return std::unique_ptr<ListenerList>(new (block) ListenerList(count, capacity));
  }
  // In a template's own block; never deleted.
  static ListenerList* MakeIn(void* block, size_t count, size_t capacity) {
    return new (block) ListenerList(count, capacity);
  }
  // Matches the raw allocation in Make, whose block is larger than sizeof(ListenerList). Without
  // this operator, a delete expression could pass the wrong size to the global one.
  static void operator delete(void* block) { ::operator delete(block); }

  CMidiListener** begin() { return reinterpret_cast<CMidiListener**>(this + 1); }
  CMidiListener** end() { return begin() + count; }
  CMidiListener* const* begin() const { return reinterpret_cast<CMidiListener* const*>(this + 1); }
  CMidiListener* const* end() const { return begin() + count; }
  size_t size() const { return count; }
  bool Full() const { return count == capacity; }

  // Changed only while no pass can reach the list.
  size_t count;
  const size_t capacity;

 private:
  ListenerList(size_t n, size_t c) : count(n), capacity(c) {}
};

namespace {

// Packs the status into the lowest byte, then the two data bytes. Channel 2, controller 7 and
// value 100 give 0x6407B2. The masks let callers pass a wider number and have its low seven bits
// sent.
constexpr DWORD Controller(DWORD channelBits, DWORD controller, DWORD value) {
  return 0xB0 | channelBits | ((controller & 0x7F) << 8) | ((value & 0x7F) << 16);
}

}  // namespace

// Without an owner there is no router lock to share, so the template makes its own mutex and takes
// sequence 0 instead of a place in the creation order.
CMidiMessage::CMidiMessage(CMidiOwner* owner)
    : owner_(owner), ownLock_(owner ? nullptr : new std::recursive_mutex), sequence_(owner ? owner->Refreshes().Order().Next() : 0) {}

std::recursive_mutex& CMidiMessage::ListLock() const { return owner_ ? owner_->Router().WriteLock() : *ownLock_; }

CMidiMessage::~CMidiMessage() {
  const ListenerList* left = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(ListLock());
    // Emptying the pointer first means that a pass loading it from now on finds no listeners.
    left = listeners_.exchange(nullptr, std::memory_order_acq_rel);
    if (left && owner_) {
      owner_->Router().Unregister(this);
      Discard(left, &owner_->Router());
      // Discard has dealt with the list, so clearing left keeps the delete below from freeing it a
      // second time. That delete serves templates without an owner.
      left = nullptr;
    }
  }
  // The list in the template's own block goes with it, once the passes below are over.
  if (left != InlineList()) delete left;
  // The wait comes after the guard is released, because a listener called by a running pass may
  // need the same lock before that pass can end.
  if (CMidiInputRouter* router = router_.load(std::memory_order_acquire)) router->WaitForPasses();
}

// The range chosen here is the scale SendNormalized multiplies by and the r that listeners get in
// Deliver. An unknown kind leaves the previous range in place.
HRESULT CMidiMessage::SetKind(MessageKind k) {
  kind = k;
  switch (k) {
    case MessageKind::ControlChange:
    case MessageKind::QualifiedControlChange:
    case MessageKind::SysEx7:
    case MessageKind::Note:
    case MessageKind::ChannelPressure:
      range = 127;
      return S_OK;
    case MessageKind::Inactive:
      range = 0;
      return S_OK;
    case MessageKind::ControlChange14:
    case MessageKind::ControlChange14LsbFirst:
    case MessageKind::Nrpn:
    case MessageKind::Rpn:
    case MessageKind::SysEx14:
    case MessageKind::SysEx14LsbFirst:
    case MessageKind::PitchBend:
      // Two seven-bit halves at their maximum: 127 * 128 + 127 = 16383.
      range = 16383;
      return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT CMidiMessage::SetSysexHead(const BYTE* bytes, DWORD length) { return sysexHead_.Assign(bytes, length); }
HRESULT CMidiMessage::SetSysexTail(const BYTE* bytes, DWORD length) { return sysexTail_.Assign(bytes, length); }

HRESULT CMidiMessage::AddListener(CMidiListener* listener) {
  if (!listener) return E_POINTER;
  try {
    CMidiInputRouter* router = owner_ ? &owner_->Router() : nullptr;
    std::lock_guard<std::recursive_mutex> guard(ListLock());
    const ListenerList* old = listeners_.load(std::memory_order_acquire);
    // A second add of the same listener succeeds without effect, so a listener is in the list at
    // most once and gets each message once.
    if (old && std::find(old->begin(), old->end(), listener) != old->end()) return S_OK;
    const auto inCreationOrder = [](const CMidiListener* a, const CMidiListener* b) {
      return a->Sequence() < b->Sequence();
    };
    // No pass can see the list yet, so a free slot is enough to insert without a new block.
    if (old && router && !routed_ && !old->Full()) {
      ListenerList* list = const_cast<ListenerList*>(old);
      CMidiListener** const at = std::upper_bound(list->begin(), list->end(), listener, inCreationOrder);
      // Shifts the tail from its end so that overlapping items aren't overwritten. With sequences
      // 3 and 9 in the list and 5 arriving, 9 moves up one slot and 5 takes its place.
      std::copy_backward(at, list->end(), list->end() + 1);
      *at = listener;
      ++list->count;
      return S_OK;
    }
    const size_t count = old ? old->size() + 1 : 1;
    // Most templates have one or two listeners: those are kept in the template itself, until a
    // pass may have seen them. Room to grow while only the set-up can see the list.
    const bool unseen = router && !routed_;
    // During set-up the first two listeners use the inline block; the third moves the list to a
    // heap block with room for six. Once routed, or without a router, a block fits its count
    // exactly. The test against InlineList() keeps a new list from being built over the one it is
    // copied from. If Make throws, nothing has been stored and the old list stays current.
    ListenerList* fresh = unseen && count <= kInlineListeners && old != InlineList()
                              ? ListenerList::MakeIn(inlineList_, count, kInlineListeners)
                              : ListenerList::Make(count, unseen ? std::max<size_t>(4, 2 * count) : count).release();
    CMidiListener* const* const from = old ? old->begin() : nullptr;
    CMidiListener* const* const to = old ? old->end() : nullptr;
    // Finds the split point by sequence; the copies below put the earlier listeners before the new
    // one and the later ones after it. With no old list, the range is empty and the new listener
    // stands alone.
    CMidiListener* const* const at = std::upper_bound(from, to, listener, inCreationOrder);
    CMidiListener** into = std::copy(from, at, fresh->begin());
    *into++ = listener;
    std::copy(at, to, into);
    // A pass still walking the old list finishes on it; the router frees it afterwards.
    listeners_.store(fresh, std::memory_order_seq_cst);
    Discard(old, router);
    // Registered last, so a pass that finds the template through the router also finds its list.
    if (!old && router) router->Register(this);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CMidiMessage::RemoveListener(CMidiListener* listener) {
  if (!listener) return E_POINTER;
  try {
    CMidiInputRouter* router = owner_ ? &owner_->Router() : nullptr;
    std::lock_guard<std::recursive_mutex> guard(ListLock());
    const ListenerList* old = listeners_.load(std::memory_order_acquire);
    if (!old) return S_FALSE;
    CMidiListener* const* const found = std::find(old->begin(), old->end(), listener);
    if (found == old->end()) return S_FALSE;
    const bool last = old->size() == 1;
    // Before routing, the list shrinks in place and needs no allocation. Removing the last
    // listener clears the pointer before the block is let go.
    if (router && !routed_) {
      if (last) {
        listeners_.store(nullptr, std::memory_order_seq_cst);
        Discard(old, router);
        router->Unregister(this);
      } else {
        ListenerList* list = const_cast<ListenerList*>(old);
        CMidiListener** const at = list->begin() + (found - old->begin());
        std::copy(at + 1, list->end(), at);
        --list->count;
      }
      return S_OK;
    }
    // Stays null when the last listener leaves, so a null pointer is published rather than an
    // empty list.
    std::unique_ptr<ListenerList> fresh;
    if (!last) {
      fresh = ListenerList::Make(old->size() - 1, old->size() - 1);
      // The inner copy writes the listeners before the removed one and returns the position where
      // the outer copy continues with those after it.
      std::copy(found + 1, old->end(), std::copy(old->begin(), found, fresh->begin()));
    }
    // A pass on another thread that loaded the old list before this store can still deliver to the
    // removed listener.
    listeners_.store(fresh.release(), std::memory_order_seq_cst);
    Discard(old, router);
    if (router && last) router->Unregister(this);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Gives the address of the inline block whether or not a list was ever built there. Compare it
// with a list pointer; don't read through it.
const CMidiMessage::ListenerList* CMidiMessage::InlineList() const {
  static_assert(sizeof(ListenerList) + kInlineListeners * sizeof(CMidiListener*) <= sizeof(inlineList_),
                "the first list fits in the template");
  static_assert(std::is_trivially_destructible_v<ListenerList>, "a list in the template is never destroyed");
  return reinterpret_cast<const ListenerList*>(inlineList_);
}

// Call this only after listeners_ has stopped pointing at the list, or a new pass could pick up a
// block that is being retired or deleted.
void CMidiMessage::Discard(const ListenerList* list, CMidiInputRouter* router) {
  // The template's own block is reused only while no pass can have seen it.
  if (!list || list == InlineList()) return;
  if (router && routed_) {
    router->Retire(list);
  } else {
    delete list;
  }
}

bool CMidiMessage::HasListener(const CMidiListener* listener) const {
  // The lock keeps a set-up edit from shifting items, or a writer from replacing and freeing the
  // list, during the search.
  std::lock_guard<std::recursive_mutex> guard(ListLock());
  const ListenerList* list = listeners_.load(std::memory_order_acquire);
  return list && std::find(list->begin(), list->end(), listener) != list->end();
}

size_t CMidiMessage::ListenerCount() const {
  std::lock_guard<std::recursive_mutex> guard(ListLock());
  const ListenerList* list = listeners_.load(std::memory_order_acquire);
  return list ? list->size() : 0;
}

// Takes no lock and adds no reference. The caller has to be within a pass the router knows of,
// since that is what delays the freeing of a replaced list.
const CMidiMessage::ListenerList* CMidiMessage::AcquireListeners() const {
  return listeners_.load(std::memory_order_seq_cst);
}

int CMidiMessage::PartCount() const {
  switch (kind) {
    case MessageKind::ControlChange:
    case MessageKind::PitchBend:
    case MessageKind::Note:
    case MessageKind::ChannelPressure:
      return 1;
    case MessageKind::QualifiedControlChange:
    case MessageKind::ControlChange14:
    case MessageKind::ControlChange14LsbFirst:
      return 2;
    case MessageKind::Nrpn:
    case MessageKind::Rpn:
      // Two messages select the parameter and two carry its data.
      return 4;
    default:
      return 0;
  }
}

DWORD CMidiMessage::Compose(int32_t v, int part) const {
  const DWORD c = channel & 0x0F;
  const DWORD low = static_cast<DWORD>(v) & 0x7F;
  // The value is split into seven-bit halves: 1000 gives high 7 and low 104, as 7 * 128 + 104 =
  // 1000.
  const DWORD high = (static_cast<DWORD>(v) >> 7) & 0x7F;
  if (part < 0 || part >= PartCount()) return c;
  switch (kind) {
    case MessageKind::ControlChange:
      return Controller(c, number, low);
    case MessageKind::QualifiedControlChange:
      return part == 0 ? Controller(c, prefixNumber, prefixValue) : Controller(c, number, low);
    case MessageKind::ControlChange14:
      return part == 0 ? Controller(c, number, high) : Controller(c, number2, low);
    case MessageKind::ControlChange14LsbFirst:
      // number is the controller that goes out first and number2 the second in both orders; what
      // changes is which half each one carries. OfferShort relies on the same convention.
      return part == 0 ? Controller(c, number, low) : Controller(c, number2, high);
    case MessageKind::Nrpn:
    case MessageKind::Rpn: {
      const bool nrpn = kind == MessageKind::Nrpn;
      const DWORD parameter = nrpn ? nrpnNumber : rpnNumber;
      switch (part) {
        case 0:
          // The parameter number goes out low half first: 300 puts 44 in controller 98 or 100 and
          // 2 in 99 or 101. Controller masks the value, so the whole number can be passed here.
          return Controller(c, nrpn ? 98 : 100, parameter);
        case 1:
          return Controller(c, nrpn ? 99 : 101, parameter >> 7);
        case 2:
          return Controller(c, 6, high);
        default:
          return Controller(c, 38, low);
      }
    }
    case MessageKind::PitchBend:
      // Pitch bend carries its low half in the first data byte. The centre, 8192, has low 0 and
      // high 64, which gives 0x4000E0 on channel 0.
      return 0xE0 | c | (low << 8) | (high << 16);
    case MessageKind::Note:
      // The status is note-on for every value; in MIDI, a note-on with velocity 0 counts as a
      // note-off.
      return 0x90 | c | ((note & 0x7Fu) << 8) | (low << 16);
    case MessageKind::ChannelPressure:
      return 0xD0 | c | (low << 8);
    default:
      return c;
  }
}

HRESULT CMidiMessage::Send(int32_t v) {
  // System-exclusive kinds leave here, before the integer comparison below, because SendLongValue
  // compares whole messages instead.
  switch (kind) {
    case MessageKind::SysEx7: {
      const BYTE data = static_cast<BYTE>(v & 0x7F);
      return SendLongValue(&data, 1);
    }
    case MessageKind::SysEx14: {
      const BYTE data[2] = {static_cast<BYTE>((v >> 7) & 0x7F), static_cast<BYTE>(v & 0x7F)};
      return SendLongValue(data, 2);
    }
    case MessageKind::SysEx14LsbFirst: {
      const BYTE data[2] = {static_cast<BYTE>(v & 0x7F), static_cast<BYTE>((v >> 7) & 0x7F)};
      return SendLongValue(data, 2);
    }
    default:
      break;
  }
  const int parts = PartCount();
  if (parts == 0) return S_FALSE;
  if (suppressRepeats && lastSentValue_.load(std::memory_order_relaxed) == v) return S_FALSE;
  // Recorded before sending and whatever the outcome, so with suppressRepeats on, an unchanged
  // value goes out again only after InvalidateSendCache. It is also kept up to date while
  // suppression is off.
  lastSentValue_.store(v, std::memory_order_relaxed);
  if (!owner_) return E_FAIL;
  HRESULT result = S_OK;
  // The order of the parts matters: a receiver needs the prefix or the parameter number before the
  // data that belongs to it.
  for (int part = 0; part < parts; ++part) result = owner_->SendShort(Compose(v, part));
  return result;
}

HRESULT CMidiMessage::SendNormalized(float x) {
  const double unit = ClampHostValue(x);
  // Rounds halves up in the same way as CMidiListener::SetFromHost, so both reach the same step: x
  // = 0.5 with range 127 gives 64.
  return Send(static_cast<int32_t>(std::trunc(range * unit + 0.5)));
}

void CMidiMessage::InvalidateSendCache() {
  lastSentValue_.store(-1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(sendCacheLock_);
  // No message has a length of -1, so the next long one can't count as a repeat.
  lastLongLength_ = -1;
}

HRESULT CMidiMessage::SendLongValue(const BYTE* data, DWORD count) {
  const size_t head = sysexHead_.size();
  const size_t tail = sysexTail_.size();
  const size_t total = head + count + tail;
  // Messages of up to 32 bytes are built on the stack. Longer ones use a non-throwing allocation,
  // so that running out of memory comes back as an HRESULT.
  BYTE local[kInlineLong];
  std::unique_ptr<BYTE[]> spill;
  BYTE* message = local;
  if (total > kInlineLong) {
    spill.reset(new (std::nothrow) BYTE[total]);
    if (!spill) return E_OUTOFMEMORY;
    message = spill.get();
  }
  if (head) std::memcpy(message, sysexHead_.data(), head);
  std::memcpy(message + head, data, count);
  if (tail) std::memcpy(message + head + count, sysexTail_.data(), tail);

  if (suppressRepeats) {
    std::lock_guard<std::mutex> guard(sendCacheLock_);
    // The storage depends on the length alone, so two messages of equal length are always compared
    // in the same place.
    BYTE* cached = total <= kInlineLong ? lastLongInline_ : lastLongHeap_.data();
    // The length is tested first, so memcmp runs only when the cache holds exactly total bytes.
    if (lastLongLength_ == static_cast<int32_t>(total) && std::memcmp(cached, message, total) == 0) return S_FALSE;
    // Marks the cache as empty while it is rewritten. If the heap copy can't grow, it stays empty
    // and the message is still sent, just not remembered.
    lastLongLength_ = -1;
    if (total > kInlineLong) {
      try {
        lastLongHeap_.resize(total);
      } catch (const std::bad_alloc&) {
        lastLongHeap_.clear();
      }
    }
    if (total <= kInlineLong || lastLongHeap_.size() == total) {
      std::memcpy(total <= kInlineLong ? lastLongInline_ : lastLongHeap_.data(), message, total);
      lastLongLength_ = static_cast<int32_t>(total);
    }
  }
  if (!owner_) return E_FAIL;
  return owner_->SendLong(static_cast<DWORD>(total), message);
}

void CMidiMessage::OfferShort(int32_t serial, DWORD m, DWORD previousController) {
  // A template offered the same message twice handles it once. The serial is recorded on
  // acceptance, so a refused message leaves it unchanged.
  if (serial == lastSerial) return;
  const DWORD c = m & 0x0F;
  const DWORD s = m & 0xF0;
  const DWORD d1 = (m >> 8) & 0x7F;
  const DWORD d2 = (m >> 16) & 0x7F;
  if (channel != c) return;
  bool accepted = false;
  switch (kind) {
    case MessageKind::ControlChange:
      if (s == 0xB0 && d1 == number) {
        value = static_cast<int32_t>(d2);
        accepted = true;
      }
      break;
    case MessageKind::QualifiedControlChange:
      // Compares the whole packed message, so the prefix controller must have come just before, on
      // the same channel and with the exact prefix value.
      if (s == 0xB0 && d1 == number && previousController == Controller(c, prefixNumber, prefixValue)) {
        value = static_cast<int32_t>(d2);
        accepted = true;
      }
      break;
    case MessageKind::ControlChange14:
    case MessageKind::ControlChange14LsbFirst: {
      if (s != 0xB0) return;
      const bool msbFirst = kind == MessageKind::ControlChange14;
      if (d1 == number) {
        // The first half replaces value and notifies nobody; value is incomplete until the second
        // half is merged in. Most significant first, 7 and then 104 give 896 | 104 = 1000.
        value = static_cast<int32_t>(msbFirst ? d2 << 7 : d2);
      } else if (d1 == number2) {
        value |= static_cast<int32_t>(msbFirst ? d2 : d2 << 7);
        // The mask drops the previous message's data value, leaving status, channel and controller
        // number. The pair is accepted only if its first half came just before.
        accepted = (previousController & 0xFFFF) == (0xB0 | c | ((number & 0x7Fu) << 8));
      }
      break;
    }
    case MessageKind::PitchBend:
      if (s == 0xE0) {
        value = static_cast<int32_t>(d2 * 128 + d1);
        accepted = true;
      }
      break;
    case MessageKind::Note:
      if (s == 0x90 && d1 == note) {
        value = static_cast<int32_t>(d2);
        accepted = true;
      } else if (s == 0x80 && d1 == note) {
        // A note-off reads as 0, the same as a note-on with velocity 0.
        value = 0;
        accepted = true;
      }
      break;
    case MessageKind::ChannelPressure:
      if (s == 0xD0) {
        value = static_cast<int32_t>(d1);
        accepted = true;
      }
      break;
    default:
      break;
  }
  // The filter runs on the decoded number. A refused message has already changed value, but it
  // leaves lastSerial alone and reaches no listener.
  if (accepted && matchValueEnabled && value != matchValue) accepted = false;
  if (!accepted) return;
  // Set before the listeners run, so the same serial offered again from within a listener is
  // refused.
  lastSerial = serial;
  NotifyListeners();
}

void CMidiMessage::OfferLong(int32_t serial, DWORD length, const BYTE* bytes) {
  if (serial == lastSerial || !bytes) return;
  size_t n;
  switch (kind) {
    case MessageKind::SysEx7:
      n = 1;
      break;
    case MessageKind::SysEx14:
    case MessageKind::SysEx14LsbFirst:
      n = 2;
      break;
    default:
      return;
  }
  const size_t head = sysexHead_.size();
  const size_t tail = sysexTail_.size();
  // Requiring the exact length keeps the comparisons and reads below inside the buffer. A head of
  // 5, two data bytes and a tail of 1 match only 8 bytes.
  if (length != head + n + tail) return;
  if (head && std::memcmp(bytes, sysexHead_.data(), head) != 0) return;
  if (tail && std::memcmp(bytes + head + n, sysexTail_.data(), tail) != 0) return;
  const int32_t b0 = bytes[head];
  const int32_t b1 = n == 2 ? bytes[head + 1] : 0;
  if (kind == MessageKind::SysEx7) {
    value = b0;
  } else if (kind == MessageKind::SysEx14) {
    // Data bytes 7 and 104 give 7 * 128 + 104 = 1000; the least-significant-first kind reads the
    // same value from 104 and 7.
    value = b0 * 128 + b1;
  } else {
    value = b0 + b1 * 128;
  }
  lastSerial = serial;
  NotifyListeners();
}

void CMidiMessage::OfferParameter(int32_t serial, int32_t type, int32_t parameter, int32_t, int32_t data) {
  if (serial == lastSerial) return;
  // The number and data arrive already assembled, so unlike the 14-bit controllers no half is kept
  // between calls.
  const bool matches = (type == 1 && kind == MessageKind::Nrpn && parameter == nrpnNumber) ||
                       (type == 2 && kind == MessageKind::Rpn && parameter == rpnNumber);
  if (!matches) return;
  lastSerial = serial;
  value = data;
  NotifyListeners();
}

void CMidiMessage::NotifyListeners() {
  // Loaded once, so on a routed template a listener that adds or removes listeners during Deliver
  // doesn't disturb this walk; the change shows from the next message.
  const ListenerList* list = AcquireListeners();
  if (!list) return;
  // The results are ignored, so a listener that fails or declines doesn't keep the value from
  // those after it.
  for (CMidiListener* listener : *list) listener->Deliver(this, value, range);
}
