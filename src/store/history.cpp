#include "store/history.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "store/fixes.h"
#include "store/settings.h"

namespace murmelo::store {
namespace {

constexpr const char* kAddEntry =
    "INSERT INTO history(created,kind,text,raw,app,category,fixes,seconds) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)";
constexpr const char* kAddFailedEntry =
    "INSERT INTO history(created,kind,text,raw,app,category,fixes,seconds,failed) "
    "VALUES(?1,?2,'','',?3,?4,0,?5,1)";
constexpr const char* kEntryById =
    "SELECT id,created,kind,text,raw,app,seconds,summary,liked,grp,audio,failed FROM history WHERE "
    "id=?1";
constexpr const char* kQuery =
    "SELECT id,created,kind,text,raw,app,seconds,summary,liked,grp,audio,failed FROM history WHERE "
    "(?1='' OR text LIKE '%'||?1||'%') AND (?2='' OR kind=?2) AND (?4=0 OR liked=1) AND (?5='' OR "
    "grp=?5) ORDER BY created DESC, id DESC LIMIT ?3";
// A text of three or more characters is looked for first among the newest rows (those from the
// kRecentRows-th newest on, ?6): when they hold `limit` matches, they are the answer, as a scan
// would have found them first. Otherwise the search index narrows the rows (?6, see index_filter)
// and the LIKE still decides. Only ids are sorted, not the long texts; ties in time go to the
// higher id in every one of these queries.
constexpr std::int64_t kRecentRows = 5000;
constexpr const char* kRecentBoundary =
    "SELECT created FROM history ORDER BY created DESC LIMIT 1 OFFSET ?1";
constexpr const char* kRecentQuery =
    "SELECT id,created,kind,text,raw,app,seconds,summary,liked,grp,audio,failed FROM history WHERE "
    "created>=?6 AND text LIKE '%'||?1||'%' AND (?2='' OR kind=?2) AND (?4=0 OR liked=1) AND "
    "(?5='' OR grp=?5) ORDER BY created DESC, id DESC LIMIT ?3";
constexpr const char* kIndexedQuery =
    "SELECT id,created,kind,text,raw,app,seconds,summary,liked,grp,audio,failed FROM history WHERE "
    "id IN (SELECT id FROM history WHERE id IN (SELECT rowid FROM history_search WHERE "
    "history_search MATCH ?6) AND text LIKE '%'||?1||'%' AND (?2='' OR kind=?2) AND (?4=0 OR "
    "liked=1) AND (?5='' OR grp=?5) ORDER BY created DESC, id DESC LIMIT ?3) ORDER BY created "
    "DESC, id DESC";
constexpr const char* kGroups =
    "SELECT grp FROM history WHERE grp<>'' GROUP BY grp ORDER BY MAX(created) DESC";
constexpr const char* kSetSummary = "UPDATE history SET summary=?1 WHERE id=?2";
constexpr const char* kSetLiked = "UPDATE history SET liked=?1 WHERE id=?2";
constexpr const char* kSetGroup = "UPDATE history SET grp=?1 WHERE id=?2";
constexpr const char* kSetAudio = "UPDATE history SET audio=?1 WHERE id=?2";
constexpr const char* kTranscribedLater =
    "UPDATE history SET text=?1, raw=?2, fixes=?3, failed=0 WHERE id=?4";
constexpr const char* kDeleteOne = "DELETE FROM history WHERE id=?1";
constexpr const char* kDeleteAll = "DELETE FROM history";
constexpr const char* kNoteRecovered = "INSERT OR IGNORE INTO recovered(item) VALUES(?1)";
constexpr const char* kWasRecovered = "SELECT 1 FROM recovered WHERE item=?1";
constexpr const char* kForgetRecovered = "DELETE FROM recovered WHERE item=?1";

// Rewinds a statement when the rows are no longer wanted, so it does not keep a read transaction
// open on the shared connection.
class Rewind {
 public:
  explicit Rewind(Statement& stmt) : stmt_(stmt) {}
  ~Rewind() { stmt_.reset(); }
  Rewind(const Rewind&) = delete;
  Rewind& operator=(const Rewind&) = delete;

