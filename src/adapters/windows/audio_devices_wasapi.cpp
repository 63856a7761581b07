// Every stream runs on a thread of its own, which opens the endpoint, pumps it and closes it in a
// COM apartment of its own: the caller's thread never holds an audio client. Streams take the
// device's mix format whenever the caller asks for it, so the engine converts nothing.

#include "adapters/windows/audio_devices_wasapi.h"

#include <audioclient.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "adapters/windows/audio_endpoints.h"

namespace murmelo::platform {

namespace windows {

namespace {

// The sub-formats of WAVE_FORMAT_EXTENSIBLE that stand for a plain format tag are that tag in
// the first field of one fixed GUID.
constexpr GUID kTagSubFormatBase = {
    0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

GUID sub_format_of(WORD tag) {
  GUID guid = kTagSubFormatBase;
  guid.Data1 = tag;
  return guid;
}

// The plain tag an extensible sub-format stands for; 0 for any other sub-format.
WORD tag_of(const GUID& sub_format) {
  GUID base = sub_format;
  base.Data1 = 0;
  if (!IsEqualGUID(base, kTagSubFormatBase) || sub_format.Data1 > 0xffff) return 0;
  return static_cast<WORD>(sub_format.Data1);
}

std::optional<SampleFormat> sample_format_of(WORD tag, WORD container_bits, WORD valid_bits) {
  if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    if (container_bits == 32) return SampleFormat::kF32;
    if (container_bits == 64) return SampleFormat::kF64;
  } else if (tag == WAVE_FORMAT_PCM) {
    switch (container_bits) {
      case 8:
        return SampleFormat::kU8;
      case 16:
        return SampleFormat::kI16;
      case 24:
        return SampleFormat::kI24;
      case 32:
        return valid_bits == 24 ? SampleFormat::kI24In32 : SampleFormat::kI32;
      case 64:
        return SampleFormat::kI64;
      default:
        break;
    }
  } else if (tag == WAVE_FORMAT_ALAW && container_bits == 8) {
    return SampleFormat::kALaw;
  } else if (tag == WAVE_FORMAT_MULAW && container_bits == 8) {
    return SampleFormat::kULaw;
  }
  return std::nullopt;
}

}  // namespace

Result<StreamConfig> stream_config_of(const WAVEFORMATEX& format) {
  WORD tag = format.wFormatTag;
  WORD valid_bits = format.wBitsPerSample;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (format.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
      return fail("Unsupported audio format (a truncated extensible format)");
    }
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    tag = tag_of(extensible.SubFormat);
    if (extensible.Samples.wValidBitsPerSample != 0) {
      valid_bits = extensible.Samples.wValidBitsPerSample;
    }
  }
  const auto sample_format = sample_format_of(tag, format.wBitsPerSample, valid_bits);
  if (!sample_format) {
    char description[64];
    std::snprintf(description, sizeof description, "format tag 0x%04X, %u bits",
                  static_cast<unsigned>(tag), static_cast<unsigned>(format.wBitsPerSample));
    return fail("Unsupported audio format (" + std::string(description) + ")");
  }
  return StreamConfig{static_cast<std::uint32_t>(format.nSamplesPerSec), format.nChannels,
                      *sample_format};
}

Result<WAVEFORMATEXTENSIBLE> wave_format_for(const StreamConfig& config, const WAVEFORMATEX& mix) {
  WORD tag = WAVE_FORMAT_PCM;
  WORD valid_bits = static_cast<WORD>(sample_format_size(config.format) * 8);
  switch (config.format) {
    case SampleFormat::kF32:
    case SampleFormat::kF64:
      tag = WAVE_FORMAT_IEEE_FLOAT;
      break;
    case SampleFormat::kU8:
    case SampleFormat::kI16:
    case SampleFormat::kI24:
    case SampleFormat::kI32:
    case SampleFormat::kI64:
      break;
    case SampleFormat::kI24In32:
      valid_bits = 24;
      break;
    case SampleFormat::kALaw:
      tag = WAVE_FORMAT_ALAW;
      break;
    case SampleFormat::kULaw:
      tag = WAVE_FORMAT_MULAW;
      break;
    default:
      return fail("Unsupported audio format " + std::string(sample_format_name(config.format)));
  }
  if (config.sample_rate == 0 || config.channels == 0) {
    return fail("The audio device's format is not valid.");
  }

  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = config.channels;
  format.Format.nSamplesPerSec = config.sample_rate;
  format.Format.wBitsPerSample = static_cast<WORD>(sample_format_size(config.format) * 8);
  format.Format.nBlockAlign =
      static_cast<WORD>(sample_format_size(config.format) * config.channels);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * config.sample_rate;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = valid_bits;
  format.SubFormat = sub_format_of(tag);
  if (mix.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix.nChannels == config.channels &&
      mix.cbSize >= format.Format.cbSize) {
    format.dwChannelMask = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mix).dwChannelMask;
  }
  return format;
}

