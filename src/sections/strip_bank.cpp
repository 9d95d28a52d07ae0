#include "sections/strip_bank.h"

#include <new>

#include "params/control_owner.h"
#include "params/channel_strip.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "platform/hresult.h"

namespace {

constexpr int kMaxStrips = 8;

int LimitCount(int count) {
  if (count < 0) return 0;
  return count > kMaxStrips ? kMaxStrips : count;
}

}  // namespace

CStripBank::CStripBank(int count, int32_t unitOffset, CControlOwner* owner)
    : CStateObserver(owner->States()), count_(LimitCount(count)), unitOffset_(unitOffset), owner_(owner), strips_(static_cast<size_t>(count_)) {}

CStripBank::~CStripBank() {
  // No rebinding may reach the strips once they start to go.
  UnsubscribeAll();
  for (auto it = strips_.rbegin(); it != strips_.rend(); ++it) it->reset();
}

HRESULT CStripBank::SetUp(uint32_t mask) {
  for (int i = built_.load(std::memory_order_relaxed); i < count_; ++i) {
    std::unique_ptr<CChannelStrip> strip;
    try {
      strip = std::make_unique<CChannelStrip>(i, static_cast<DWORD>(UnitOffset() + i), *owner_);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const HRESULT result = strip->SetUp();
    if (FAILED(result)) return result;
    strips_[static_cast<size_t>(i)] = std::move(strip);
    built_.store(i + 1, std::memory_order_release);
  }
  if (subscribed_) {
    // Set up again: the strips and this bank replay their first set-up, in its order.
    for (int i = 0; i < count_; ++i)
      if (CChannelStrip* strip = Strip(i)) KX_RETURN_IF_FAILED(strip->SetUp());
    UnsubscribeAll();
  }
  subscriptionMask_ = mask;
  {
    // Each subscription delivers its state, and each delivery would place every strip from the
    // same states again: the strips are placed once, when all three are in.
    LockGuard change(States().ChangeLock());
    subscribing_ = true;
    Subscribe(STATE_STRIP_KIND);
    if (mask & 1) {
      Subscribe(STATE_TRACK_BANK);
      Subscribe(STATE_BUS_BANK);
    }
    subscribing_ = false;
    subscribed_ = true;
    PlaceStrips();
  }
  return S_OK;
}

int32_t CStripBank::OnStateChanged(int32_t, int32_t) { return subscribing_ ? S_OK : PlaceStrips(); }

int32_t CStripBank::PlaceStrips() {
  DWORD kind = StripKind::kTrack;
  int32_t bank = 0;
  switch (States().GetStateValue(STATE_STRIP_KIND)) {
    case kShowsTracks:
      bank = States().GetStateValue(STATE_TRACK_BANK);
      break;
    case kShowsBuses:
      kind = StripKind::kBus;
      bank = States().GetStateValue(STATE_BUS_BANK);
      break;
    default:
      return S_FALSE;
  }
  const int built = Count();
  const int64_t first = int64_t{bank} + UnitOffset();
  for (int i = 0; i < built; ++i) {
    // Host indexes are 32-bit: a sum beyond them wraps as the host would see it.
    const DWORD index = static_cast<DWORD>(first + i);
    if (FAILED(strips_[static_cast<size_t>(i)]->SetStrip(kind, index))) return E_UNEXPECTED;
  }
  return S_OK;
}

void CStripBank::AttachDisplay(CStripDisplay* display) {
  const int built = Count();
  for (int i = 0; i < built; ++i) strips_[static_cast<size_t>(i)]->AttachDisplay(display);
}

void CStripBank::SetUnitOffset(int32_t offset) { unitOffset_.store(offset, std::memory_order_release); }

void CStripBank::ResetOutput() {
  const int built = Count();
  for (int i = 0; i < built; ++i) strips_[static_cast<size_t>(i)]->ResetOutput();
}

CChannelStrip* CStripBank::Strip(int i) {
  if (i < 0 || i >= Count()) return nullptr;
  return strips_[static_cast<size_t>(i)].get();
}
