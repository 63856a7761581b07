// Temporary stand-ins until the audio adapters land.
#include "platform/audio_devices.h"
#include "platform/output_volume.h"

namespace murmelo::platform {
std::shared_ptr<AudioDevices> make_audio_devices(const std::string&) { return nullptr; }
std::shared_ptr<OutputVolume> make_output_volume(const std::string&) { return nullptr; }
}  // namespace murmelo::platform
