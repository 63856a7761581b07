#include "sysaudio/output_mute.h"

#include <fstream>
#include <system_error>

namespace murmelo::sysaudio {
namespace {

void write_note(const std::filesystem::path& note) {
  if (note.empty()) return;
  std::ofstream out(note, std::ios::binary | std::ios::trunc);
  out << "muted\n";
}

void remove_note(const std::filesystem::path& note) {
  if (note.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(note, ignored);
}

}  // namespace

void OutputMute::mute_output_later(audio::RecordingSlot& recording, std::stop_token stop) {
  if (!clock_.sleep_for(kDelay, stop)) return;
  std::lock_guard lock(mutex_);
  if (muted_by_us_) return;
  const bool dictating = recording.with([](const std::optional<audio::Recording>& slot) {
    return slot.has_value() && slot->mode != RecordingKind::kMeeting;
  });
  if (!dictating) return;
  // A device the user muted is left alone, and so is one we cannot read.
  const auto muted = volume_.is_muted();
  if (!muted.has_value() || *muted) return;
  // Written before the mute, so that no moment exists where the output is muted and nothing says
  // so. Set even when the call failed: restoring an output that is not muted does no harm.
  write_note(note_);
  (void)volume_.set_muted(true);
  muted_by_us_ = true;
}

void OutputMute::restore_output() {
  std::lock_guard lock(mutex_);
  if (!muted_by_us_) return;
  (void)volume_.set_muted(false);
  muted_by_us_ = false;
  remove_note(note_);
}

bool OutputMute::muted_by_us() const {
  std::lock_guard lock(mutex_);
  return muted_by_us_;
}

bool restore_output_left_muted(platform::OutputVolume& volume, const std::filesystem::path& note) {
  std::error_code error;
  if (note.empty() || !std::filesystem::exists(note, error)) return false;
  (void)volume.set_muted(false);
  remove_note(note);
  return true;
}

}  // namespace murmelo::sysaudio