namespace {

// 100-nanosecond units of the audio engine.
constexpr REFERENCE_TIME kCaptureBuffer = 200'000;  // the first audio arrives within about 20 ms
constexpr REFERENCE_TIME kToneBuffer = 500'000;
constexpr REFERENCE_TIME kSilenceBuffer = 1'000'000;
// Besides its event, each stream looks at its buffer this often: a loopback capture on an older
// Windows gets no event.
constexpr DWORD kPollMillis = 10;

struct MixFormatDeleter {
  void operator()(WAVEFORMATEX* format) const { CoTaskMemFree(format); }
};
using MixFormat = std::unique_ptr<WAVEFORMATEX, MixFormatDeleter>;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using EventHandle = std::unique_ptr<void, HandleCloser>;

Error engine_failure(const char* what, HRESULT result) {
  return fail(std::string(what) + " (" + hresult_text(result) + ").");
}

enum class Direction { kCapture, kLoopback, kTone };

// What a stream's thread is asked to open, and the callbacks it owns from then on.
struct StreamRequest {
  std::string device_id;
  Direction direction = Direction::kCapture;
  StreamConfig config;
  InputCallbacks input;
  OutputFill fill;
};

Result<ComPtr<IAudioClient>> activate_client(const std::string& device_id) {
  ComPtr<IMMDeviceEnumerator> enumerator = MURMELO_TRY(device_enumerator());
  ComPtr<IMMDevice> device = MURMELO_TRY(device_by_id(*enumerator.Get(), device_id));
  ComPtr<IAudioClient> client;
  const HRESULT result = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                          reinterpret_cast<void**>(client.GetAddressOf()));
  if (FAILED(result)) return engine_failure("The audio device could not be opened", result);
  return client;
}

Result<MixFormat> mix_format_of(IAudioClient& client) {
  WAVEFORMATEX* format = nullptr;
  const HRESULT result = client.GetMixFormat(&format);
  if (FAILED(result) || format == nullptr) {
    return engine_failure("The audio device's format could not be read", result);
  }
  return MixFormat(format);
}

// On a render endpoint that plays nothing, the engine hands a loopback capture no packets at all;
// a stream of silence on the same endpoint keeps the capture's clock running.
class SilenceKeeper {
 public:
  // Without it, the capture still records whatever plays.
  void start(const std::string& device_id) {
    if (!open(device_id).ok()) {
      client_.Reset();
      return;
    }
    top_up();
    client_->Start();
  }

  void top_up() {
    if (!client_) return;
    UINT32 queued = 0;
    if (FAILED(client_->GetCurrentPadding(&queued)) || queued >= frames_) return;
    BYTE* data = nullptr;
    if (SUCCEEDED(render_->GetBuffer(frames_ - queued, &data))) {
      render_->ReleaseBuffer(frames_ - queued, AUDCLNT_BUFFERFLAGS_SILENT);
    }
  }

