#pragma once

// Mutes the default output while the user dictates, and only if we were the ones who muted it.

#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>

#include "audio/recording.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "platform/output_volume.h"

namespace murmelo::sysaudio {

class OutputMute {
 public:
  static constexpr Millis kDelay{250};

  // `note`: the file that says we muted the output, so that a crash or a kill cannot leave the
  // user's speakers muted for good (restore_output_left_muted at the next start). Empty: none.
  explicit OutputMute(platform::OutputVolume& volume, Clock& clock = system_clock(),
                      std::filesystem::path note = {})
      : volume_(volume), clock_(clock), note_(std::move(note)) {}

  // Waits 250 ms, then mutes the default output, unless by then the recording has ended or is a
  // meeting, we muted it already, or it is muted (or unreadable) already. Blocks the caller; a
  // stop request ends the wait without muting.
  void mute_output_later(audio::RecordingSlot& recording, std::stop_token stop = {});

  // Unmutes the output if we muted it. A restore that arrives during a pending mute waits for it
  // and then undoes it.
  void restore_output();

  bool muted_by_us() const;

 private:
  platform::OutputVolume& volume_;
  Clock& clock_;
  std::filesystem::path note_;
  // Serialises mute and restore; held across the one volume call each makes, which is what lets a
  // restore wait for a mute in progress.
  mutable std::mutex mutex_;
  bool muted_by_us_ = false;
};

// At start-up: when the note is there, the program that muted the output never put it back (it
// crashed or was killed). Unmutes the default output and deletes the note; true when it did.
bool restore_output_left_muted(platform::OutputVolume& volume, const std::filesystem::path& note);

}  // namespace murmelo::sysaudio
