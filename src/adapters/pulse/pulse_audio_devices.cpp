// Audio devices over PulseAudio: capture devices are the sources that are not monitors, loopback is
// the default sink's monitor source, tones play on the default sink as float samples. Every stream
// is opened with its device's own rate, channels and format, so conversion stays with the caller.

#include <pulse/pulseaudio.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "adapters/pulse/pulse_connection.h"
#include "platform/audio_devices.h"
#include "platform/output_volume.h"

namespace murmelo::platform {

namespace {

using pulse::Connection;
using pulse::PulseLock;

constexpr pa_usec_t kFragmentUsec = 20'000;  // the first audio arrives within about 20 ms
constexpr pa_usec_t kToneLatencyUsec = 50'000;

// What we need to know of a source or a sink.
struct DeviceInfo {
  std::string name;         // the server's name for it
  std::string description;  // the name shown to the user; empty when the server has none
  pa_sample_spec spec{};
  pa_channel_map map{};
  bool monitor = false;        // a source that is the monitor of a sink
  std::string monitor_source;  // for a sink: the source that records what it plays
  bool muted = false;
};

std::optional<SampleFormat> to_format(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return SampleFormat::kF32;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::kI16;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return SampleFormat::kI32;
    case PA_SAMPLE_U8:
      return SampleFormat::kU8;
    case PA_SAMPLE_ALAW:
      return SampleFormat::kALaw;
    case PA_SAMPLE_ULAW:
      return SampleFormat::kULaw;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
      return SampleFormat::kI24;
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return SampleFormat::kI24In32;
    default:
      return std::nullopt;
  }
}

// The stream format for a configuration: the device's own format in native byte order (the
// server swaps bytes for the rare big-endian device).
std::optional<pa_sample_format_t> to_pulse(SampleFormat format) {
  switch (format) {
    case SampleFormat::kF32:
      return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::kI16:
      return PA_SAMPLE_S16NE;
    case SampleFormat::kI32:
      return PA_SAMPLE_S32NE;
    case SampleFormat::kU8:
      return PA_SAMPLE_U8;
    case SampleFormat::kALaw:
      return PA_SAMPLE_ALAW;
    case SampleFormat::kULaw:
      return PA_SAMPLE_ULAW;
    case SampleFormat::kI24:
      return PA_SAMPLE_S24NE;
    case SampleFormat::kI24In32:
      return PA_SAMPLE_S24_32NE;
    default:
      return std::nullopt;
  }
}

Result<StreamConfig> config_of(const pa_sample_spec& spec) {
  const auto format = to_format(spec.format);
  if (!format)
    return fail("Unsupported audio format " + std::string(pa_sample_format_to_string(spec.format)));
  return StreamConfig{spec.rate, static_cast<std::uint16_t>(spec.channels), *format};
}

std::string text_or_empty(const char* text) {
  return text != nullptr ? text : "";
}

DeviceInfo from_source(const pa_source_info& info) {
  DeviceInfo device;
  device.name = text_or_empty(info.name);
  device.description = text_or_empty(info.description);
  device.spec = info.sample_spec;
  device.map = info.channel_map;
  device.monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  device.muted = info.mute != 0;
  return device;
}

DeviceInfo from_sink(const pa_sink_info& info) {
  DeviceInfo device;
  device.name = text_or_empty(info.name);
  device.description = text_or_empty(info.description);
  device.spec = info.sample_spec;
  device.map = info.channel_map;
  device.monitor_source = text_or_empty(info.monitor_source_name);
  device.muted = info.mute != 0;
  return device;
}

// One query of the server's devices: its callback collects every item, converted.
template <typename Info>
struct InfoQuery {
  DeviceInfo (*convert)(const Info&);
  std::vector<DeviceInfo> found;
  bool failed = false;

