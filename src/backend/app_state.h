#pragma once

// The one application state, created once at start-up and alive until the process ends. Each member
// that changes has its own mutex, held for one short critical section only; no code holds two of
// them at once.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "audio/recording.h"
#include "base/guarded.h"
#include "store/database.h"
#include "store/settings.h"

namespace murmelo::audio {
class CaptureHandle;
}

namespace murmelo::backend {

struct AppState {
  AppState(std::filesystem::path dir, store::Database database, store::Settings initial)
      : data_dir(std::move(dir)), db(std::move(database)), settings(std::move(initial)) {}

  const std::filesystem::path data_dir;
  Guarded<store::Database> db;
  Guarded<store::Settings> settings;
  audio::RecordingSlot recording;
  Guarded<std::shared_ptr<audio::CaptureHandle>> mic_test;  // null when no test runs
  std::atomic<bool> recovering{false};
};

}  // namespace murmelo::backend
