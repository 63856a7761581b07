#pragma once

// The mute switch of the default render endpoint, through its IAudioEndpointVolume.

#include <endpointvolume.h>

#include <mutex>
#include <optional>
#include <string>

#include "adapters/windows/audio_endpoints.h"
#include "platform/output_volume.h"

namespace murmelo::platform::windows {

class EndpointOutputVolume final : public OutputVolume {
 public:
  EndpointOutputVolume() = default;
  EndpointOutputVolume(const EndpointOutputVolume&) = delete;
  EndpointOutputVolume& operator=(const EndpointOutputVolume&) = delete;

  std::optional<bool> is_muted() override;
  Status set_muted(bool muted) override;

 private:
  // The volume control of the current default output, kept while that stays the same device.
  Result<ComPtr<IAudioEndpointVolume>> endpoint_volume();

  // So that the kept control outlives the threads that asked for it.
  KeptApartment apartment_;
  std::mutex mutex_;  // guards the two below
  std::string device_id_;
  ComPtr<IAudioEndpointVolume> volume_;
};

}  // namespace murmelo::platform::windows