  void stop() {
    if (client_) client_->Stop();
  }

 private:
  Status open(const std::string& device_id) {
    client_ = MURMELO_TRY(activate_client(device_id));
    const MixFormat mix = MURMELO_TRY(mix_format_of(*client_.Get()));
    HRESULT result =
        client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kSilenceBuffer, 0, mix.get(), nullptr);
    if (SUCCEEDED(result)) result = client_->GetBufferSize(&frames_);
    if (SUCCEEDED(result)) {
      result = client_->GetService(__uuidof(IAudioRenderClient),
                                   reinterpret_cast<void**>(render_.GetAddressOf()));
    }
    if (FAILED(result)) return engine_failure("The audio device could not be opened", result);
    return {};
  }

  ComPtr<IAudioClient> client_;
  ComPtr<IAudioRenderClient> render_;
  UINT32 frames_ = 0;
};

// One open stream, on its own thread from opening to closing.
class StreamPump {
 public:
  explicit StreamPump(StreamRequest request) : request_(std::move(request)) {}

  Status open() {
    client_ = MURMELO_TRY(activate_client(request_.device_id));
    const MixFormat mix = MURMELO_TRY(mix_format_of(*client_.Get()));
    const bool capturing = request_.direction != Direction::kTone;

    // The mix format as it is when the caller asked for it (as input_config and output_config
    // report); anything else the engine converts.
    const auto mix_config = stream_config_of(*mix);
    const bool as_mixed = mix_config.ok() && *mix_config == request_.config;
    WAVEFORMATEXTENSIBLE own{};
    if (!as_mixed) own = MURMELO_TRY(wave_format_for(request_.config, *mix));
    const WAVEFORMATEX* format = as_mixed ? mix.get() : &own.Format;
    frame_bytes_ = format->nBlockAlign;
    channels_ = format->nChannels;
    silence_byte_ = request_.config.format == SampleFormat::kU8 ? 0x80 : 0;

    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (request_.direction == Direction::kLoopback) flags |= AUDCLNT_STREAMFLAGS_LOOPBACK;
    if (!as_mixed)
      flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    HRESULT result =
        client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags,
                            capturing ? kCaptureBuffer : kToneBuffer, 0, format, nullptr);
    if (FAILED(result)) return engine_failure("The audio device could not be opened", result);