 private:
  Statement& stmt_;
};

bool is_integer(const Statement& row, int column) {
  return row.column_type(column) == ColumnType::kInteger;
}
bool is_number(const Statement& row, int column) {
  const ColumnType type = row.column_type(column);
  return type == ColumnType::kInteger || type == ColumnType::kFloat;
}
// Text that the pages can receive: JSON strings must be valid UTF-8.
std::optional<std::string> text_column(const Statement& row, int column) {
  if (row.column_type(column) != ColumnType::kText) return std::nullopt;
  std::string value = row.column_text(column);
  if (!text::is_valid_utf8(value)) return std::nullopt;
  return value;
}

// The current row of a select of the twelve HistoryItem columns, or nothing when a column holds a
// value of another type (a file changed by hand or by a faulty older revision).
std::optional<HistoryItem> read_item(const Statement& row) {
  if (!is_integer(row, 0) || !is_integer(row, 1) || !is_number(row, 6) || !is_integer(row, 8) ||
      !is_integer(row, 10) || !is_integer(row, 11)) {
    return std::nullopt;
  }
  auto kind = text_column(row, 2);
  auto text = text_column(row, 3);
  auto raw = text_column(row, 4);
  auto app = text_column(row, 5);
  auto summary = text_column(row, 7);
  auto group = text_column(row, 9);
  if (!kind || !text || !raw || !app || !summary || !group) return std::nullopt;
  return HistoryItem{
      .id = row.column_int(0),
      .created = row.column_int(1),
      .kind = std::move(*kind),
      .text = std::move(*text),
      .raw = std::move(*raw),
      .app = std::move(*app),
      .seconds = row.column_double(6),
      .summary = std::move(*summary),
      .liked = row.column_int(8) != 0,
      .group = std::move(*group),
      .audio = row.column_int(10) != 0,
      .failed = row.column_int(11) != 0,
  };
}

// The index finds runs of three or more characters regardless of case: every row whose text is LIKE
// '%search%' contains each run between the wildcards (% and _) of the search, ASCII case aside, and
// so matches all of them in the index. Returns the index query for those runs, or "" when the
// search has none (or is not valid UTF-8), and only a scan of the rows answers it.
std::string index_filter(std::string_view search) {
  if (!text::is_valid_utf8(search) || search.find('\0') != std::string_view::npos) return {};
  std::string filter;
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find_first_of("%_", start);
    if (end == std::string_view::npos) end = search.size();
    const std::string_view run = search.substr(start, end - start);
    const auto characters = std::count_if(run.begin(), run.end(), [](char byte) {
      return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    });
    if (characters >= 3) {
      if (!filter.empty()) filter += " AND ";
      filter += '"';
      for (const char c : run) filter += c == '"' ? std::string("\"\"") : std::string(1, c);
      filter += '"';
    }
    start = end + 1;
  }
  return filter;
}

// Runs one statement without rows; `bind` fills its parameters. The caller holds the lock.
template <typename Bind>
Status run_locked(Database& db, const char* sql, Bind&& bind) {
  Statement& stmt = *MURMELO_TRY(db.prepare(sql));
  Rewind rewind(stmt);
  bind(stmt);
  return stmt.run();
}

template <typename Bind>
Status run(Guarded<Database>& guarded, const char* sql, Bind&& bind) {
  return guarded.with([&](Database& db) { return run_locked(db, sql, bind); });
}

// Runs one INSERT and returns the new row's id. The caller holds the lock.
template <typename Bind>
Result<std::int64_t> insert_locked(Database& db, const char* sql, Bind&& bind) {
  Statement& stmt = *MURMELO_TRY(db.prepare(sql));
  Rewind rewind(stmt);
  bind(stmt);
  MURMELO_TRY(stmt.run());
  return db.last_insert_rowid();
}

// The new row's id is read under the same lock as the insert.
template <typename Bind>
Result<std::int64_t> insert(Guarded<Database>& guarded, const char* sql, Bind&& bind) {
  return guarded.with([&](Database& db) { return insert_locked(db, sql, bind); });
}

}  // namespace

