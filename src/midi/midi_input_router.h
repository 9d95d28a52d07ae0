// Offers each incoming message to the templates that may match it, through a small hash table
// keyed by an 8-bit XOR of the identifying bytes; its parser assembles RPN/NRPN data.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "midi/after_pass.h"
#include "midi/parameter_number_parser.h"
#include "midi/retired_items.h"
#include "platform/com_types.h"
#include "platform/critical_section.h"

class CMidiMessage;

class CMidiInputRouter : public CParameterNumberParser {
 public:
  // Above this a long message from the host is not believed and is ignored.
  static constexpr DWORD kMaxLongMessage = 65536;
  static constexpr uint32_t kNoHead = 0x7FFFFFFF;

  CMidiInputRouter();
  ~CMidiInputRouter() override;
  CMidiInputRouter(const CMidiInputRouter&) = delete;
  CMidiInputRouter& operator=(const CMidiInputRouter&) = delete;

  // Any thread, also from inside a pass (the pass finishes on the table it started with).
  // 1 when added/removed, 0 when nothing changed or t is null.
  int Register(CMidiMessage* t);
  int Unregister(CMidiMessage* t);

  // A template changes its listener list under the router's write lock (never held while calling
  // a template or a listener) and hands the list it replaced to Retire, with the lock held: it is
  // freed once no pass of this router can still be walking it.
  std::recursive_mutex& WriteLock() const { return writeLock_; }
  template <typename T>
  void Retire(const T* replaced) {
    RetireLocked(CRetiredItems::Item::Of(replaced));
  }

  // The host's MidiInShortMsg / MidiInLongMsg, on the unit's MIDI input thread. A long message
  // with null bytes or a length above kMaxLongMessage is ignored (the serial still advances).
  void OnShortMessage(DWORD message);
  void OnLongMessage(DWORD length, const BYTE* bytes);
  void OnParameterData(int32_t type, int32_t number, int32_t channel, int32_t data) override;

  // Returns once no pass of another thread can still hold a template or list retired before
  // the call. Returns at once on a thread that is inside a pass of this router.
  void WaitForPasses();

  // Inside a batch (see RoutingBatch) registrations publish no table of their own: the batch's
  // end, or a pass that begins before it, publishes one for all of them.
  void BeginBatch();
  void EndBatch();

  // Runs after every pass of this router, still on the input thread and inside the pass's input
  // lock; null runs nothing. Set when the unit is built.
  void SetAfterPass(CAfterPass* after) { afterPass_.store(after, std::memory_order_release); }

  static uint8_t PlainKey(DWORD message);
  static uint8_t ValueKey(DWORD message);
  static uint8_t ParameterKey(int32_t channel, int32_t number);
  static uint8_t HeadKey(const BYTE* bytes, size_t length);

  // For tests and diagnostics.
  uint32_t Serial() const { return serial_.load(std::memory_order_relaxed); }
  size_t RegisteredCount() const;
  uint16_t BucketMask() const;
  uint16_t UpperMask(int bucket) const;
  size_t BucketSize(int bucket) const;
  uint32_t MinHeadLength() const;

 private:
  struct Table;
  struct PassScope;

  // With writeLock_ held.
  void Rebuild();
  void RebuildUnlessBatched();
  // A pass's table, made current first when registrations changed inside a batch.
  const Table* AcquireTable();
  // The current table for the diagnostics, with writeLock_ held.
  const Table* CurrentTableLocked() const;
  // Frees what was retired while no pass runs; called with writeLock_ held.
  void ReclaimLocked();
  // Takes ownership: freed once no pass of this router can still see it.
  void RetireLocked(CRetiredItems::Item item);
  void EndPass();
  void RunAfterPass();
  bool InPassOnThisThread() const;
  void OfferPass(uint8_t key, DWORD message, bool matchValuePass);
  // Only under inputLock_, so a plain increment; atomic only for readers on other threads.
  void AdvanceSerial() { serial_.store(serial_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

  // Serialises the passes of this router: guards the parser, serial_'s increments, lastController_
  // and the templates' offer state. Re-entrant, so a listener may feed the same unit.
  CriticalSection inputLock_;
  // Guards registered_, retired_ and every registered template's listener list updates.
  // Never held while calling a template or a listener.
  mutable std::recursive_mutex writeLock_;
  std::vector<CMidiMessage*> registered_;
  // Where t is in registered_ (in sequence order), else where it would go. With writeLock_ held.
  std::vector<CMidiMessage*>::iterator FindRegistered(const CMidiMessage* t);
  CRetiredItems retired_;
  std::atomic<const Table*> table_{nullptr};
  // Open batches; under writeLock_.
  uint32_t batchDepth_ = 0;
  // Registrations changed since table_ was built (only inside a batch).
  std::atomic<bool> stale_{false};
  // Passes in progress on the thread holding inputLock_; only touched under it.
  uint32_t passDepth_ = 0;
  std::atomic<uint32_t> serial_{0};
  std::atomic<CAfterPass*> afterPass_{nullptr};
  // The previous controller message of each channel, for 14-bit pairs and qualifiers.
  DWORD lastController_[16] = {};
};

// Unit set-up and teardown register and unregister hundreds of templates: one routing table for
// all of them instead of one for each.
class RoutingBatch {
 public:
  explicit RoutingBatch(CMidiInputRouter& router) : router_(router) { router_.BeginBatch(); }
  ~RoutingBatch() { router_.EndBatch(); }
  RoutingBatch(const RoutingBatch&) = delete;
  RoutingBatch& operator=(const RoutingBatch&) = delete;

 private:
  CMidiInputRouter& router_;
};
