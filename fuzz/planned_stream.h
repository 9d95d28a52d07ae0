// A project stream that moves fewer bytes than asked on the calls a plan names, and says nothing
// of it (S_OK) or only S_FALSE, as a network share or a careless host stream may. Everything
// else goes to the stream it wraps; a settings fuzzer input and the seed tool share the plan's
// encoding.
#pragma once

#include <cstdint>

#include "sim/sim_stream.h"
#include "sim/stream_wrapper.h"
#include "tests/support/fuzz_input.h"

struct TransferPlan {
  enum Mode : uint8_t { kReads = 1, kWrites = 2, kEveryLaterCall = 4, kSayFalse = 8 };
  uint8_t mode = 0;
  // The first short call of each kind, numbered from 0, and the bytes it moves (modulo those asked).
  uint8_t readCall = 0;
  uint8_t readRoom = 0;
  uint8_t writeCall = 0;
  uint8_t writeRoom = 0;
  // Where the stream ends for a read or write (modulo its length + 1), and where a second save
  // is cut.
  uint32_t limit = 0;
  uint32_t saveCut = 0;

  static constexpr size_t kBytes = 13;
  static TransferPlan Read(FuzzInput& in) {
    TransferPlan plan;
    plan.mode = in.Byte();
    plan.readCall = in.Byte();
    plan.readRoom = in.Byte();
    plan.writeCall = in.Byte();
    plan.writeRoom = in.Byte();
    plan.limit = in.U32();
    plan.saveCut = in.U32();
    return plan;
  }
  void Write(uint8_t* out) const {
    const uint8_t head[] = {mode, readCall, readRoom, writeCall, writeRoom};
    for (size_t i = 0; i < sizeof head; ++i) out[i] = head[i];
    for (int i = 0; i < 4; ++i) out[5 + i] = static_cast<uint8_t>(limit >> (8 * i));
    for (int i = 0; i < 4; ++i) out[9 + i] = static_cast<uint8_t>(saveCut >> (8 * i));
  }
};

class PlannedStream final : public StreamWrapper {
 public:
  PlannedStream(SimStream& inner, const TransferPlan& plan) : StreamWrapper(inner), plan_(plan) {}

  // Whether some call moved fewer bytes than it was asked for.
  bool CameShort() const { return cameShort_; }
  long References() const { return references_; }

  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) override {
    const bool cut = Cuts(TransferPlan::kReads, reads_++, plan_.readCall);
    ULONG moved = 0;
    const HRESULT hr = inner_.Read(data, cut && count ? plan_.readRoom % count : count, &moved);
    return Answer(hr, cut, count, moved, read);
  }
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override {
    const bool cut = Cuts(TransferPlan::kWrites, writes_++, plan_.writeCall);
    ULONG moved = 0;
    const HRESULT hr = inner_.Write(data, cut && count ? plan_.writeRoom % count : count, &moved);
    return Answer(hr, cut, count, moved, written);
  }

 private:
  bool Cuts(uint8_t kind, uint32_t call, uint8_t first) const {
    if (!(plan_.mode & kind)) return false;
    return call == first || (plan_.mode & TransferPlan::kEveryLaterCall && call > first);
  }
  HRESULT Answer(HRESULT hr, bool cut, ULONG count, ULONG moved, ULONG* reported) {
    if (reported) *reported = moved;
    if (moved < count) cameShort_ = true;
    if (!cut || FAILED(hr)) return hr;
    return plan_.mode & TransferPlan::kSayFalse ? S_FALSE : S_OK;
  }

  const TransferPlan plan_;
  uint32_t reads_ = 0;
  uint32_t writes_ = 0;
  bool cameShort_ = false;
  long references_ = 0;
};
