#pragma once

// The PulseAudio adapters. Each owns a threaded main loop and one connection to the sound server,
// made on first use and made again after the server went away.

#include <memory>
#include <string>

#include "platform/audio_devices.h"
#include "platform/output_volume.h"

namespace murmelo::platform {

// `server` is a PulseAudio server address; empty means the session's own (PULSE_SERVER or the
// default socket).
std::shared_ptr<AudioDevices> make_pulse_audio_devices(const std::string& server = {});
std::shared_ptr<OutputVolume> make_pulse_output_volume(const std::string& server = {});

}  // namespace murmelo::platform
