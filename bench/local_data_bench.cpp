// Statistics over two years of heavy use (100,000 history rows), and keeping a 10-minute recording
// as a WAV file.
//
// Targets on the 2-core development machine: `stats` under 150 ms, `keep_as_wav` of 10 minutes
// (19.2 MB) under 50 ms.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "audio/recording_file.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "history_fixture.h"
#include "store/database.h"
#include "store/history_schema.h"
#include "store/stats.h"

namespace murmelo::bench {
namespace {

// A clock that stands still at the fixture's "now" and moves one millisecond per reading, so every
// recording file gets a name of its own.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::int64_t start_ms) : now_(start_ms) {}
  std::int64_t now_ms() const override { return now_++; }
  std::int64_t monotonic_ms() const override { return now_; }
  bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable_any&, std::int64_t,
                  const std::function<bool()>& ready, std::stop_token) override {
    return ready();
  }

 private:
  mutable std::atomic<std::int64_t> now_;
};

class History {
 public:
  static History& get() {
    static History instance;
    return instance;
  }

  Guarded<store::Database>& db() { return db_; }
  const HistoryFixtureOptions& options() const { return options_; }

 private:
  History() {
    auto made = fill_history(dir_.path(), options_);
    if (!made.ok()) {
      std::cerr << "cannot generate the history: " << made.error() << '\n';
      std::abort();
    }
    auto opened = store::Database::open(dir_.path() / store::kDatabaseFileName);
    if (!opened.ok()) std::abort();
    db_.set(std::move(opened).value());
  }

  HistoryFixtureOptions options_{.rows = 100'000};
  ScratchDataDir dir_;
  Guarded<store::Database> db_;
};

void BM_StatsOn100kRows(benchmark::State& state) {
  auto& history = History::get();
  SteppingClock clock(history.options().now_ms);
  for (auto _ : state) {
    auto result = store::stats(history.db(), clock);
    if (!result.ok()) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_StatsOn100kRows)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_KeepTenMinutesAsWav(benchmark::State& state) {
  ScratchDataDir dir;
  SteppingClock clock(1'700'000'000'000);
  // Ten minutes in the 20 ms chunks capture delivers.
  std::vector<std::int16_t> chunk(320);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::int16_t>(i * 97);
  constexpr int kChunks = 10 * 60 * 50;
  std::int64_t entry = 0;
  for (auto _ : state) {
    state.PauseTiming();
    audio::RecordingFile file = audio::open_recording_file(dir.path(), clock);
    for (int i = 0; i < kChunks; ++i) file.append_chunk(chunk);
    const auto target = store::recording_path(dir.path(), ++entry);
    state.ResumeTiming();

    if (!file.keep_as_wav(target)) {
      state.SkipWithError("keep_as_wav failed");
      return;
    }

    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kChunks * 320 * 2);
}
BENCHMARK(BM_KeepTenMinutesAsWav)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace murmelo::bench
