#pragma once

// The recording in progress, as held in AppState's recording slot.

#include <atomic>
#include <cstdint>
#include <memory>

namespace murmelo::audio {
class CaptureHandle;
}

namespace murmelo::dictation {

enum class RecordingMode { kDictation, kTranslate, kTransform, kMeeting };

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct Recording {
  std::shared_ptr<audio::CaptureHandle> capture;  // stopping it ends the chunk stream
  std::int64_t started_ms = 0;                    // monotonic instant the capture came up
  CancelFlag cancelled = std::make_shared<std::atomic<bool>>(false);
  RecordingMode mode = RecordingMode::kDictation;
};

}  // namespace murmelo::dictation
