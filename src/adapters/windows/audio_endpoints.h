#pragma once

// The system's audio endpoints through the MMDevice API: what the capture, playback and mute
// adapters share.

#include <windows.h>
// (after windows.h, which they need)
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <optional>
#include <string>

#include "base/result.h"

namespace murmelo::platform::windows {

using Microsoft::WRL::ComPtr;

// COM on this thread for the scope. A thread that already chose its apartment (a window thread's
// single-threaded one) keeps it: the audio objects are free-threaded and work from either.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

// Keeps the process's multithreaded apartment for as long as it lives, so that the audio engine's
// objects and libraries stay loaded between the calls of threads that each start and end COM.
class KeptApartment {
 public:
  KeptApartment() {
    if (FAILED(CoIncrementMTAUsage(&cookie_))) cookie_ = nullptr;
  }
  ~KeptApartment() {
    if (cookie_ != nullptr) CoDecrementMTAUsage(cookie_);
  }
  KeptApartment(const KeptApartment&) = delete;
  KeptApartment& operator=(const KeptApartment&) = delete;

 private:
  CO_MTA_USAGE_COOKIE cookie_ = nullptr;
};

// The system's text for a failure, in UTF-8; the audio engine's own codes, which have none, are
// named here.
std::string hresult_text(HRESULT result);

Result<ComPtr<IMMDeviceEnumerator>> device_enumerator();

// The endpoint with this id, whichever its state; a failure when there is none.
Result<ComPtr<IMMDevice>> device_by_id(IMMDeviceEnumerator& enumerator, const std::string& id);

// The default endpoint for ordinary sounds in this direction; nothing when there is none.
std::optional<ComPtr<IMMDevice>> default_device(IMMDeviceEnumerator& enumerator, EDataFlow flow);

std::string device_id(IMMDevice& device);
// The name shown to the user; empty when the endpoint has none.
std::string friendly_name(IMMDevice& device);

}  // namespace murmelo::platform::windows
