// The history page and the correction count on two years of heavy use (100,000 rows).
//
// Targets on the 2-core development machine: the unfiltered history command under 2 ms, a text
// query under 50 ms and one that matches nothing under 10 ms, the correction count of 2,000 against
// 2,000 words under 15 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "base/guarded.h"
#include "base/text.h"
#include "history_fixture.h"
#include "store/database.h"
#include "store/fixes.h"
#include "store/history_commands.h"

namespace murmelo::bench {
namespace {

// One generated database shared by every benchmark of this executable.
class History {
 public:
  static History& get() {
    static History instance;
    return instance;
  }

  Guarded<store::Database>& db() { return db_; }

 private:
  History() {
    auto made = fill_history(dir_.path(), {.rows = 100'000});
    if (!made.ok()) {
      std::cerr << "cannot generate the history: " << made.error() << '\n';
      std::abort();
    }
    auto opened = store::Database::open(dir_.path() / store::kDatabaseFileName);
    if (!opened.ok()) std::abort();
    db_.set(std::move(opened).value());
  }

  ScratchDataDir dir_;
  Guarded<store::Database> db_;
};

void run_history(benchmark::State& state, const store::HistoryArgs& args) {
  auto& db = History::get().db();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto result = store::history(db, args);
    if (!result.ok()) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    rows = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_HistoryUnfiltered(benchmark::State& state) {
  run_history(state, {});
}
BENCHMARK(BM_HistoryUnfiltered)->Unit(benchmark::kMillisecond);

// A word that about one dictation in thirteen contains: the 300 newest matches are found early.
void BM_HistoryTextQuery(benchmark::State& state) {
  run_history(state, {.query = "invoice"});
}
BENCHMARK(BM_HistoryTextQuery)->Unit(benchmark::kMillisecond);

// A text no row contains: only the newest rows are read, the search index answers for the rest.
void BM_HistoryTextQueryNoMatch(benchmark::State& state) {
  run_history(state, {.query = "zebra crossing"});
}
BENCHMARK(BM_HistoryTextQueryNoMatch)->Unit(benchmark::kMillisecond);

// A common word among few rows: the newest rows do not hold enough, so the index picks the rest.
void BM_HistoryTextQueryLikedOnly(benchmark::State& state) {
  run_history(state, {.query = "invoice", .liked = true});
}
BENCHMARK(BM_HistoryTextQueryLikedOnly)->Unit(benchmark::kMillisecond);

// The longest texts that are still compared: 2,000 spoken words against their processed form.
void BM_Fixes2000Words(benchmark::State& state) {
  std::mt19937 rng(7);
  const auto dictated = fixture_detail::dictate(rng, 2000);
  const int words = static_cast<int>(text::words(dictated.text).size());
  int count = 0;
  for (auto _ : state) {
    count = store::fixes(dictated.raw, dictated.text);
    benchmark::DoNotOptimize(count);
  }
  state.counters["text_words"] = words;
  state.counters["fixes"] = count;
}
BENCHMARK(BM_Fixes2000Words)->Unit(benchmark::kMillisecond);

// The worst case of the table: no word in common, so the counts keep growing in every cell.
void BM_Fixes2000DifferentWords(benchmark::State& state) {
  std::string raw;
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    raw += "said" + std::to_string(i) + ' ';
    text += "Written" + std::to_string(i) + ", ";
  }
  for (auto _ : state) benchmark::DoNotOptimize(store::fixes(raw, text));
}
BENCHMARK(BM_Fixes2000DifferentWords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmelo::bench
