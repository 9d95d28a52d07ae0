// No exception thrown inside the module reaches the host: each entry point answers an HRESULT
// and the unit goes on working.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "midi/midi_message.h"
#include "midi/midi_test_support.h"
#include "support/module_objects.h"

namespace {

// Records the value before it throws, so ints also holds the values of calls that failed. With no
// thrower set it is a plain recorder.
class ThrowingListener : public RecordingListener {
 public:
  HRESULT OnInt(CMidiMessage* message, int32_t value) override {
    RecordingListener::OnInt(message, value);
    if (thrower) thrower();
    return S_OK;
  }
  std::function<void()> thrower;
};

class EntryBarrier : public FreshContext {
 protected:
  EntryBarrier() {
    shortMsg_.kind = MessageKind::ControlChange;
    shortMsg_.channel = 3;
    shortMsg_.number = 9;
    // The tests send the value 5 again and again, and each one has to reach the listener.
    shortMsg_.suppressRepeats = false;
    // Head and tail leave one byte between them: PlayLong's 0x05, which the listener receives as
    // the value 5.
    const BYTE head[] = {0xF0, 0x7D, 0x00, 0x12, 0x7E};
    const BYTE tail[] = {0xF7};
    longMsg_.SetKind(MessageKind::SysEx7);
    longMsg_.SetSysexHead(head, sizeof head);
    longMsg_.SetSysexTail(tail, sizeof tail);
    shortMsg_.AddListener(&listener_);
    longMsg_.AddListener(&listener_);
  }

  HRESULT PlayShort() { return unit_->MidiInShortMsg(Cc(3, 9, 5)); }
  HRESULT PlayLong() {
    BYTE bytes[] = {0xF0, 0x7D, 0x00, 0x12, 0x7E, 0x05, 0xF7};
    return unit_->MidiInLongMsg(sizeof bytes, bytes);
  }

  // Declared before the messages, which are built with its pointer. Members are destroyed in
  // reverse, so both messages go before the listener and the unit they refer to.
  ComPtr<IControlSurface> unit_ = CreateMainUnit();
  ThrowingListener listener_;
  CMidiMessage shortMsg_{static_cast<CSurfaceBase*>(unit_.Get())};
  CMidiMessage longMsg_{static_cast<CSurfaceBase*>(unit_.Get())};
};

// Just std::bad_alloc has an answer of its own; the rest becomes E_FAIL. The thrown int shows that
// a handler for std::exception alone would not do.
TEST_F(EntryBarrier, MidiInputAnswersAFailureInsteadOfThrowing) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    HRESULT expected;
  };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
      {"any other exception", [] { throw std::runtime_error("listener"); }, E_FAIL},
      {"not an exception class", [] { throw 7; }, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listener_.thrower = c.thrower;
    HRESULT shortResult = S_OK;
    HRESULT longResult = S_OK;
    EXPECT_NO_THROW(shortResult = PlayShort());
    EXPECT_NO_THROW(longResult = PlayLong());
    EXPECT_EQ(shortResult, c.expected);
    EXPECT_EQ(longResult, c.expected);
  }

  // The router's passes ended: input still flows and the unit can go.
  listener_.thrower = nullptr;
  // Removes the values recorded by the calls that threw, so that exactly the two plays below are
  // left.
  listener_.ints.clear();
  EXPECT_EQ(PlayShort(), S_OK);
  EXPECT_EQ(PlayLong(), S_OK);
  EXPECT_EQ(listener_.ints, (std::vector<int32_t>{5, 5}));
}

}  // namespace
