#pragma once

// Mutes the default output while the user dictates, and only if we were the ones who muted it.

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

  explicit OutputMute(platform::OutputVolume& volume, Clock& clock = system_clock())
      : volume_(volume), clock_(clock) {}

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
  // Serialises mute and restore; held across the one volume call each makes, which is what lets a
  // restore wait for a mute in progress.
  mutable std::mutex mutex_;
  bool muted_by_us_ = false;
};

}  // namespace murmelo::sysaudio