void to_json(json& out, const HistoryItem& item) {
  to_json(out, HistoryItem(item));
}

void to_json(json& out, HistoryItem&& item) {
  out = json{
      {"id", item.id},
      {"created", item.created},
      {"kind", std::move(item.kind)},
      {"text", std::move(item.text)},
      {"raw", std::move(item.raw)},
      {"app", std::move(item.app)},
      {"seconds", item.seconds},
      {"summary", std::move(item.summary)},
      {"liked", item.liked},
      {"group", std::move(item.group)},
      {"audio", item.audio},
      {"failed", item.failed},
  };
}

HistoryKeeping history_keeping(const Settings& settings) {
  return settings.save_history ? HistoryKeeping::kOn : HistoryKeeping::kOff;
}

Result<std::int64_t> add_history_entry(Guarded<Database>& db, const Clock& clock,
                                       HistoryKeeping keeping, const NewEntry& entry) {
  if (keeping == HistoryKeeping::kOff || text::trim(entry.text).empty()) return std::int64_t{0};
  // Computed before taking the lock: on long texts it is the slowest part of the insert.
  const int count = fixes(entry.raw, entry.text);
  const std::int64_t created = clock.now_ms();
  auto bind_entry = [&](Statement& stmt) {
    stmt.bind(1, created)
        .bind(2, entry.kind)
        .bind(3, entry.text)
        .bind(4, entry.raw)
        .bind(5, entry.app)
        .bind(6, entry.category)
        .bind(7, count)
        .bind(8, entry.seconds);
  };
  if (entry.recovered_item.empty()) return insert(db, kAddEntry, bind_entry);
  return db.with([&](Database& d) -> Result<std::int64_t> {
    MURMELO_TRY(d.exec("BEGIN IMMEDIATE"));
    auto added = insert_locked(d, kAddEntry, bind_entry);
    Status noted = added.ok()
                       ? run_locked(d, kNoteRecovered,
                                    [&](Statement& stmt) { stmt.bind(1, entry.recovered_item); })
                       : Status(fail(added.error()));
    if (noted.ok()) noted = d.exec("COMMIT");
    if (!noted.ok()) {
      (void)d.exec("ROLLBACK");
      return fail(noted.error());
    }
    return added;
  });
}

Result<bool> was_recovered(Guarded<Database>& guarded, std::string_view item) {
  return guarded.with([&](Database& db) -> Result<bool> {
    Statement& stmt = *MURMELO_TRY(db.prepare(kWasRecovered));
    Rewind rewind(stmt);
    stmt.bind(1, item);
    return stmt.step();
  });
}

Status forget_recovered(Guarded<Database>& db, std::string_view item) {
  return run(db, kForgetRecovered, [&](Statement& stmt) { stmt.bind(1, item); });
}

Result<std::int64_t> add_failed_history_entry(Guarded<Database>& db, const Clock& clock,
                                              const FailedEntry& entry) {
  const std::int64_t created = clock.now_ms();
  return insert(db, kAddFailedEntry, [&](Statement& stmt) {
    stmt.bind(1, created)
        .bind(2, entry.kind)
        .bind(3, entry.app)
        .bind(4, entry.category)
        .bind(5, entry.seconds);
  });
}

Result<std::optional<HistoryItem>> history_entry(Guarded<Database>& guarded, std::int64_t id) {
  return guarded.with([&](Database& db) -> Result<std::optional<HistoryItem>> {
    Statement& stmt = *MURMELO_TRY(db.prepare(kEntryById));
    Rewind rewind(stmt);
    stmt.bind(1, id);
    if (!MURMELO_TRY(stmt.step())) return std::optional<HistoryItem>();
    return read_item(stmt);
  });
}

