// A module context of the test's own: the states, refresh set and hub of a freshly loaded module,
// thrown away with the test. While one lives, the helpers below reach it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "server/module_context.h"

namespace test_context_detail {
inline std::atomic<CModuleContext*>& Current() {
  static std::atomic<CModuleContext*> current{nullptr};
  return current;
}
}  // namespace test_context_detail

class ScopedTestContext {
 public:
  // The tests' settings lift the output limit, as a host's own tests of other behaviour would.
  static UserSettings Unpaced() {
    UserSettings settings;
    settings.wireBytesPerSecond = 0;
    return settings;
  }
  explicit ScopedTestContext(const UserSettings& settings = Unpaced(), MonotonicClock* clock = nullptr)
      : settings_(settings),
        clock_(clock),
        context_(std::make_unique<CModuleContext>(settings, clock)),
        previous_(test_context_detail::Current().exchange(context_.get())) {}
  ~ScopedTestContext() {
    test_context_detail::Current().store(previous_);
    context_.reset();
  }
  ScopedTestContext(const ScopedTestContext&) = delete;
  ScopedTestContext& operator=(const ScopedTestContext&) = delete;

  CModuleContext& Context() { return *context_; }
  // Throws the context away and makes a new one, as a freshly loaded module would have; every
  // object of the old one must be gone.
  void Renew() {
    context_.reset();
    context_ = std::make_unique<CModuleContext>(settings_, clock_);
    test_context_detail::Current().store(context_.get());
  }

 private:
  const UserSettings settings_;
  MonotonicClock* const clock_;
  std::unique_ptr<CModuleContext> context_;
  CModuleContext* previous_;
};

// The innermost context a test made; a test that made none gets one for the rest of the run and
// is told so.
inline CModuleContext& CurrentTestContext() {
  if (CModuleContext* current = test_context_detail::Current().load()) return *current;
  ADD_FAILURE() << "the test made no context of its own";
  static ScopedTestContext fallback;
  return fallback.Context();
}

inline CSurfaceHub* GetHub() { return &CurrentTestContext().Hub(); }
inline CStateRegistry& TestRegistry() { return CurrentTestContext().States(); }
inline CRefreshListenerSet& TestRefreshSet() { return CurrentTestContext().Refreshes(); }
inline CStripResetChannel& TestStripResets() { return CurrentTestContext().StripResets(); }
