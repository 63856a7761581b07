#include "sysaudio/output_mute.h"

namespace murmelo::sysaudio {

void OutputMute::mute_output_later(audio::RecordingSlot& recording, std::stop_token stop) {
  if (!clock_.sleep_for(kDelay, stop)) return;
  std::lock_guard lock(mutex_);
  if (muted_by_us_) return;
  const bool dictating = recording.with([](const std::optional<audio::Recording>& slot) {
    return slot.has_value() && slot->mode != audio::RecordingMode::kMeeting;
  });
  if (!dictating) return;
  // A device the user muted is left alone, and so is one we cannot read.
  const auto muted = volume_.is_muted();
  if (!muted.has_value() || *muted) return;
  // Set even when the call failed: restoring an output that is not muted does no harm.
  (void)volume_.set_muted(true);
  muted_by_us_ = true;
}

void OutputMute::restore_output() {
  std::lock_guard lock(mutex_);
  if (!muted_by_us_) return;
  (void)volume_.set_muted(false);
  muted_by_us_ = false;
}

bool OutputMute::muted_by_us() const {
  std::lock_guard lock(mutex_);
  return muted_by_us_;
}

}  // namespace murmelo::sysaudio