    ready_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!ready_)
      return engine_failure("The audio device could not be opened",
                            HRESULT_FROM_WIN32(GetLastError()));
    result = client_->SetEventHandle(ready_.get());
    if (SUCCEEDED(result)) result = client_->GetBufferSize(&buffer_frames_);
    if (SUCCEEDED(result)) {
      result = capturing ? client_->GetService(__uuidof(IAudioCaptureClient),
                                               reinterpret_cast<void**>(capture_.GetAddressOf()))
                         : client_->GetService(__uuidof(IAudioRenderClient),
                                               reinterpret_cast<void**>(render_.GetAddressOf()));
    }
    if (FAILED(result)) return engine_failure("The audio device could not be opened", result);

    if (request_.direction == Direction::kLoopback) silence_.start(request_.device_id);
    // A tone starts with a full buffer rather than with a gap.
    if (!capturing) result = play();
    if (SUCCEEDED(result)) result = client_->Start();
    if (FAILED(result)) return engine_failure("The audio device could not be started", result);
    return {};
  }

  // Until `stop` is set or the device fails.
  void run(HANDLE stop) {
    const HANDLE handles[] = {stop, ready_.get()};
    while (WaitForMultipleObjects(2, handles, FALSE, kPollMillis) != WAIT_OBJECT_0) {
      const HRESULT result = render_ ? play() : record();
      silence_.top_up();
      if (result == AUDCLNT_E_DEVICE_INVALIDATED) {
        // The device went away: tell the owner, then let go of its callbacks, which is how a
        // capture learns that this device is gone.
        InputCallbacks input = std::exchange(request_.input, {});
        request_.fill = {};
        if (input.lost) input.lost();
        break;
      }
      if (FAILED(result)) break;
    }
    client_->Stop();
    silence_.stop();
  }

 private:
  HRESULT record() {
    UINT32 queued = 0;
    // A device that went away shows here first under some drivers.
    HRESULT result = client_->GetCurrentPadding(&queued);
    while (SUCCEEDED(result) && queued > 0) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      result = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (FAILED(result) || result == AUDCLNT_S_BUFFER_EMPTY) break;
      deliver(data, frames, flags);
      result = capture_->ReleaseBuffer(frames);
      if (SUCCEEDED(result)) result = capture_->GetNextPacketSize(&queued);
    }
    return FAILED(result) ? result : S_OK;
  }

  void deliver(const BYTE* data, UINT32 frames, DWORD flags) {
    if (frames == 0 || !request_.input.data) return;
    const void* samples = data;
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || data == nullptr) {
      // A silent packet's bytes are not to be read: keep time with silence.
      silence_bytes_.assign(std::size_t{frames} * frame_bytes_, silence_byte_);
      samples = silence_bytes_.data();
    }
    request_.input.data(samples, std::size_t{frames} * channels_);
  }

  HRESULT play() {
    UINT32 queued = 0;
    HRESULT result = client_->GetCurrentPadding(&queued);
    if (FAILED(result) || queued >= buffer_frames_) return result;
    const UINT32 frames = buffer_frames_ - queued;
    BYTE* data = nullptr;
    result = render_->GetBuffer(frames, &data);
    if (FAILED(result)) return result;
    if (!request_.fill) return render_->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT);
    request_.fill(reinterpret_cast<float*>(data), std::size_t{frames} * channels_);
    return render_->ReleaseBuffer(frames, 0);
  }

  StreamRequest request_;
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioCaptureClient> capture_;
  ComPtr<IAudioRenderClient> render_;
  EventHandle ready_;
  UINT32 buffer_frames_ = 0;
  std::size_t frame_bytes_ = 0;
  std::size_t channels_ = 0;
  unsigned char silence_byte_ = 0;
  std::vector<unsigned char> silence_bytes_;
  SilenceKeeper silence_;
};

class WasapiStream final : public AudioStream {
 public:
  static Result<std::unique_ptr<AudioStream>> open(StreamRequest request) {
    EventHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop) {
      return engine_failure("The audio device could not be opened",
                            HRESULT_FROM_WIN32(GetLastError()));
    }
    std::promise<Status> opened;
    std::future<Status> result = opened.get_future();
    const HANDLE stop_handle = stop.get();
    // The thread owns the stream and its callbacks; they die with it.
    std::thread thread(
        [request = std::move(request), stop_handle, opened = std::move(opened)]() mutable {
          ComScope com;
          StreamPump pump(std::move(request));
          Status status = pump.open();
          const bool ok = status.ok();
          opened.set_value(std::move(status));
          if (ok) pump.run(stop_handle);
        });
    Status status = result.get();
    if (!status.ok()) {
      thread.join();
      return status.failure();
    }
    return std::unique_ptr<AudioStream>(new WasapiStream(std::move(stop), std::move(thread)));
  }

  ~WasapiStream() override {
    SetEvent(stop_.get());
    thread_.join();
  }

 private:
  WasapiStream(EventHandle stop, std::thread thread)
      : stop_(std::move(stop)), thread_(std::move(thread)) {}

  EventHandle stop_;
  std::thread thread_;
};

AudioDevice to_device(IMMDevice& device, bool output) {
  std::string id = device_id(device);
  std::string name = friendly_name(device);
  if (name.empty()) name = id;
  return AudioDevice{std::move(id), std::move(name), output};
}

