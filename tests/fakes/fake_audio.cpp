/*
 * Backs FakeAudioDevices with one Shared block, held by shared_ptr, that stores the configured
 * devices, the failure switches and a map of open streams keyed by a counter. open_input and
 * open_output add a Stream entry and return a FakeStream that erases that entry when destroyed, so
 * running_inputs and running_outputs count the handles the code under test still holds. push, lose
 * and pull find streams in that map and run their callbacks under the recursive mutex. Set-up
 * calls and the AudioDevices queries read and write the same block under that mutex.
 */
#include "fakes/fake_audio.h"

#include <utility>

namespace murmelo::testing {

using platform::AudioDevice;
using platform::StreamConfig;

// Stream handles hold this block by shared_ptr, so a handle destroyed after its FakeAudioDevices
// still has a map to erase itself from.
struct FakeAudioDevices::Shared {
  // An input entry keeps its callbacks and leaves fill empty; an output entry keeps fill and
  // leaves input empty.
  struct Stream {
    std::string device_id;
    bool output = false;
    platform::InputCallbacks input;
    platform::OutputFill fill;
  };

  // Held while a callback runs, so a stream is never released in the middle of one.
  mutable std::recursive_mutex mutex;
  std::vector<AudioDevice> microphones;
  // Keyed by device id; adding a microphone with an id already used replaces its configuration.
  std::map<std::string, StreamConfig> input_configs;
  // Set to the first microphone added unless a test has set it already.
  std::optional<AudioDevice> default_microphone;
  std::optional<AudioDevice> output;
  std::optional<StreamConfig> loopback_config;
  std::optional<StreamConfig> playback_config;
  bool fail_listing = false;
  // Device id to error text; an entry applies to every later open of that id, input or output.
  std::map<std::string, std::string> open_errors;
  std::function<void(const AudioDevice&)> on_open;
  // Keys come from next_stream, which only grows, so they are never reused and map order is
  // opening order.
  std::map<int, Stream> streams;
  int next_stream = 1;
  // Count successful opens only and are never lowered when a stream closes.
  int inputs_opened = 0;
  int outputs_opened = 0;
  std::optional<StreamConfig> last_output_config;

  // Returns the oldest stream on that id in that direction, or null; the pointer is good only
  // while the mutex is held and the entry exists.
  Stream* running(const std::string& id, bool output) {
    for (auto& [key, stream] : streams) {
      if (stream.device_id == id && stream.output == output) return &stream;
    }
    return nullptr;
  }
};

namespace {

class FakeStream final : public platform::AudioStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioDevices::Shared> shared, int key)
      : shared_(std::move(shared)), key_(key) {}
  // The mutex is recursive, so a handle destroyed from inside a callback that push, lose or pull
  // runs on this thread does not deadlock here.
  ~FakeStream() override {
    std::lock_guard lock(shared_->mutex);
    shared_->streams.erase(key_);
  }

 private:
  std::shared_ptr<FakeAudioDevices::Shared> shared_;
  int key_;
};

}  // namespace

FakeAudioDevices::FakeAudioDevices() : shared_(std::make_shared<Shared>()) {}
FakeAudioDevices::~FakeAudioDevices() = default;

// add_microphone("Mic", cfg) gives a device with id "Mic"; passing id "usb-1" keeps the name "Mic"
// but lists and configures it under "usb-1". Adding the same id twice lists it twice.
AudioDevice FakeAudioDevices::add_microphone(const std::string& name, StreamConfig config,
                                             std::string id) {
  std::lock_guard lock(shared_->mutex);
  AudioDevice device{id.empty() ? name : std::move(id), name, false};
  shared_->microphones.push_back(device);
  shared_->input_configs[device.id] = config;
  if (!shared_->default_microphone) shared_->default_microphone = device;
  return device;
}

