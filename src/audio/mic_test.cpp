/*
 * Implements the microphone list and microphone test commands. Starting a test swaps its capture
 * handle into the shared slot and stops whatever it replaced. A runtime task then turns the
 * capture's chunks into throttled `mic-level` events until the channel ends.
 */
#include "audio/mic_test.h"

namespace murmelo::audio {

JsonResult microphones(platform::AudioDevices& devices) {
  json names = json::array();
  auto list = devices.capture_devices();
  // A failed listing is not an error: the caller gets an empty array.
  if (!list.ok()) return names;
  for (const auto& device : *list) names.push_back(device.name);
  return names;
}

JsonResult mic_test_start(const AudioServices& services, RecordingSlot& recording,
                          MicTestSlot& mic_test, const std::string& mic) {
  if (recording.with([](const auto& slot) { return slot.has_value(); })) {
    return fail("A recording is running.");
  }
  // stop_capture waits for the old thread, so the earlier test's channel is closed before the new
  // capture starts.
  if (auto previous = mic_test.exchange(nullptr)) stop_capture(*previous);

  auto chunks = make_channel<Chunk>();
  std::shared_ptr<CaptureHandle> handle = MURMELO_TRY(
      start_capture(services.devices, mic, CaptureSources::kMicrophone, chunks, services.clock));

  // Another start that raced this one is replaced like any earlier test.
  if (auto raced = mic_test.exchange(handle)) stop_capture(*raced);

  services.runtime.spawn(
      [chunks, &events = services.events, &clock = services.clock](std::stop_token stop) {
        LevelMeter meter(clock);
        // The loop ends when the capture's channel closes or the runtime asks the task to stop.
        while (auto chunk = chunks->receive(stop)) {
          if (auto level = meter.measure(*chunk)) events.emit("mic-level", *level);
        }
        // Gone receiver: the capture ends on its next chunk.
        chunks->close();
      });
  return json(nullptr);
}

JsonResult mic_test_stop(MicTestSlot& mic_test) {
  if (auto handle = mic_test.exchange(nullptr)) stop_capture(*handle);
  return json(nullptr);
}

}  // namespace murmelo::audio
