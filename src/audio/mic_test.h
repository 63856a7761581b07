#pragma once

// The commands behind the settings page's microphone list and microphone test.

#include <memory>
#include <optional>
#include <string>

#include "audio/capture.h"
#include "audio/recording.h"
#include "base/clock.h"
#include "base/events.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/runtime.h"
#include "platform/audio_devices.h"

namespace murmelo::audio {

// What the audio commands need besides the application state.
struct AudioServices {
  std::shared_ptr<platform::AudioDevices> devices;
  EventSink& events;
  Runtime& runtime;  // runs the level task of the microphone test
  Clock& clock;
};

using MicTestSlot = Guarded<std::shared_ptr<CaptureHandle>>;

// `microphones`: the names of the capture devices in the sound system's order, duplicates kept;
// an empty array when they cannot be listed.
JsonResult microphones(platform::AudioDevices& devices);

// `mic_test_start`: replaces a running test by a capture of `mic` (a name, or "" for the default)
// whose level goes out as `mic-level` at most every 70 ms. Fails with "A recording is running."
// while a recording holds the slot, or with the capture's own error.
JsonResult mic_test_start(const AudioServices& services, RecordingSlot& recording,
                          MicTestSlot& mic_test, const std::string& mic);

// `mic_test_stop`: stops the running test, if any.
JsonResult mic_test_stop(MicTestSlot& mic_test);

}  // namespace murmelo::audio
