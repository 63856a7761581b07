/*
 * Reads and sets the mute state of the default output device. Both calls go through
 * endpoint_volume, which looks up the current default render device each time. It reuses the kept
 * IAudioEndpointVolume only while that device's id matches the one it was made for; otherwise it
 * activates a new one and keeps it under mutex_.
 */
#include "adapters/windows/output_volume_endpoint.h"

#include <memory>
#include <utility>

namespace murmelo::platform {

namespace windows {

std::optional<bool> EndpointOutputVolume::is_muted() {
  auto volume = endpoint_volume();
  // Any failure gives nothing, so callers can tell "unknown" from "not muted".
  if (!volume.ok()) return std::nullopt;
  BOOL muted = FALSE;
  if (FAILED((*volume)->GetMute(&muted))) return std::nullopt;
  return muted != FALSE;
}

Status EndpointOutputVolume::set_muted(bool muted) {
  ComPtr<IAudioEndpointVolume> volume = MURMELO_TRY(endpoint_volume());
  const HRESULT result = volume->SetMute(muted ? TRUE : FALSE, nullptr);
  if (FAILED(result)) {
    return fail("The output could not be muted (" + hresult_text(result) + ").");
  }
  return {};
}

Result<ComPtr<IAudioEndpointVolume>> EndpointOutputVolume::endpoint_volume() {
  ComScope com;
  ComPtr<IMMDeviceEnumerator> enumerator = MURMELO_TRY(device_enumerator());
  const auto device = default_device(*enumerator.Get(), eRender);
  if (!device) return fail("There is no audio output.");
  const std::string id = device_id(*device->Get());
  {
    std::lock_guard lock(mutex_);
    // The lock is held only for the compare and the copy, not during Activate, so two threads may
    // both activate, and the last one stored is kept.
    if (volume_ && id == device_id_) return volume_;
  }
  ComPtr<IAudioEndpointVolume> volume;
  const HRESULT result = (*device)->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                             reinterpret_cast<void**>(volume.GetAddressOf()));
  if (FAILED(result)) {
    return fail("The output's volume cannot be reached (" + hresult_text(result) + ").");
  }
  // The id and the control are replaced together, so a kept control always matches device_id_.
  std::lock_guard lock(mutex_);
  device_id_ = id;
  volume_ = volume;
  return volume;
}

}  // namespace windows

std::shared_ptr<OutputVolume> make_output_volume(const std::string&) {
  // There is one audio engine per session; no server to pick.
  return std::make_shared<windows::EndpointOutputVolume>();
}

}  // namespace murmelo::platform
