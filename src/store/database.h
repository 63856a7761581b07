#pragma once

// The one SQLite connection of the program. It is opened without SQLite's own mutex; callers reach
// it only through AppState's mutex (Guarded<Database>), for one operation at a time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// SQLite's own types stay opaque here; only the store's sources include its header.
struct sqlite3;
struct sqlite3_stmt;

namespace murmelo::store {

class Statement;

class Database {
 public:
  Database() = default;
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (creating if absent) read-write, URI names allowed, multi-thread mode, busy timeout 5000
  // ms.
  static Result<Database> open(const std::filesystem::path& file);

  bool is_open() const { return db_ != nullptr; }

  // Runs a batch of statements.
  Status exec(std::string_view sql);

  // A prepared statement, cached on the connection and reset for reuse.
  Result<Statement*> prepare(const std::string& sql);

  std::int64_t last_insert_rowid() const;
  std::string last_error() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  void close();

  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> cache_;
};

enum class ColumnType { kInteger, kFloat, kText, kBlob, kNull };

// A prepared statement with numbered parameters (?1, ?2, ...). Bind, then step through the rows.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }

  // Returns true while a row is available, false when done; an error as its text.
  Result<bool> step();
  // Steps until done (for statements without rows).
  Status run();

  ColumnType column_type(int column) const;
  std::int64_t column_int(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;

  // Clears bindings and rewinds, ready for the next use.
  void reset();

 private:
  sqlite3_stmt* stmt_;
};

}  // namespace murmelo::store
