#include "audio/capture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace murmelo::audio {

namespace {

constexpr Millis kStartTimeout{5000};
constexpr Millis kBlockWait{30};
constexpr const char* kDidNotStart = "The microphone did not start.";

// What a stream's callback hands to the capture thread.
struct Block {
  std::size_t source = kMicrophone;
  Chunk samples;
  // The capture is to end: sent by the stop on the same channel, so it wakes the capture loop at
  // once instead of after the next block, and comes after every block already sent.
  bool stop = false;
};

// The sending end of the internal channel. Every stream callback holds a reference; when the last
// one is gone (streams released, or their devices lost) the channel closes and the capture loop
// sees the disconnection.
class BlockSender {
 public:
  explicit BlockSender(ChannelPtr<Block> channel) : channel_(std::move(channel)) {}
  ~BlockSender() { channel_->close(); }
  BlockSender(const BlockSender&) = delete;
  BlockSender& operator=(const BlockSender&) = delete;

  void send(Block block) { channel_->send(std::move(block)); }

 private:
  ChannelPtr<Block> channel_;
};

// Closes the report channel when the thread ends, so a thread that never reported reads as one
// that did not start.
struct ReportCloser {
  ChannelPtr<Status> report;
  ~ReportCloser() { report->close(); }
};

Result<std::unique_ptr<platform::AudioStream>> open_source(
    platform::AudioDevices& devices, const platform::AudioDevice& device, std::size_t source,
    const std::shared_ptr<BlockSender>& sender) {
  auto config = MURMELO_TRY(devices.input_config(device));
  auto converter = MURMELO_TRY(SourceConverter::create(config));
  platform::InputCallbacks callbacks;
  callbacks.data = [converter = std::move(converter), sender, source](const void* data,
                                                                      std::size_t samples) mutable {
    // Sent even when empty; a closed channel only means the capture is ending.
    sender->send(Block{source, converter.convert(data, samples)});
  };
  return devices.open_input(device, config, std::move(callbacks));
}

std::optional<platform::AudioDevice> select_microphone(platform::AudioDevices& devices,
                                                       const std::string& name) {
  if (!name.empty()) {
    auto list = devices.capture_devices();
    if (list.ok()) {
      for (const auto& device : *list) {
        if (device.name == name) return device;
      }
    }
  }
  return devices.default_capture_device();
}

struct CaptureJob {
  std::shared_ptr<platform::AudioDevices> devices;
  std::string device_name;
  bool system_audio = false;
  ChunkChannel chunks;
  ChannelPtr<Block> blocks;
  ChannelPtr<Status> report;
  std::shared_ptr<std::atomic<std::uint64_t>> delivered;
};

void run_capture(CaptureJob job) {
  ReportCloser report_closer{job.report};
  // Whatever happens, the consumer sees the end of the stream when this thread ends.
  struct ChunkCloser {
    ChunkChannel chunks;
    ~ChunkCloser() { chunks->close(); }
  } chunk_closer{job.chunks};

  const ChannelPtr<Block> blocks = job.blocks;
  auto sender = std::make_shared<BlockSender>(blocks);

  const auto microphone = select_microphone(*job.devices, job.device_name);
  if (!microphone) {
    job.report->send(fail("No microphone found."));
    return;
  }
  std::vector<std::unique_ptr<platform::AudioStream>> streams;
  auto mic_stream = open_source(*job.devices, *microphone, kMicrophone, sender);
  if (!mic_stream.ok()) {
    job.report->send(fail(mic_stream.error()));
    return;
  }
  streams.push_back(std::move(mic_stream).value());

  std::size_t sources = 1;
  if (job.system_audio) {
    // System audio is an extra: without it the meeting is recorded from the microphone alone.
    if (auto output = job.devices->default_output_device()) {
      auto loopback = open_source(*job.devices, *output, kSystemAudio, sender);
      if (loopback.ok()) {
        streams.push_back(std::move(loopback).value());
        sources = 2;
      }
    }
  }

  sender.reset();
  job.report->send(Status{});

  SourceBuffers buffers;
  auto append = [&](Block& block) {
    if (block.source >= buffers.size()) return;
    auto& buffer = buffers[block.source];
    buffer.insert(buffer.end(), block.samples.begin(), block.samples.end());
  };
  auto deliver = [&](Chunk chunk) {
    if (chunk.empty()) return true;
    job.delivered->fetch_add(chunk.size());
    return job.chunks->send(std::move(chunk));
  };

  bool stopped = false;
  while (!stopped) {
    // A consumer that went away ends the capture even while no audio arrives.
    if (job.chunks->closed()) break;
    auto waited = blocks->receive_for(kBlockWait, system_clock());
    if (waited.outcome == Channel<Block>::Outcome::kClosed) break;
    for (std::optional<Block> block = std::move(waited.value); block && !stopped;
         block = blocks->try_receive()) {
      if (block->stop) {
        stopped = true;
      } else {
        append(*block);
      }
    }
    if (!deliver(mix_sources(buffers, sources, MixRemainder::kHoldBack))) break;
  }

  // What they send after this point is not read. The audio ends before the devices are released:
  // the transcript waits for that end, not for the sound server to close the streams.
  deliver(mix_sources(buffers, sources, MixRemainder::kFlush));
  job.chunks->close();
  streams.clear();
}

}  // namespace

