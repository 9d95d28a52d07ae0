// One MIDI message template: matches and decodes incoming messages for its listeners and
// composes outgoing ones, suppressing repeats.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "midi/sysex_bytes.h"
#include "platform/com_types.h"

class CMidiListener;
class CMidiOwner;
class CMidiInputRouter;

enum class MessageKind : int32_t {
  ControlChange = 0,
  QualifiedControlChange = 1,
  ControlChange14 = 2,
  ControlChange14LsbFirst = 3,
  Nrpn = 4,
  Rpn = 5,
  SysEx7 = 6,
  SysEx14 = 7,
  SysEx14LsbFirst = 8,
  Inactive = 9,
  PitchBend = 10,
  Note = 11,
  ChannelPressure = 12,
};

class CMidiMessage {
 public:
  // owner (and its router) must outlive the template. A null owner gives a template that is
  // never routed and whose Send answers E_FAIL.
  explicit CMidiMessage(CMidiOwner* owner);
  // Owners remove their listeners first; a template destroyed with listeners left unregisters
  // itself. Either way it waits for a routing pass of another thread that may still hold it.
  virtual ~CMidiMessage();
  CMidiMessage(const CMidiMessage&) = delete;
  CMidiMessage& operator=(const CMidiMessage&) = delete;

  // Stores k whatever it is; above 12 the template is inert and E_INVALIDARG is returned.
  // Otherwise sets range (127, 16383, or 0 for Inactive).
  HRESULT SetKind(MessageKind k);
  // Null bytes: E_POINTER, nothing changed. Length 0: empty, S_FALSE. E_OUTOFMEMORY leaves it empty.
  HRESULT SetSysexHead(const BYTE* bytes, DWORD length);
  HRESULT SetSysexTail(const BYTE* bytes, DWORD length);
  const CSysexBytes& SysexHead() const { return sysexHead_; }
  const CSysexBytes& SysexTail() const { return sysexTail_; }

  // Any thread. Null: E_POINTER. The first listener registers the template with its owner's
  // router, the last one to leave unregisters it. Removing an absent listener: S_FALSE.
  HRESULT AddListener(CMidiListener* listener);
  HRESULT RemoveListener(CMidiListener* listener);
  bool HasListener(const CMidiListener* listener) const;
  size_t ListenerCount() const;

  // Packed short message of part `part` (0-based) for value v; parts beyond PartCount give
  // only the channel bits.
  DWORD Compose(int32_t v, int part) const;
  // 1, 2 or 4 short messages of the kind; 0 for system-exclusive and inert kinds.
  int PartCount() const;

  // Sends v through the owner: the owner's result (E_FAIL while not connected); S_FALSE when
  // suppressed as a repeat or when the kind sends nothing. Any thread.
  HRESULT Send(int32_t v);
  // x is clamped to 0..1 (NaN gives 0), then trunc(range * x + 0.5) is sent.
  HRESULT SendNormalized(float x);
  // The next Send goes out even if the value or bytes are unchanged.
  void InvalidateSendCache();

  // Called only by the input router, on the unit's MIDI input thread. `previousController` is
  // the channel's controller message received just before this one (0 when none).
  void OfferShort(int32_t serial, DWORD message, DWORD previousController);
  void OfferLong(int32_t serial, DWORD length, const BYTE* bytes);
  // type 1 NRPN, 2 RPN; number and data 14-bit.
  void OfferParameter(int32_t serial, int32_t type, int32_t number, int32_t channel, int32_t data);
  // Delivers value to every listener in creation order.
  void NotifyListeners();

  MessageKind Kind() const { return kind; }
  int32_t Value() const { return value; }
  CMidiOwner* Owner() const { return owner_; }
  uint64_t Sequence() const { return sequence_; }

  // Set-up data, written before the first listener arrives.
  MessageKind kind = MessageKind::ControlChange;
  uint16_t number = 0;
  uint16_t number2 = 0;
  uint16_t prefixValue = 0;
  uint16_t prefixNumber = 0;
  uint16_t nrpnNumber = 0;
  uint16_t rpnNumber = 0;
  uint16_t note = 0;
  // MIDI channel as the wire carries it, 0..15 (SurfaceProtocol::MidiChannel::Wire); any other
  // value never matches.
  uint16_t channel = 0;
  // Full-scale value: 127, 16383 or 0.
  int32_t range = 127;
  bool suppressRepeats = true;
  bool matchValueEnabled = false;
  int32_t matchValue = 0;

  // Offer state, touched only by the router's passes.
  int32_t value = 0;
  int32_t lastSerial = -1;

 private:
  struct ListenerList;
  friend class CMidiInputRouter;

  HRESULT SendLongValue(const BYTE* data, DWORD count);
  const ListenerList* AcquireListeners() const;
  const ListenerList* InlineList() const;
  // Lets go of a list that is no longer current; with ListLock() held.
  void Discard(const ListenerList* list, CMidiInputRouter* router);

  // The lock of the listener list: the router's write lock, or one of the template's own while
  // it has no owner.
  std::recursive_mutex& ListLock() const;

  CMidiOwner* owner_;
  const std::unique_ptr<std::recursive_mutex> ownLock_;
  const uint64_t sequence_;
  CSysexBytes sysexHead_;
  CSysexBytes sysexTail_;
  // Copy-on-write once routed_; old lists are reclaimed by the router once no pass can hold them.
  std::atomic<const ListenerList*> listeners_{nullptr};
  // Set once a routing table carried this template, under its router's write lock: from then on
  // a pass may be walking the listener list.
  bool routed_ = false;
  static constexpr size_t kInlineListeners = 2;
  // Holds the list while it is short and unrouted; once routed, it is left as it is, never freed.
  alignas(void*) unsigned char inlineList_[(2 + kInlineListeners) * sizeof(void*)];
  // The router this template was last registered with (waited for at destruction).
  std::atomic<CMidiInputRouter*> router_{nullptr};

  std::atomic<int32_t> lastSentValue_{-1};
  // Guards lastLong_ and lastLongLength_ (leaf: never held while sending).
  mutable std::mutex sendCacheLock_;
  static constexpr DWORD kInlineLong = 32;
  BYTE lastLongInline_[kInlineLong] = {};
  std::vector<BYTE> lastLongHeap_;
  int32_t lastLongLength_ = -1;
};
