/*
 * Opens the MMDevice enumerator, finds endpoints by id or as the default for a direction, and
 * reads an endpoint's id and shown name. Failed lookups become user-facing messages through
 * hresult_text, which uses a fixed wording for the audio engine's own codes and otherwise the
 * system's text. Where nothing found is an ordinary outcome, an empty optional or string is
 * returned instead of a failure.
 */
#include "adapters/windows/audio_endpoints.h"

#include <audioclient.h>
#include <propsys.h>

#include "adapters/windows/system_error_text.h"
#include "adapters/windows/wide_text.h"

namespace murmelo::platform::windows {

namespace {

// PKEY_Device_FriendlyName, spelt out so that no header has to define the key in this file.
constexpr PROPERTYKEY kFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

// Null for any code not listed here, which tells hresult_text to ask the system instead.
const char* audio_engine_text(HRESULT result) {
  switch (result) {
    case AUDCLNT_E_DEVICE_INVALIDATED:
      return "the device is no longer there";
    case AUDCLNT_E_DEVICE_IN_USE:
      return "another program uses the device alone";
    case AUDCLNT_E_UNSUPPORTED_FORMAT:
      return "the device does not take this format";
    case AUDCLNT_E_WRONG_ENDPOINT_TYPE:
      return "the device cannot be used this way";
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
      return "the Windows Audio service is not running";
    case AUDCLNT_E_ENDPOINT_CREATE_FAILED:
      return "the device could not be opened";
    default:
      return nullptr;
  }
}

}  // namespace

std::string hresult_text(HRESULT result) {
  if (const char* text = audio_engine_text(result)) return text;
  // The cast keeps the HRESULT's bits unchanged.
  return system_error_text(static_cast<unsigned long>(result));
}

Result<ComPtr<IMMDeviceEnumerator>> device_enumerator() {
  ComPtr<IMMDeviceEnumerator> enumerator;
  const HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                          IID_PPV_ARGS(enumerator.GetAddressOf()));
  if (FAILED(result)) {
    return fail("The sound system cannot be reached (" + hresult_text(result) + ").");
  }
  return enumerator;
}

Result<ComPtr<IMMDevice>> device_by_id(IMMDeviceEnumerator& enumerator, const std::string& id) {
  ComPtr<IMMDevice> device;
  const HRESULT result = enumerator.GetDevice(to_wide(id).c_str(), device.GetAddressOf());
  if (FAILED(result)) {
    return fail("The audio device is not available (" + hresult_text(result) + ").");
  }
  return device;
}

std::optional<ComPtr<IMMDevice>> default_device(IMMDeviceEnumerator& enumerator, EDataFlow flow) {
  ComPtr<IMMDevice> device;
  // Any failure, including there being no endpoint for this direction, gives nullopt rather than a
  // message.
  if (FAILED(enumerator.GetDefaultAudioEndpoint(flow, eConsole, device.GetAddressOf()))) {
    return std::nullopt;
  }
  return device;
}

std::string device_id(IMMDevice& device) {
  wchar_t* id = nullptr;
  // An empty id means GetId failed.
  if (FAILED(device.GetId(&id)) || id == nullptr) return {};
  std::string text = to_utf8(id);
  // GetId's string comes from the COM task allocator and is freed only after it has been
  // converted.
  CoTaskMemFree(id);
  return text;
}

std::string friendly_name(IMMDevice& device) {
  ComPtr<IPropertyStore> properties;
  if (FAILED(device.OpenPropertyStore(STGM_READ, properties.GetAddressOf()))) return {};
  PROPVARIANT value;
  // Initialised first so that PropVariantClear below is valid even when GetValue fails.
  PropVariantInit(&value);
  std::string name;
  // Only a wide string is taken; a value of any other type leaves the name empty.
  if (SUCCEEDED(properties->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR &&
      value.pwszVal != nullptr) {
    name = to_utf8(value.pwszVal);
  }
  PropVariantClear(&value);
  return name;
}

}  // namespace murmelo::platform::windows