Chunk mix_sources(SourceBuffers& buffers, std::size_t sources, MixRemainder remainder) {
  Chunk chunk;
  if (sources < 2) {
    auto& buffer = buffers[kMicrophone];
    chunk.assign(buffer.begin(), buffer.end());
    buffer.clear();
    return chunk;
  }
  auto& mic = buffers[kMicrophone];
  auto& system = buffers[kSystemAudio];
  const std::size_t both = std::min(mic.size(), system.size());
  chunk.reserve(both);
  for (std::size_t i = 0; i < both; ++i) {
    const int sum = static_cast<int>(mic[i]) + static_cast<int>(system[i]);
    chunk.push_back(static_cast<Sample>(std::clamp(sum, -32768, 32767)));
  }
  mic.erase(mic.begin(), mic.begin() + static_cast<std::ptrdiff_t>(both));
  system.erase(system.begin(), system.begin() + static_cast<std::ptrdiff_t>(both));
  for (auto* buffer : {&mic, &system}) {
    if (remainder == MixRemainder::kFlush || buffer->size() > kMixHoldLimit) {
      chunk.insert(chunk.end(), buffer->begin(), buffer->end());
      buffer->clear();
    }
  }
  return chunk;
}

double chunk_level(std::span<const Sample> chunk) {
  if (chunk.empty()) return 0.0;
  double sum = 0.0;
  for (const Sample s : chunk) sum += static_cast<double>(s) * static_cast<double>(s);
  const double level = std::sqrt(sum / static_cast<double>(chunk.size())) / 32768.0 * 6.0;
  return level >= 1.0 ? 1.0 : level;
}

std::optional<double> LevelMeter::measure(std::span<const Sample> chunk) {
  if (chunk.empty()) return std::nullopt;
  const std::int64_t now = clock_.monotonic_ms();
  if (now - last_ms_ <= kSpacingMs) return std::nullopt;
  last_ms_ = now;
  return chunk_level(chunk);
}

CaptureHandle::~CaptureHandle() {
  stop();
}

void CaptureHandle::stop() {
  std::call_once(stopped_, [this] {
    if (send_stop_) send_stop_();
    if (thread_.joinable()) thread_.join();
  });
}

void stop_capture(CaptureHandle& handle) {
  handle.stop();
}

Result<std::shared_ptr<CaptureHandle>> start_capture(
    std::shared_ptr<platform::AudioDevices> devices, const std::string& device_name,
    CaptureSources sources, ChunkChannel chunks, Clock& clock) {
  auto report = make_channel<Status>();
  std::shared_ptr<CaptureHandle> handle(new CaptureHandle());
  auto blocks = make_channel<Block>();
  handle->send_stop_ = [blocks] {
    blocks->send(Block{.source = kMicrophone, .samples = {}, .stop = true});
  };
  handle->delivered_ = std::make_shared<std::atomic<std::uint64_t>>(0);

  const bool system_audio = sources == CaptureSources::kMicrophoneAndSystem;
  CaptureJob job{std::move(devices), device_name, system_audio, chunks, blocks, report,
                 handle->delivered_};
  handle->thread_ = std::thread(run_capture, std::move(job));

  auto outcome = report->receive_for(kStartTimeout, clock);
  if (outcome.value && outcome.value->ok()) return handle;

  // The caller gives up on this capture: a thread that comes up later must not keep a device.
  chunks->close();
  handle->send_stop_();
  if (outcome.value) {
    // The thread reported its failure and is ending by itself.
    handle->stop();
    return fail(outcome.value->error());
  }
  if (outcome.outcome == Channel<Status>::Outcome::kClosed) {
    handle->stop();
  } else {
    // Still busy opening a device: let it finish on its own rather than block the caller longer.
    // It holds its own share of the devices and channels, so nothing it uses goes away under it.
    handle->thread_.detach();
  }
  return fail(kDidNotStart);
}

}  // namespace murmelo::audio