  static void collect(pa_context*, const Info* info, int eol, void* data) {
    auto* query = static_cast<InfoQuery*>(data);
    if (eol < 0) query->failed = true;
    if (eol == 0 && info != nullptr) query->found.push_back(query->convert(*info));
  }
};

// With the loop locked. `start` begins the query with the collecting callback; `failure` says
// what did not happen, for the error text.
template <typename Info, typename Start>
Result<std::vector<DeviceInfo>> query_devices(Connection& connection,
                                              DeviceInfo (*convert)(const Info&), Start start,
                                              const char* failure) {
  pa_context* context = MURMELO_TRY(connection.context());
  InfoQuery<Info> query{convert, {}, false};
  pa_operation* op = start(context, &InfoQuery<Info>::collect, &query);
  if (!connection.wait(op) || query.failed) {
    return fail(std::string(failure) + " (" + connection.error_text() + ").");
  }
  return std::move(query.found);
}

constexpr const char* kDeviceUnavailable = "The audio device is not available";

// The one device a query by name found.
Result<DeviceInfo> only_device(Connection& connection, Result<std::vector<DeviceInfo>> found) {
  std::vector<DeviceInfo> devices = MURMELO_TRY(std::move(found));
  if (devices.empty()) {
    return fail(std::string(kDeviceUnavailable) + " (" + connection.error_text() + ").");
  }
  return std::move(devices.front());
}

// With the loop locked. The sources in the server's order (by index).
Result<std::vector<DeviceInfo>> list_sources(Connection& connection) {
  return query_devices(
      connection, from_source,
      [](pa_context* context, pa_source_info_cb_t collect, void* query) {
        return pa_context_get_source_info_list(context, collect, query);
      },
      "The sound server did not list its devices");
}

// With the loop locked. `name` may be "@DEFAULT_SOURCE@".
Result<DeviceInfo> source_info(Connection& connection, const std::string& name) {
  return only_device(connection,
                     query_devices(
                         connection, from_source,
                         [&](pa_context* context, pa_source_info_cb_t collect, void* query) {
                           return pa_context_get_source_info_by_name(context, name.c_str(), collect,
                                                                     query);
                         },
                         kDeviceUnavailable));
}

// With the loop locked. `name` may be "@DEFAULT_SINK@".
Result<DeviceInfo> sink_info(Connection& connection, const std::string& name) {
  return only_device(connection,
                     query_devices(
                         connection, from_sink,
                         [&](pa_context* context, pa_sink_info_cb_t collect, void* query) {
                           return pa_context_get_sink_info_by_name(context, name.c_str(), collect,
                                                                   query);
                         },
                         kDeviceUnavailable));
}

AudioDevice to_device(const DeviceInfo& info, bool output) {
  return AudioDevice{info.name, info.description.empty() ? info.name : info.description, output};
}

pa_channel_map stream_map(const DeviceInfo& info, std::uint16_t channels) {
  pa_channel_map map = info.map;
  if (map.channels != channels) pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_DEFAULT);
  return map;
}

// The part of a stream that its callbacks see; the loop's lock guards it.
struct StreamState {
  Connection* connection = nullptr;
  InputCallbacks input;
  OutputFill fill;
  std::size_t frame_bytes = 0;
  std::size_t sample_bytes = 0;
  bool ready = false;
  bool ended = false;  // went away on its own after being ready
  std::vector<unsigned char> silence;
};

void on_state(pa_stream* stream, void* data) {
  auto* state = static_cast<StreamState*>(data);
  const pa_stream_state_t now = pa_stream_get_state(stream);
  if (now == PA_STREAM_READY) state->ready = true;
  if (!PA_STREAM_IS_GOOD(now) && state->ready && !state->ended) {
    // The device (or the server) went away: tell the owner, then let go of its callbacks, which
    // is how a capture learns that this source is gone.
    state->ended = true;
    InputCallbacks input = std::exchange(state->input, {});
    OutputFill fill = std::exchange(state->fill, {});
    if (input.lost) input.lost();
  }
  state->connection->signal();
}

void on_read(pa_stream* stream, std::size_t, void* data) {
  auto* state = static_cast<StreamState*>(data);
  while (true) {
    const std::size_t readable = pa_stream_readable_size(stream);
    if (readable == 0 || readable == static_cast<std::size_t>(-1)) return;
    const void* bytes = nullptr;
    std::size_t length = 0;
    if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
    if (state->input.data) {
      const std::size_t samples = length / state->sample_bytes;
      if (bytes != nullptr) {
        state->input.data(bytes, samples);
      } else {
        // A hole in the recording: keep time with silence.
        state->silence.assign(length, 0);
        state->input.data(state->silence.data(), samples);
      }
    }
    pa_stream_drop(stream);
  }
}

