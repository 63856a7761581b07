/*
 * Checks the microphone test against fake devices: the list of microphone names, refusal while a
 * recording runs, one test replacing another, a failed start leaving nothing behind, and how often
 * level events go out. Each test builds AudioServices from the fixture's fake devices, event
 * recorder, runtime and fake clock. It then calls mic_test_start and mic_test_stop on a
 * MicTestSlot and checks the slot's handle, the devices' counters and the recorded "mic-level"
 * payloads.
 */
#include "audio/mic_test.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_audio.h"
#include "support/event_recorder.h"
#include "support/fake_clock.h"

namespace murmelo::audio {
namespace {

using platform::SampleFormat;
using testing::eventually;

const platform::StreamConfig kMono16k{16000, 1, SampleFormat::kI16};

class MicTest : public ::testing::Test {
 protected:
  // services holds members declared above it; members are initialised in declaration order, so
  // they exist before services is built.
  MicTest() : services{shared_devices, events, runtime, clock} {}
  // Stops any test still running, including one a failed assertion left behind, before the runtime
  // shuts down; the result is ignored because stopping with no test is not an error.
  ~MicTest() override {
    (void)mic_test_stop(slot);
    runtime.shutdown();
  }

  std::shared_ptr<testing::FakeAudioDevices> shared_devices =
      std::make_shared<testing::FakeAudioDevices>();
  testing::FakeAudioDevices& devices = *shared_devices;
  testing::EventRecorder events;
  testing::FakeClock clock;
  Runtime runtime;
  AudioServices services;
  RecordingSlot recording;
  MicTestSlot slot;
};

TEST_F(MicTest, ListsMicrophoneNamesInOrderWithDuplicates) {
  devices.add_microphone("Zeta", kMono16k, "z");
  devices.add_microphone("Alpha", kMono16k, "a");
  devices.add_microphone("Zeta", kMono16k, "z2");
  // Names keep device order and duplicates; a failed listing gives an empty array, not an error,
  // since the result is still dereferenced.
  EXPECT_EQ(*microphones(devices), json::parse(R"(["Zeta","Alpha","Zeta"])"));
  devices.fail_listing(true);
  EXPECT_EQ(*microphones(devices), json::array());
}

TEST_F(MicTest, RefusedWhileARecordingRuns) {
  devices.add_microphone("Mic", kMono16k);
  // Any recording in the slot blocks the test: no input is opened and the slot stays empty.
  recording.set(audio::Recording{});
  auto result = mic_test_start(services, recording, slot, "");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "A recording is running.");
  EXPECT_EQ(devices.inputs_opened(), 0);
  EXPECT_EQ(slot.copy(), nullptr);
}

TEST_F(MicTest, ASecondStartReplacesTheFirst) {
  devices.add_microphone("Mic", kMono16k);
  devices.add_microphone("Other", kMono16k);
  ASSERT_TRUE(mic_test_start(services, recording, slot, "").ok());
  auto first = slot.copy();
  ASSERT_TRUE(mic_test_start(services, recording, slot, "Other").ok());
  // The second start opens a second input and leaves only "Other" running, so the first capture
  // was stopped, and the slot holds a new handle.
  EXPECT_EQ(devices.inputs_opened(), 2);
  EXPECT_EQ(devices.running_input_ids(), std::vector<std::string>{"Other"});
  EXPECT_NE(slot.copy(), first);

  ASSERT_TRUE(mic_test_stop(slot).ok());
  EXPECT_EQ(slot.copy(), nullptr);
  EXPECT_EQ(devices.running_inputs(), 0);
  EXPECT_TRUE(mic_test_stop(slot).ok()) << "stopping without a test is fine";
}

TEST_F(MicTest, AFailedStartLeavesNoTest) {
  devices.add_microphone("Mic", kMono16k);
  ASSERT_TRUE(mic_test_start(services, recording, slot, "").ok());
  // With no default and an unknown name there is no fallback; the previous test is gone as well,
  // since both the slot and the running inputs are empty.
  devices.set_default_microphone(std::nullopt);
  auto result = mic_test_start(services, recording, slot, "Unknown");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No microphone found.");
  EXPECT_EQ(slot.copy(), nullptr);
  EXPECT_EQ(devices.running_inputs(), 0);
}

TEST_F(MicTest, SendsTheLevelAtMostEverySeventyMilliseconds) {
  devices.add_microphone("Mic", kMono16k);
  ASSERT_TRUE(mic_test_start(services, recording, slot, "").ok());
  auto handle = slot.copy();
  const std::vector<std::int16_t> block(160, 2048);  // level 6 × 2048 / 32768 = 0.375

  // Each push waits until the capture has counted the block, then sleeps 10 ms of real time so the
  // level task can read it before the clock moves.
  auto push = [&] {
    const auto before = handle->delivered_samples();
    ASSERT_TRUE(devices.push("Mic", block));
    ASSERT_TRUE(eventually([&] { return handle->delivered_samples() > before; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // Four chunks, two 71 ms steps of the clock: whichever way the level task's reads fall
  // between the steps, exactly one level goes out per step.
  push();
  // 71 ms is just past the 70 ms limit, which a level needs strictly more than.
  clock.advance(Millis(71));
  push();
  ASSERT_TRUE(eventually([&] { return events.payloads("mic-level").size() == 1; }));
  push();
  clock.advance(Millis(71));
  push();
  ASSERT_TRUE(eventually([&] { return events.payloads("mic-level").size() == 2; }));
  ASSERT_TRUE(mic_test_stop(slot).ok());
  // Waiting for idle lets any pending level event go out before counting, so an extra one would
  // show up.
  runtime.wait_idle();

  const auto levels = events.payloads("mic-level");
  ASSERT_EQ(levels.size(), 2u);
  for (const auto& level : levels) EXPECT_NEAR(level.get<double>(), 0.375, 0.002);
}

}  // namespace
}  // namespace murmelo::audio
