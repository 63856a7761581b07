#pragma once

// A real history.sqlite in a fresh data folder, prepared as start-up prepares it, with helpers to
// look at rows the way the program does not (raw SQL), so tests see what was really stored.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/guarded.h"
#include "store/database.h"
#include "store/history_schema.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::testing {

class HistoryDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Database::open(dir.path() / store::kDatabaseFileName);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(store::prepare_schema(opened.value()).ok());
    db.set(std::move(opened).value());
  }

  // Runs SQL that the program itself never runs (setting up odd rows, reading hidden columns).
  void exec(const std::string& sql) {
    auto done = db.with([&](store::Database& d) { return d.exec(sql); });
    ASSERT_TRUE(done.ok()) << done.error() << " in " << sql;
  }

  // The first column of the first row as text ("" when there is no row).
  std::string scalar(const std::string& sql) {
    return db.with([&](store::Database& d) -> std::string {
      auto stmt = d.prepare(sql);
      if (!stmt.ok()) return "error: " + stmt.error();
      auto row = (*stmt)->step();
      std::string value = row.ok() && *row ? (*stmt)->column_text(0) : std::string();
      (*stmt)->reset();
      return value;
    });
  }

  std::int64_t row_count() { return std::stoll(scalar("SELECT count(*) FROM history")); }

  std::filesystem::path recordings() const { return dir.path() / store::kRecordingsFolder; }

  // A kept recording for row `id`.
  void make_wav(std::int64_t id) {
    std::filesystem::create_directories(recordings());
    write_file(store::recording_path(dir.path(), id), "RIFF");
  }

  TempDir dir;
  FakeClock clock;
  Guarded<store::Database> db;
};

}  // namespace murmelo::testing