// Both id and name are the given name; it replaces any earlier output, and its loopback and
// playback configurations are what input_config and output_config report for output devices.
AudioDevice FakeAudioDevices::set_output(const std::string& name, StreamConfig loopback,
                                         StreamConfig playback) {
  std::lock_guard lock(shared_->mutex);
  AudioDevice device{name, name, true};
  shared_->output = device;
  shared_->loopback_config = loopback;
  shared_->playback_config = playback;
  return device;
}

// Passing nothing makes default_capture_device report none.
void FakeAudioDevices::set_default_microphone(std::optional<AudioDevice> device) {
  std::lock_guard lock(shared_->mutex);
  shared_->default_microphone = std::move(device);
}

void FakeAudioDevices::set_default_output(std::optional<AudioDevice> device) {
  std::lock_guard lock(shared_->mutex);
  shared_->output = std::move(device);
}

void FakeAudioDevices::fail_listing(bool fail) {
  std::lock_guard lock(shared_->mutex);
  shared_->fail_listing = fail;
}

void FakeAudioDevices::fail_open(const std::string& id, std::string error) {
  std::lock_guard lock(shared_->mutex);
  shared_->open_errors[id] = std::move(error);
}

void FakeAudioDevices::on_open(std::function<void(const AudioDevice&)> hook) {
  std::lock_guard lock(shared_->mutex);
  shared_->on_open = std::move(hook);
}

// False when no input stream runs on id or its data callback is empty, which is the case after
// lose.
bool FakeAudioDevices::push(const std::string& id, const void* data, std::size_t samples) {
  std::lock_guard lock(shared_->mutex);
  auto* stream = shared_->running(id, false);
  if (stream == nullptr || !stream->input.data) return false;
  stream->input.data(data, samples);
  return true;
}

bool FakeAudioDevices::lose(const std::string& id) {
  std::lock_guard lock(shared_->mutex);
  auto* stream = shared_->running(id, false);
  if (stream == nullptr || !stream->input.data) return false;
  // Moves the callbacks out, so later push and lose on this stream return false while the handle
  // still counts as running, and the local copy keeps lost alive even if it destroys the handle.
  auto callbacks = std::exchange(stream->input, {});
  if (callbacks.lost) callbacks.lost();
  return true;
}

std::vector<float> FakeAudioDevices::pull(std::size_t samples) {
  std::lock_guard lock(shared_->mutex);
  // Only the oldest output stream with a fill is asked; samples it does not write come back as
  // -2.0f. With no output stream the result is empty, as it also is for pull(0).
  std::vector<float> out(samples, -2.0f);
  for (auto& [key, stream] : shared_->streams) {
    if (stream.output && stream.fill) {
      stream.fill(out.data(), out.size());
      return out;
    }
  }
  return {};
}

int FakeAudioDevices::running_inputs() const {
  std::lock_guard lock(shared_->mutex);
  int count = 0;
  // Lost inputs still count here until their handle is destroyed.
  for (const auto& [key, stream] : shared_->streams) count += stream.output ? 0 : 1;
  return count;
}

int FakeAudioDevices::running_outputs() const {
  std::lock_guard lock(shared_->mutex);
  int count = 0;
  for (const auto& [key, stream] : shared_->streams) count += stream.output ? 1 : 0;
  return count;
}

int FakeAudioDevices::inputs_opened() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->inputs_opened;
}

int FakeAudioDevices::outputs_opened() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->outputs_opened;
}

// In opening order; a device with two input streams appears twice.
std::vector<std::string> FakeAudioDevices::running_input_ids() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<std::string> ids;
  for (const auto& [key, stream] : shared_->streams) {
    if (!stream.output) ids.push_back(stream.device_id);
  }
  return ids;
}

std::optional<StreamConfig> FakeAudioDevices::last_output_config() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->last_output_config;
}

Result<std::vector<AudioDevice>> FakeAudioDevices::capture_devices() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->fail_listing) return fail("listing failed");
  return shared_->microphones;
}

std::optional<AudioDevice> FakeAudioDevices::default_capture_device() {
  std::lock_guard lock(shared_->mutex);
  return shared_->default_microphone;
}