Result<std::vector<HistoryItem>> query_history(Guarded<Database>& guarded,
                                               const HistoryQuery& query) {
  const std::string filter = index_filter(query.text);
  return guarded.with([&](Database& db) -> Result<std::vector<HistoryItem>> {
    // One of the queries above; `sixth` fills ?6 when it has one.
    auto select = [&](const char* sql, auto sixth) -> Result<std::vector<HistoryItem>> {
      Statement& stmt = *MURMELO_TRY(db.prepare(sql));
      Rewind rewind(stmt);
      stmt.bind(1, query.text)
          .bind(2, query.kind)
          .bind(3, query.limit)
          .bind(4, query.liked_only ? 1 : 0)
          .bind(5, query.group);
      sixth(stmt);
      std::vector<HistoryItem> items;
      while (MURMELO_TRY(stmt.step())) {
        if (auto item = read_item(stmt)) items.push_back(std::move(*item));
      }
      return items;
    };
    if (filter.empty()) return select(kQuery, [](Statement&) {});

    std::optional<std::int64_t> boundary;
    {
      Statement& stmt = *MURMELO_TRY(db.prepare(kRecentBoundary));
      Rewind rewind(stmt);
      stmt.bind(1, kRecentRows - 1);
      if (MURMELO_TRY(stmt.step())) boundary = stmt.column_int(0);
    }
    // A short history is scanned whole in less time than the index takes.
    if (!boundary) return select(kQuery, [](Statement&) {});
    auto recent = MURMELO_TRY(select(kRecentQuery, [&](Statement& s) { s.bind(6, *boundary); }));
    // A window with unreadable matches falls short and goes on to the index, which answers the
    // same.
    if (query.limit >= 0 && static_cast<std::int64_t>(recent.size()) >= query.limit) return recent;
    return select(kIndexedQuery, [&](Statement& s) { s.bind(6, filter); });
  });
}

Result<std::vector<std::string>> history_groups(Guarded<Database>& guarded) {
  return guarded.with([&](Database& db) -> Result<std::vector<std::string>> {
    Statement& stmt = *MURMELO_TRY(db.prepare(kGroups));
    Rewind rewind(stmt);
    std::vector<std::string> names;
    while (MURMELO_TRY(stmt.step())) {
      if (auto name = text_column(stmt, 0)) names.push_back(std::move(*name));
    }
    return names;
  });
}

Status set_history_summary(Guarded<Database>& db, std::int64_t id, std::string_view summary) {
  return run(db, kSetSummary, [&](Statement& stmt) { stmt.bind(1, summary).bind(2, id); });
}

Status set_history_liked(Guarded<Database>& db, std::int64_t id, bool liked) {
  return run(db, kSetLiked, [&](Statement& stmt) { stmt.bind(1, liked ? 1 : 0).bind(2, id); });
}

Status set_history_group(Guarded<Database>& db, std::int64_t id, std::string_view group) {
  return run(db, kSetGroup, [&](Statement& stmt) { stmt.bind(1, group).bind(2, id); });
}

Status set_history_audio(Guarded<Database>& db, std::int64_t id, bool audio) {
  return run(db, kSetAudio, [&](Statement& stmt) { stmt.bind(1, audio ? 1 : 0).bind(2, id); });
}

Status set_history_transcribed(Guarded<Database>& db, std::int64_t id, std::string_view text,
                               std::string_view raw) {
  const int count = fixes(raw, text);
  return run(db, kTranscribedLater,
             [&](Statement& stmt) { stmt.bind(1, text).bind(2, raw).bind(3, count).bind(4, id); });
}

Status delete_history_entry(Guarded<Database>& db, std::int64_t id) {
  return run(db, kDeleteOne, [&](Statement& stmt) { stmt.bind(1, id); });
}

Status delete_all_history(Guarded<Database>& db) {
  return run(db, kDeleteAll, [](Statement&) {});
}

}  // namespace murmelo::store
