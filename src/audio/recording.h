#pragma once

// The recording in progress, as held in AppState's recording slot.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/guarded.h"
#include "base/recording_kind.h"

namespace murmelo::audio {

class CaptureHandle;

// How a recording is stopped: finished, so that what was said is transcribed, or cancelled.
enum class StopMode { kFinish, kCancel };

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct Recording {
  // Stopping it ends the chunk stream. Null while the microphone is still starting: the slot is
  // taken then, but a stop only marks the recording cancelled and the start ends it.
  std::shared_ptr<CaptureHandle> capture;
  std::int64_t started_ms = 0;  // monotonic instant the capture came up
  CancelFlag cancelled = std::make_shared<std::atomic<bool>>(false);
  RecordingKind mode = RecordingKind::kDictation;
};

// Empty while nothing records.
using RecordingSlot = Guarded<std::optional<Recording>>;

}  // namespace murmelo::audio