void on_write(pa_stream* stream, std::size_t length, void* data) {
  auto* state = static_cast<StreamState*>(data);
  void* buffer = nullptr;
  std::size_t size = length;
  if (pa_stream_begin_write(stream, &buffer, &size) < 0 || buffer == nullptr) return;
  size -= size % state->frame_bytes;
  if (size == 0 || !state->fill) {
    pa_stream_cancel_write(stream);
    return;
  }
  state->fill(static_cast<float*>(buffer), size / sizeof(float));
  pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE);
}

// With the loop locked: detaches our callbacks and lets go of the stream.
void release_stream(pa_stream* stream) {
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

class PulseStream final : public AudioStream {
 public:
  PulseStream(std::shared_ptr<Connection> connection, pa_stream* stream,
              std::unique_ptr<StreamState> state)
      : connection_(std::move(connection)), stream_(stream), state_(std::move(state)) {}

  ~PulseStream() override {
    // The callbacks (and whatever they hold) die after the lock is released.
    InputCallbacks input;
    OutputFill fill;
    {
      PulseLock lock(*connection_);
      release_stream(stream_);
      input = std::exchange(state_->input, {});
      fill = std::exchange(state_->fill, {});
    }
  }

 private:
  std::shared_ptr<Connection> connection_;
  pa_stream* stream_;
  std::unique_ptr<StreamState> state_;
};

// With the loop locked: waits until the new stream is ready; the error text otherwise.
Result<std::unique_ptr<AudioStream>> finish_opening(const std::shared_ptr<Connection>& connection,
                                                    pa_stream* stream,
                                                    std::unique_ptr<StreamState> state,
                                                    int connect_result) {
  bool ready = false;
  if (connect_result >= 0) {
    connection->wait_for([&] {
      const pa_stream_state_t now = pa_stream_get_state(stream);
      return now == PA_STREAM_READY || !PA_STREAM_IS_GOOD(now);
    });
    ready = pa_stream_get_state(stream) == PA_STREAM_READY;
  }
  if (!ready) {
    const std::string reason = connection->error_text();
    release_stream(stream);
    return fail("The audio device could not be opened (" + reason + ").");
  }
  return std::unique_ptr<AudioStream>(
      std::make_unique<PulseStream>(connection, stream, std::move(state)));
}

class PulseAudioDevices final : public AudioDevices {
 public:
  explicit PulseAudioDevices(std::shared_ptr<Connection> connection)
      : connection_(std::move(connection)) {}

  Result<std::vector<AudioDevice>> capture_devices() override {
    PulseLock lock(*connection_);
    const std::vector<DeviceInfo> sources = MURMELO_TRY(list_sources(*connection_));
    std::vector<AudioDevice> devices;
    for (const auto& source : sources) {
      // A device without a readable name is left out rather than shown by its internal name.
      if (source.monitor || source.description.empty()) continue;
      devices.push_back(to_device(source, false));
    }
    return devices;
  }

  std::optional<AudioDevice> default_capture_device() override {
    PulseLock lock(*connection_);
    auto source = source_info(*connection_, "@DEFAULT_SOURCE@");
    if (!source.ok()) return std::nullopt;
    return to_device(*source, false);
  }

  std::optional<AudioDevice> default_output_device() override {
    PulseLock lock(*connection_);
    auto sink = sink_info(*connection_, "@DEFAULT_SINK@");
    if (!sink.ok()) return std::nullopt;
    return to_device(*sink, true);
  }

  Result<StreamConfig> input_config(const AudioDevice& device) override {
    PulseLock lock(*connection_);
    // A sink's monitor records in the sink's own sample format.
    const DeviceInfo info = MURMELO_TRY(device.output ? sink_info(*connection_, device.id)
                                                      : source_info(*connection_, device.id));
    return config_of(info.spec);
  }

  Result<StreamConfig> output_config(const AudioDevice& device) override {
    PulseLock lock(*connection_);
    const DeviceInfo info = MURMELO_TRY(sink_info(*connection_, device.id));
    // The server mixes in float anyway: tones are written as float at the sink's rate.
    return StreamConfig{info.spec.rate, static_cast<std::uint16_t>(info.spec.channels),
                        SampleFormat::kF32};
  }

  Result<std::unique_ptr<AudioStream>> open_input(const AudioDevice& device,
                                                  const StreamConfig& config,
                                                  InputCallbacks callbacks) override {
    const auto format = to_pulse(config.format);
    if (!format) {
      return fail("Unsupported audio format " + std::string(sample_format_name(config.format)));
    }
    const pa_sample_spec spec{*format, config.sample_rate,
                              static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&spec) || config.channels > PA_CHANNELS_MAX) {
      return fail("The audio device's format is not valid.");
    }

    PulseLock lock(*connection_);
    const DeviceInfo info = MURMELO_TRY(device.output ? sink_info(*connection_, device.id)
                                                      : source_info(*connection_, device.id));
    const std::string source = device.output ? info.monitor_source : info.name;
    if (source.empty()) return fail("The audio device cannot be recorded.");
    pa_context* context = MURMELO_TRY(connection_->context());

    const pa_channel_map map = stream_map(info, config.channels);
    pa_stream* stream = pa_stream_new(
        context, device.output ? "Murmelo system audio" : "Murmelo microphone", &spec, &map);
    if (stream == nullptr)
      return fail("The audio device could not be opened (" + connection_->error_text() + ").");

    auto state = std::make_unique<StreamState>();
    state->connection = connection_.get();
    state->input = std::move(callbacks);
    state->sample_bytes = pa_sample_size(&spec);
    pa_stream_set_state_callback(stream, on_state, state.get());
    pa_stream_set_read_callback(stream, on_read, state.get());

    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's choice
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    // A capture that outlives its device ends instead of moving to another one.
    const int result = pa_stream_connect_record(
        stream, source.c_str(), &attr,
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
    return finish_opening(connection_, stream, std::move(state), result);
  }

  Result<std::unique_ptr<AudioStream>> open_output(const AudioDevice& device,
                                                   const StreamConfig& config,
                                                   OutputFill fill) override {
    if (config.format != SampleFormat::kF32) {
      return fail("Unsupported audio format " + std::string(sample_format_name(config.format)));
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config.sample_rate,
                              static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&spec) || config.channels > PA_CHANNELS_MAX) {
      return fail("The audio device's format is not valid.");
    }

    PulseLock lock(*connection_);
    const DeviceInfo info = MURMELO_TRY(sink_info(*connection_, device.id));
    pa_context* context = MURMELO_TRY(connection_->context());

    const pa_channel_map map = stream_map(info, config.channels);
    pa_stream* stream = pa_stream_new(context, "Murmelo tone", &spec, &map);
    if (stream == nullptr)
      return fail("The audio device could not be opened (" + connection_->error_text() + ").");

    auto state = std::make_unique<StreamState>();
    state->connection = connection_.get();
    state->fill = std::move(fill);
    state->frame_bytes = pa_frame_size(&spec);
    pa_stream_set_state_callback(stream, on_state, state.get());
    pa_stream_set_write_callback(stream, on_write, state.get());

    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kToneLatencyUsec, &spec));
    const int result = pa_stream_connect_playback(stream, info.name.c_str(), &attr,
                                                  PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    return finish_opening(connection_, stream, std::move(state), result);
  }

 private:
  std::shared_ptr<Connection> connection_;
};

