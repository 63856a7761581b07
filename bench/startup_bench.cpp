// Start-up from process start to a ready AppState (stages 1 to 7) on a data folder that has seen
// two years of use: 100,000 history rows and a settings file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "backend/app_info.h"
#include "backend/startup.h"
#include "base/clock.h"
#include "fakes/fake_system_paths.h"
#include "history_fixture.h"
#include "store/settings.h"

namespace {

using namespace murmelo;

struct UsedFolder {
  bench::ScratchDataDir root;
  testing::FakeSystemPaths paths;

  UsedFolder() {
    paths.data_root = root.path();
    const auto data_dir = root.path() / backend::application_id();
    bench::HistoryFixtureOptions options;
    options.now_ms = system_clock().now_ms();
    auto made = bench::fill_history(data_dir, options);
    if (!made.ok()) {
      std::cerr << "cannot generate the history: " << made.error() << '\n';
      std::abort();
    }
    store::Settings settings;
    settings.theme = "dark";
    settings.onboarded = true;
    if (!store::write_settings_file(data_dir, settings).ok()) std::abort();
  }
};

// Generated once and shared, since 100,000 rows take a few seconds to write.
UsedFolder& used_folder() {
  static UsedFolder folder;
  return folder;
}

void BM_StartupStages1To7(benchmark::State& state) {
  UsedFolder& folder = used_folder();
  for (auto _ : state) {
    auto app = backend::open_app_state(folder.paths, system_clock());
    if (!app.ok()) {
      state.SkipWithError(app.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(app->get());
  }
}
BENCHMARK(BM_StartupStages1To7)->Unit(benchmark::kMillisecond);

// Stage 6 alone, on a fresh connection as at start-up: the part of start-up that grows with the
// history, since the kept-audio query has to look at nearly every row older than 30 days.
void BM_KeptAudioRetentionOnly(benchmark::State& state) {
  const UsedFolder& folder = used_folder();
  const auto data_dir = folder.root.path() / backend::application_id();
  for (auto _ : state) {
    auto db = store::Database::open(data_dir / store::kDatabaseFileName);
    if (!db.ok()) {
      state.SkipWithError(db.error().c_str());
      break;
    }
    store::expire_kept_audio(*db, data_dir, system_clock().now_ms());
  }
}
BENCHMARK(BM_KeptAudioRetentionOnly)->Unit(benchmark::kMillisecond);

}  // namespace
