// Start-up from process start to a ready AppState (stages 1 to 7) on a data folder that has seen
// two years of use: 100,000 history rows and a settings file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "base/clock.h"
#include "fakes/fake_system_paths.h"
#include "history_fixture.h"
#include "shell/app_info.h"
#include "shell/startup.h"
#include "store/settings.h"

namespace {

using namespace murmelo;

struct UsedFolder {
  bench::ScratchDataDir root;
  testing::FakeSystemPaths paths;

  UsedFolder() {
    paths.data_root = root.path();
    const auto data_dir = root.path() / shell::application_id();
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

void BM_StartupStages1To7(benchmark::State& state) {
  static UsedFolder folder;
  for (auto _ : state) {
    auto app = shell::open_app_state(folder.paths, system_clock());
    if (!app.ok()) {
      state.SkipWithError(app.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(app->get());
  }
}
BENCHMARK(BM_StartupStages1To7)->Unit(benchmark::kMillisecond);

// The first start on a history written without the retention index builds it once.
void BM_FirstStartBuildsRetentionIndex(benchmark::State& state) {
  static UsedFolder folder;
  const auto database_file = folder.root.path() / shell::application_id() / "history.sqlite";
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto db = store::Database::open(database_file);
      if (!db.ok() || !db->exec("DROP INDEX IF EXISTS history_kept_audio").ok()) {
        state.SkipWithError("cannot drop the index");
        break;
      }
    }
    state.ResumeTiming();
    auto app = shell::open_app_state(folder.paths, system_clock());
    if (!app.ok()) {
      state.SkipWithError(app.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(app->get());
  }
}
BENCHMARK(BM_FirstStartBuildsRetentionIndex)->Unit(benchmark::kMillisecond);

}  // namespace
