#include "server/trace_saver.h"

#include <chrono>
#include <string>
#include <vector>

#include "host/flight_recorder.h"
#include "host/trace_text.h"
#include "platform/module_lock.h"
#include "platform/monotonic_clock.h"
#include "platform/new_file.h"

namespace {

constexpr int kNoticeSaved = 1;
constexpr int kNoticeFailed = 2;
constexpr int kAttempts = 100;

}  // namespace

CTraceSaver::CTraceSaver(CFlightRecorder& recorder, MonotonicClock& clock, std::string folder,
                         uint32_t wireBytesPerSecond)
    : recorder_(recorder), clock_(clock), folder_(std::move(folder)), wireBytesPerSecond_(wireBytesPerSecond) {}

CTraceSaver::~CTraceSaver() {
  std::unique_lock<std::mutex> guard(lock_);
  stop_ = true;
  wake_.notify_all();
  if (!thread_.joinable()) return;
#if defined(_WIN32)
  // At module end Windows holds the loader lock, which a thread needs to end, and may need for
  // a call of its own: waiting for the thread could never return. A pending save holds the
  // module (DllCanUnloadNow), so a host that asks first finds the thread idle; it has left our
  // code once it says it has finished. A host that did not ask waits a little, no more.
  done_.wait_for(guard, std::chrono::seconds(2), [&] { return finished_; });
  thread_.detach();
#else
  guard.unlock();
  thread_.join();
#endif
}

void CTraceSaver::Start() {
  if (!CanSave()) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (started_ || stop_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void CTraceSaver::RequestSave(bool onDemand) {
  if (!CanSave()) return;
  const uint64_t end = recorder_.Recorded();
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!started_) return;
    if (end > pendingEnd_) pendingEnd_ = end;
    pendingDemand_ = pendingDemand_ || onDemand;
    // The module stays loaded until what was asked for is written.
    if (written_ == requested_) ModuleAddRef();
    ++requested_;
  }
  wake_.notify_one();
}

void CTraceSaver::Flush() {
  std::unique_lock<std::mutex> guard(lock_);
  done_.wait(guard, [&] { return !started_ || written_ >= requested_; });
}

void CTraceSaver::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return stop_ || written_ < requested_; });
    if (written_ >= requested_) {  // stopping with nothing left to write
      finished_ = true;
      done_.notify_all();
      return;
    }
    const uint64_t target = requested_;
    const uint64_t end = pendingEnd_;
    const bool onDemand = pendingDemand_;
    pendingEnd_ = 0;
    pendingDemand_ = false;
    guard.unlock();
    Write(end, onDemand);
    guard.lock();
    written_ = target;
    if (written_ == requested_) ModuleRelease();
    done_.notify_all();
  }
}

void CTraceSaver::Write(uint64_t end, bool onDemand) {
  std::vector<TraceEvent> events = recorder_.Snapshot();
  while (!events.empty() && events.back().sequence >= end) events.pop_back();
  TraceHeader header;
  header.module = ModuleVersionText();
  header.build = ModuleBuildText();
  header.date = UtcNowText(false);
  header.level = recorder_.Level();
  header.oneAtATime = recorder_.EntersOneAtATime();
  header.entriesBeside = recorder_.EntriesBeside();
  header.wireBytesPerSecond = wireBytesPerSecond_;
  header.host = recorder_.LastHostCounts();
  header.reason = onDemand ? "demand" : "disconnect";
  header.recorded = end;
  const std::string text = FormatTrace(header, events);

  const std::string stamp = UtcNowText(true);
  NewFileResult result = NewFileResult::kExists;
  std::string name;
  for (int attempt = 0; attempt < kAttempts && result == NewFileResult::kExists; ++attempt) {
    name = "kx4410-trace-" + stamp + "-" + std::to_string(++fileCounter_) + ".txt";
    result = WriteNewFile(folder_, name, text);
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (result == NewFileResult::kWritten) {
    problem_.clear();
    lastFile_ = name;
    saved_.fetch_add(1, std::memory_order_acq_rel);
  } else {
    problem_ = std::string("Trace not saved: ") + NewFileResultText(result);
  }
  if (onDemand) notice_.store(result == NewFileResult::kWritten ? kNoticeSaved : kNoticeFailed, std::memory_order_release);
}

bool CTraceSaver::OnGestureInput(DWORD message) {
  if (message == kOptionPress) {
    // One past the time, so that 0 stays "up".
    optionDownAt_.store(clock_.CoarseNanoseconds() + 1, std::memory_order_relaxed);
    optionAlone_.store(true, std::memory_order_relaxed);
    return false;
  }
  if (message == kOptionRelease) {
    const uint64_t downAt = optionDownAt_.exchange(0, std::memory_order_relaxed);
    const bool alone = optionAlone_.exchange(false, std::memory_order_relaxed);
    return downAt != 0 && alone && clock_.CoarseNanoseconds() + 1 - downAt >= kGestureNanoseconds;
  }
  // Anything else played meanwhile makes it an OPTION combination, which is the user's own.
  if (optionAlone_.load(std::memory_order_relaxed)) optionAlone_.store(false, std::memory_order_relaxed);
  return false;
}

const char* CTraceSaver::TakeNotice() {
  if (notice_.load(std::memory_order_relaxed) == 0) return nullptr;
  switch (notice_.exchange(0, std::memory_order_acq_rel)) {
    case kNoticeSaved:
      return "Trace saved";
    case kNoticeFailed:
      return "Trace not saved";
    default:
      return nullptr;
  }
}

std::string CTraceSaver::Problem() const {
  std::lock_guard<std::mutex> guard(lock_);
  return problem_;
}

std::string CTraceSaver::LastFileName() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lastFile_;
}