class PulseOutputVolume final : public OutputVolume {
 public:
  explicit PulseOutputVolume(std::shared_ptr<Connection> connection)
      : connection_(std::move(connection)) {}

  std::optional<bool> is_muted() override {
    PulseLock lock(*connection_);
    auto sink = sink_info(*connection_, "@DEFAULT_SINK@");
    if (!sink.ok()) return std::nullopt;
    return sink->muted;
  }

  Status set_muted(bool muted) override {
    PulseLock lock(*connection_);
    pa_context* context = MURMELO_TRY(connection_->context());
    int success = 0;
    pa_operation* op = pa_context_set_sink_mute_by_name(
        context, "@DEFAULT_SINK@", muted ? 1 : 0,
        [](pa_context*, int ok, void* data) { *static_cast<int*>(data) = ok; }, &success);
    if (!connection_->wait(op) || success == 0) {
      return fail("The output could not be muted (" + connection_->error_text() + ").");
    }
    return {};
  }

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace

std::shared_ptr<AudioDevices> make_audio_devices(const std::string& server) {
  return std::make_shared<PulseAudioDevices>(Connection::create(server, "Murmelo"));
}

std::shared_ptr<OutputVolume> make_output_volume(const std::string& server) {
  return std::make_shared<PulseOutputVolume>(Connection::create(server, "Murmelo"));
}

}  // namespace murmelo::platform