std::optional<AudioDevice> FakeAudioDevices::default_output_device() {
  std::lock_guard lock(shared_->mutex);
  return shared_->output;
}

// Any output device gets the loopback configuration, whatever its id; microphones are looked up by
// id.
Result<StreamConfig> FakeAudioDevices::input_config(const AudioDevice& device) {
  std::lock_guard lock(shared_->mutex);
  if (device.output) {
    if (shared_->loopback_config) return *shared_->loopback_config;
    return fail("no such output");
  }
  auto it = shared_->input_configs.find(device.id);
  if (it == shared_->input_configs.end()) return fail("no such device");
  return it->second;
}

Result<StreamConfig> FakeAudioDevices::output_config(const AudioDevice& device) {
  std::lock_guard lock(shared_->mutex);
  if (!device.output || !shared_->playback_config) return fail("no such output");
  return *shared_->playback_config;
}

// The configuration passed in is not recorded; only open_output keeps its configuration.
Result<std::unique_ptr<platform::AudioStream>> FakeAudioDevices::open_input(
    const AudioDevice& device, const StreamConfig&, platform::InputCallbacks callbacks) {
  // The hook is copied under the lock and run unlocked, so a hook that blocks does not hold up
  // other threads; a fail_open it sets still applies because errors are checked afterwards.
  std::function<void(const AudioDevice&)> hook;
  {
    std::lock_guard lock(shared_->mutex);
    hook = shared_->on_open;
  }
  if (hook) hook(device);
  std::lock_guard lock(shared_->mutex);
  if (auto it = shared_->open_errors.find(device.id); it != shared_->open_errors.end()) {
    return fail(it->second);
  }
  // The key is taken only after the error check, so failed opens use no key and are not counted.
  const int key = shared_->next_stream++;
  shared_->streams[key] = Shared::Stream{device.id, false, std::move(callbacks), {}};
  ++shared_->inputs_opened;
  return std::unique_ptr<platform::AudioStream>(std::make_unique<FakeStream>(shared_, key));
}

// Does not run the on_open hook; last_output_config changes only on success.
Result<std::unique_ptr<platform::AudioStream>> FakeAudioDevices::open_output(
    const AudioDevice& device, const StreamConfig& config, platform::OutputFill fill) {
  std::lock_guard lock(shared_->mutex);
  if (auto it = shared_->open_errors.find(device.id); it != shared_->open_errors.end()) {
    return fail(it->second);
  }
  const int key = shared_->next_stream++;
  shared_->streams[key] = Shared::Stream{device.id, true, {}, std::move(fill)};
  ++shared_->outputs_opened;
  shared_->last_output_config = config;
  return std::unique_ptr<platform::AudioStream>(std::make_unique<FakeStream>(shared_, key));
}

std::optional<bool> FakeOutputVolume::is_muted() {
  std::lock_guard lock(mutex_);
  return muted_;
}

// The hook runs unlocked before anything is recorded; the call is recorded even when it fails.
// With fail_set(true), set_muted(true) leaves set_calls as {true} and the state false.
Status FakeOutputVolume::set_muted(bool muted) {
  std::function<void(bool)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = on_set_;
  }
  if (hook) hook(muted);
  std::lock_guard lock(mutex_);
  calls_.push_back(muted);
  if (fail_set_) return fail("set failed");
  muted_ = muted;
  return {};
}

void FakeOutputVolume::set_state(std::optional<bool> muted) {
  std::lock_guard lock(mutex_);
  muted_ = muted;
}

void FakeOutputVolume::fail_set(bool fail) {
  std::lock_guard lock(mutex_);
  fail_set_ = fail;
}

void FakeOutputVolume::on_set(std::function<void(bool)> hook) {
  std::lock_guard lock(mutex_);
  on_set_ = std::move(hook);
}

std::optional<bool> FakeOutputVolume::state() const {
  std::lock_guard lock(mutex_);
  return muted_;
}

std::vector<bool> FakeOutputVolume::set_calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace murmelo::testing
