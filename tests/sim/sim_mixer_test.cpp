/*
 * Checks the simulated mixer: strip counts and names, parameter values and their text, effects,
 * arming and touch. Calls go through IHostMixer as a caller would make them, and the results are
 * compared with the model that host_.Mixer() returns. The model keeps both its present state and
 * logs of the calls, so a test can tell what was sent from what was stored. Text calls share one
 * rule for buffer and length, which the name faults break on purpose.
 */
#include "sim/sim_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host_query.h"
#include "sim/value_text.h"

namespace {

// Members are built in this order and destroyed in reverse. The host therefore exists before the
// mixer pointer is queried from it, and the pointer is released before the host goes. The layout
// has 24 tracks, no aux strips, 2 mains and 4 buses.
class SimMixerTest : public ::testing::Test {
 protected:
  SimHost host_{ProjectLayout{24, 0, 2, 4}};
  ComPtr<IHostMixer> mixer_ = QueryHost<IHostMixer>(host_, IID_IHostMixer);
};

TEST_F(SimMixerTest, ProjectLayoutGivesCountsAndDefaultNames) {
  const struct {
    DWORD kind;
    DWORD count;
    const char* lastName;
  } cases[] = {{StripKind::kTrack, 24, "Track 24"},
               {StripKind::kAux, 0, ""},
               {StripKind::kMain, 2, "Main 2"},
               {StripKind::kBus, 4, "Bus 4"},
               {3, 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Starts at 99 so that an answer of 0 must have been written by the call. Kind 3 is not
    // refused but has 0 strips.
    DWORD count = 99;
    EXPECT_EQ(mixer_->GetStripCount(c.kind, &count), S_OK);
    EXPECT_EQ(count, c.count);
    // For a count of 0, count - 1 wraps to 0xFFFFFFFF, so those rows also check that a strip out
    // of range has an empty name.
    EXPECT_EQ(host_.Mixer().StripName(c.kind, c.count - 1), c.lastName);
  }
}

// Names copy at most length - 1 characters and a NUL, and the length comes back as the
// characters copied.
TEST_F(SimMixerTest, StripNameHonoursTheBufferLength) {
  host_.Mixer().SetStripName(0, 3, "Lead Vocal");
  const struct {
    DWORD length;
    const char* text;
    DWORD lengthOut;
  } cases[] = {{64, "Lead Vocal", 10}, {11, "Lead Vocal", 10}, {10, "Lead Voca", 9}, {5, "Lead", 4}, {1, "", 0}};
  // "Lead Vocal" has 10 characters and needs 11 bytes with its NUL. A length of 11 holds it whole,
  // while 10 leaves room for 9 characters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    char buffer[80];
    std::memset(buffer, '@', sizeof buffer);
    DWORD length = c.length;
    ASSERT_EQ(mixer_->GetStripName(0, 3, buffer, &length), S_OK);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(length, c.lengthOut);
    EXPECT_EQ(buffer[c.length], '@') << "wrote past the buffer";
  }
  char untouched = '@';
  // With a length of 0 there is no room even for a NUL, so nothing may be written.
  DWORD length = 0;
  EXPECT_EQ(mixer_->GetStripName(0, 3, &untouched, &length), S_OK);
  EXPECT_EQ(untouched, '@');
  // A null buffer asks for the size: the length comes back as all 10 characters, without the NUL.
  EXPECT_EQ(mixer_->GetStripName(0, 3, nullptr, &length), S_OK);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(mixer_->GetStripName(0, 3, &untouched, nullptr), E_POINTER);
  EXPECT_EQ(mixer_->GetStripName(0, 24, &untouched, &length), E_INVALIDARG);
}

TEST_F(SimMixerTest, NameFaultsBreakTheLengthRule) {
  char buffer[9];
  std::memset(buffer, '@', sizeof buffer);
  DWORD length = 8;
  host_.Faults().SetNameFault(NameFault::Unterminated);
  ASSERT_EQ(mixer_->GetStripName(0, 0, buffer, &length), S_OK);
  // No NUL anywhere in the 8 bytes the caller offered, though the name is only 7 characters long.
  // The ninth byte is a guard and stays as it was.
  EXPECT_EQ(std::memchr(buffer, '\0', 8), nullptr);
  EXPECT_EQ(std::string(buffer, 7), "Track 1");
  EXPECT_EQ(buffer[8], '@');

  host_.Faults().SetNameFault(NameFault::LengthTooLarge);
  // The text itself is cut correctly to 3 characters and a NUL. Only the length is wrong: it
  // exceeds the 4 bytes offered, so a caller that indexes by it would leave the buffer.
  length = 4;
  ASSERT_EQ(mixer_->GetStripName(0, 0, buffer, &length), S_OK);
  EXPECT_STREQ(buffer, "Tra");
  EXPECT_GT(length, 4u);
}

// The decibel rows fit 6 + 60 * log10(value): 0.5 gives -12.06 and 0.7 gives -3.29. Pan is the
// distance from 0.5 times 200, so 0.385 gives 23 to the left and 0.7 gives 40 to the right. A
// switch at exactly 0.5 still reads as off.
TEST(ValueText, LooksLikeAMixer) {
  const struct {
    DWORD type;
    float value;
    const char* text;
  } cases[] = {
      {ParamType::kVolume, 0.0f, "-INF"},
      {ParamType::kVolume, kUnityGain, "0.0 dB"},
      {ParamType::kVolume, 1.0f, "+6.0 dB"},
      {ParamType::kVolume, 0.5f, "-12.1 dB"},
      {ParamType::kSendLevel, 0.7f, "-3.3 dB"},
      {ParamType::kPan, 0.5f, "C"},
      {ParamType::kPan, 0.0f, "L100"},
      {ParamType::kPan, 0.385f, "L23"},
      {ParamType::kPan, 0.7f, "R40"},
      {ParamType::kSendPan, 1.0f, "R100"},
      {ParamType::kMute, 1.0f, "On"},
      {ParamType::kRecordArm, 0.5f, "Off"},
      {ParamType::kEqParam, 1.0f, "100.0%"},
      {ParamType::kEffectParam, 0.25f, "25.0%"},
      {ParamType::kVolume, std::nanf(""), "----"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatParamText(c.type, c.value), c.text);
  }
}

TEST_F(SimMixerTest, ParamTextFormatsTheValueGivenInTheCallersBuffer) {
  char text[8];
  DWORD length = sizeof text;
  ASSERT_EQ(mixer_->GetParamText(0, 0, ParamType::kVolume, 0, 0.5f, text, &length), S_OK);
  EXPECT_STREQ(text, "-12.1 d");  // an 8-byte buffer cuts "-12.1 dB"
  EXPECT_EQ(length, 7u);
  length = sizeof text;
  // The value to format is passed in, yet the strip must exist: 99 is past the 24 tracks.
  EXPECT_EQ(mixer_->GetParamText(0, 99, ParamType::kVolume, 0, 0.5f, text, &length), E_INVALIDARG);
}

TEST_F(SimMixerTest, StoredValuesDefaultsAndClamping) {
  float value = -1.0f;
  EXPECT_EQ(mixer_->GetParam(0, 5, ParamType::kVolume, 0, &value), S_OK);
  EXPECT_EQ(value, kUnityGain);
  EXPECT_EQ(mixer_->GetParam(4, 1, ParamType::kPan, 0, &value), S_OK);
  EXPECT_EQ(value, 0.5f);
  EXPECT_EQ(mixer_->GetParam(0, 5, ParamType::kMute, 0, &value), S_OK);
  EXPECT_EQ(value, 0.0f);
  // Strips count from 0, so 24 is one past the last track.
  EXPECT_EQ(mixer_->GetParam(0, 24, ParamType::kVolume, 0, &value), E_INVALIDARG);
  EXPECT_EQ(mixer_->GetParam(0, 0, ParamType::kVolume, 0, nullptr), E_POINTER);

  // A value above the range succeeds and is stored as 1.0. A NaN cannot be clamped, so the next
  // call is refused and the stored 1.0 stays.
  EXPECT_EQ(mixer_->SetParam(0, 5, ParamType::kVolume, 0, 1.25f, 2), S_OK);
  EXPECT_EQ(host_.Mixer().Param({0, 5, 0, 0}), 1.0f);
  EXPECT_EQ(mixer_->SetParam(0, 5, ParamType::kVolume, 0, std::nanf(""), 2), E_INVALIDARG);
  EXPECT_EQ(host_.Mixer().Param({0, 5, 0, 0}), 1.0f);
  EXPECT_EQ(mixer_->SetParam(0, 24, ParamType::kVolume, 0, 0.5f, 0), E_INVALIDARG);
  const std::vector<SetParamCall> log = host_.Mixer().SetParamLog();
  ASSERT_EQ(log.size(), 3u) << "refused calls are logged too";
  EXPECT_EQ(log[0].key, (ParamKey{0, 5, 0, 0}));
  EXPECT_EQ(log[0].value, 1.25f) << "the log keeps what the module sent";
  EXPECT_EQ(log[0].touchMode, 2u);
  EXPECT_EQ(log[0].result, S_OK);
  EXPECT_EQ(log[1].result, E_INVALIDARG);
  EXPECT_EQ(log[2].key, (ParamKey{0, 24, 0, 0}));
  EXPECT_EQ(log[2].result, E_INVALIDARG);
}

TEST_F(SimMixerTest, CurrentStripIsWrittenOnTheStripAndReadAnywhere) {
  // The strip number is given twice, as the strip addressed and as the value. Reading through
  // strip 0 then returns 17, so the value belongs to the kind of strip and not to one strip. Buses
  // keep their own.
  EXPECT_EQ(mixer_->SetParam(0, 17, ParamType::kCurrentStrip, 0, 17.0f, 1), S_OK);
  float value = 0.0f;
  EXPECT_EQ(mixer_->GetParam(0, 0, ParamType::kCurrentStrip, 0, &value), S_OK);
  EXPECT_EQ(value, 17.0f);
  EXPECT_EQ(host_.Mixer().CurrentStrip(StripKind::kBus), 0u);
}

TEST_F(SimMixerTest, EffectsAndTheStripEqAnswerCountsNamesAndParameters) {
  SimMixer& model = host_.Mixer();
  model.AddEffect(0, 2, "Reverb", 4);
  // Returns the new effect's index on the strip, 1 for the second one. Parameter numbers below
  // combine that index with a parameter index.
  EXPECT_EQ(model.AddEffect(0, 2, "Equalizer 8", 48), 1u);
  // Counts and parameters treat a missing effect differently. Asking how many parameters effect 2
  // has succeeds with 0, while reading one of them is refused. Effect 1 has 48 parameters, so 47
  // is the last index and 48 is refused.
  const struct {
    ParamKey key;
    HRESULT result;
    float value;
  } reads[] = {
      {{0, 2, ParamType::kEffectCount, 0}, S_OK, 2.0f},
      {{0, 2, ParamType::kEffectParamCount, 1}, S_OK, 48.0f},
      {{0, 2, ParamType::kEffectParamCount, 2}, S_OK, 0.0f},
      {{0, 3, ParamType::kEffectCount, 0}, S_OK, 0.0f},
      {{0, 2, ParamType::kEffectParam, NestedNumber(1, 47)}, S_OK, 0.0f},
      {{0, 2, ParamType::kEffectParam, NestedNumber(1, 48)}, E_INVALIDARG, 0.0f},
      {{0, 2, ParamType::kEffectParam, NestedNumber(2, 0)}, E_INVALIDARG, 0.0f},
      {{0, 2, ParamType::kEqItemCount, 0}, S_OK, 1.0f},
      {{0, 2, ParamType::kEqParamCount, 0}, S_OK, static_cast<float>(SimMixer::kEqParams)},
      {{0, 2, ParamType::kEqParam, NestedNumber(0, 23)}, S_OK, 0.0f},
      {{0, 2, ParamType::kEqParam, NestedNumber(1, 0)}, E_INVALIDARG, 0.0f},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(testing::Message() << r.key.type << "/" << std::hex << r.key.number);
    float value = -1.0f;
    EXPECT_EQ(mixer_->GetParam(r.key.kind, r.key.strip, r.key.type, r.key.number, &value), r.result);
    // A refused read promises nothing about the output, so the value is compared on success alone.
    if (r.result == S_OK) {
      EXPECT_EQ(value, r.value);
    }
  }
  char name[64];
  DWORD length = sizeof name;
  ASSERT_EQ(mixer_->GetParamName(0, 2, ParamType::kEffectName, 1, name, &length), S_OK);
  EXPECT_STREQ(name, "Equalizer 8");
  length = sizeof name;
  EXPECT_EQ(mixer_->GetParamName(0, 2, ParamType::kEffectName, 2, name, &length), E_INVALIDARG);
  // The count follows from the effects added and cannot be set.
  EXPECT_EQ(mixer_->SetParam(0, 2, ParamType::kEffectCount, 0, 0.0f, 1), E_INVALIDARG);
}

TEST_F(SimMixerTest, ArmAndTouchAreKeptAndLogged) {
  // Starts as TRUE to prove that the call writes FALSE for a strip that was not armed.
  BOOL armed = TRUE;
  EXPECT_EQ(mixer_->GetArm(0, 1, 5, 0, &armed), S_OK);
  EXPECT_EQ(armed, FALSE);
  EXPECT_EQ(mixer_->SetArm(0, 1, 5, 0, TRUE), S_OK);
  EXPECT_EQ(mixer_->GetArm(0, 1, 5, 0, &armed), S_OK);
  EXPECT_EQ(armed, TRUE);
  EXPECT_EQ(mixer_->TouchParam(2, 0, 0, 0, TRUE), S_OK);
  EXPECT_TRUE(host_.Mixer().Touched({2, 0, 0, 0}));
  EXPECT_EQ(mixer_->TouchParam(2, 0, 0, 0, FALSE), S_OK);
  EXPECT_FALSE(host_.Mixer().Touched({2, 0, 0, 0}));
  EXPECT_EQ(host_.Mixer().TouchLog().size(), 2u);
  // Kind 2 has 2 strips, so strip 5 is refused. The call is logged with its result but leaves no
  // armed state behind.
  EXPECT_EQ(mixer_->SetArm(2, 5, 5, 0, TRUE), E_INVALIDARG);
  const std::vector<ArmCall> arms = host_.Mixer().ArmLog();
  ASSERT_EQ(arms.size(), 2u);
  EXPECT_EQ(arms[1].result, E_INVALIDARG);
  EXPECT_FALSE(host_.Mixer().Armed({2, 5, 5, 0}));
}

}  // namespace
