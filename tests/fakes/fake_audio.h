#pragma once

// Fakes of the sound system for unit tests of the audio logic: devices whose streams the test
// drives by hand, and an output mute switch that records what it was asked.

#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_devices.h"
#include "platform/output_volume.h"

namespace murmelo::testing {

class FakeAudioDevices final : public platform::AudioDevices {
 public:
  FakeAudioDevices();
  ~FakeAudioDevices() override;

  // --- set-up
  // Adds a capture device (id = name unless given) with its configuration.
  platform::AudioDevice add_microphone(const std::string& name, platform::StreamConfig config,
                                       std::string id = {});
  // Sets the default output device and its loopback configuration.
  platform::AudioDevice set_output(const std::string& name, platform::StreamConfig loopback,
                                   platform::StreamConfig playback);
  void set_default_microphone(std::optional<platform::AudioDevice> device);
  void set_default_output(std::optional<platform::AudioDevice> device);
  void fail_listing(bool fail);
  // open_input/open_output on this device id fail with `error`.
  void fail_open(const std::string& id, std::string error);
  // Runs inside open_input before the stream exists (e.g. to block it).
  void on_open(std::function<void(const platform::AudioDevice&)> hook);

  // --- driving the streams
  // Hands `samples` interleaved samples to the data callback of the running stream on `id`, as
  // the device's thread would. False when no stream runs there.
  bool push(const std::string& id, const void* data, std::size_t samples);
  template <typename T>
  bool push(const std::string& id, const std::vector<T>& samples) {
    return push(id, samples.data(), samples.size());
  }
  // The device went away: calls `lost`, then drops the callbacks.
  bool lose(const std::string& id);
  // Asks the output stream for `samples` floats.
  std::vector<float> pull(std::size_t samples);

  // --- what happened
  int running_inputs() const;  // input streams alive now
  int running_outputs() const;
  int inputs_opened() const;  // input streams ever opened
  int outputs_opened() const;
  std::vector<std::string> running_input_ids() const;
  std::optional<platform::StreamConfig> last_output_config() const;

  // --- AudioDevices
  Result<std::vector<platform::AudioDevice>> capture_devices() override;
  std::optional<platform::AudioDevice> default_capture_device() override;
  std::optional<platform::AudioDevice> default_output_device() override;
  Result<platform::StreamConfig> input_config(const platform::AudioDevice& device) override;
  Result<platform::StreamConfig> output_config(const platform::AudioDevice& device) override;
  Result<std::unique_ptr<platform::AudioStream>> open_input(
      const platform::AudioDevice& device, const platform::StreamConfig& config,
      platform::InputCallbacks callbacks) override;
  Result<std::unique_ptr<platform::AudioStream>> open_output(const platform::AudioDevice& device,
                                                             const platform::StreamConfig& config,
                                                             platform::OutputFill fill) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

class FakeOutputVolume final : public platform::OutputVolume {
 public:
  std::optional<bool> is_muted() override;
  Status set_muted(bool muted) override;

  void set_state(std::optional<bool> muted);  // nothing = unreadable
  void fail_set(bool fail);
  // Runs inside set_muted, before the change (e.g. to hold it up).
  void on_set(std::function<void(bool)> hook);
  std::optional<bool> state() const;
  std::vector<bool> set_calls() const;

 private:
  mutable std::mutex mutex_;
  std::optional<bool> muted_ = false;
  bool fail_set_ = false;
  std::function<void(bool)> on_set_;
  std::vector<bool> calls_;
};

}  // namespace murmelo::testing