Result<StreamConfig> mix_config_of(const std::string& device_id) {
  ComPtr<IAudioClient> client = MURMELO_TRY(activate_client(device_id));
  const MixFormat mix = MURMELO_TRY(mix_format_of(*client.Get()));
  return stream_config_of(*mix);
}

class WasapiAudioDevices final : public AudioDevices {
 public:
  Result<std::vector<AudioDevice>> capture_devices() override {
    ComScope com;
    ComPtr<IMMDeviceEnumerator> enumerator = MURMELO_TRY(device_enumerator());
    ComPtr<IMMDeviceCollection> collection;
    HRESULT result =
        enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.GetAddressOf());
    UINT count = 0;
    if (SUCCEEDED(result)) result = collection->GetCount(&count);
    if (FAILED(result)) {
      return fail("The sound system did not list its devices (" + hresult_text(result) + ").");
    }
    std::vector<AudioDevice> devices;
    for (UINT i = 0; i < count; ++i) {
      ComPtr<IMMDevice> device;
      if (FAILED(collection->Item(i, device.GetAddressOf()))) continue;
      // A device without a readable name is left out rather than shown by its internal name.
      if (friendly_name(*device.Get()).empty()) continue;
      devices.push_back(to_device(*device.Get(), false));
    }
    return devices;
  }

  std::optional<AudioDevice> default_capture_device() override { return default_of(eCapture); }
  std::optional<AudioDevice> default_output_device() override { return default_of(eRender); }

  Result<StreamConfig> input_config(const AudioDevice& device) override {
    // A loopback capture records in the render endpoint's own mix format.
    ComScope com;
    return mix_config_of(device.id);
  }

  Result<StreamConfig> output_config(const AudioDevice& device) override {
    ComScope com;
    const StreamConfig mix = MURMELO_TRY(mix_config_of(device.id));
    // The engine mixes in float anyway: tones are written as float at the mix rate.
    return StreamConfig{mix.sample_rate, mix.channels, SampleFormat::kF32};
  }

  Result<std::unique_ptr<AudioStream>> open_input(const AudioDevice& device,
                                                  const StreamConfig& config,
                                                  InputCallbacks callbacks) override {
    if (config.format != SampleFormat::kF32 && config.format != SampleFormat::kI16 &&
        config.format != SampleFormat::kI32) {
      return fail("Unsupported audio format " + std::string(sample_format_name(config.format)));
    }
    StreamRequest request;
    request.device_id = device.id;
    request.direction = device.output ? Direction::kLoopback : Direction::kCapture;
    request.config = config;
    request.input = std::move(callbacks);
    return WasapiStream::open(std::move(request));
  }

  Result<std::unique_ptr<AudioStream>> open_output(const AudioDevice& device,
                                                   const StreamConfig& config,
                                                   OutputFill fill) override {
    if (config.format != SampleFormat::kF32) {
      return fail("Unsupported audio format " + std::string(sample_format_name(config.format)));
    }
    StreamRequest request;
    request.device_id = device.id;
    request.direction = Direction::kTone;
    request.config = config;
    request.fill = std::move(fill);
    return WasapiStream::open(std::move(request));
  }

 private:
  std::optional<AudioDevice> default_of(EDataFlow flow) {
    ComScope com;
    auto enumerator = device_enumerator();
    if (!enumerator.ok()) return std::nullopt;
    // (Not `enumerator->`: a ComPtr's address operator releases what it holds.)
    auto device = default_device(*enumerator.value().Get(), flow);
    if (!device) return std::nullopt;
    return to_device(*device->Get(), flow == eRender);
  }

  KeptApartment apartment_;
};

}  // namespace

}  // namespace windows

std::shared_ptr<AudioDevices> make_audio_devices(const std::string&) {
  // There is one audio engine per session; no server to pick.
  return std::make_shared<windows::WasapiAudioDevices>();
}

}  // namespace murmelo::platform
