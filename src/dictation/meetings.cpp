/*
 * Stores a finished meeting's transcript as a history row and, when the settings and its length
 * allow, asks the service for a summary and writes it onto that same row. save_meeting_or_error
 * does the work; save_meeting folds its database error into 0.
 */
#include "dictation/meetings.h"

#include <optional>
#include <utility>

#include "api/text_requests.h"
#include "store/history.h"

namespace murmelo::dictation {

// Strictly longer: a meeting of exactly 60 seconds is not summarized, one of 60.5 is.
bool summarizes_automatically(const store::Settings& settings, double seconds) {
  return settings.polish && settings.cleanup != "none" && seconds > kShortestSummarizedSeconds;
}

Result<std::int64_t> save_meeting_or_error(TextServices& services, const std::string& transcript,
                                           double seconds, const store::Settings& settings,
                                           std::string_view recovered_item) {
  Result<std::int64_t> stored =
      store::add_history_entry(services.db, services.clock, store::history_keeping(settings),
                               {.kind = to_string(RecordingKind::kMeeting),
                                .text = transcript,
                                .raw = transcript,
                                .app = "",
                                .category = "other",
                                .seconds = seconds,
                                .recovered_item = recovered_item});
  // The meeting is over either way; a missing row is only a missing history line.
  services.events.emit("history-changed", nullptr);
  emit_status(services.events, "done", "meeting");
  // A failed write leaves here with the database's error, after the events above and before any
  // summary is asked for.
  const std::int64_t id = MURMELO_TRY(std::move(stored));
  // An id below 1 means no row was stored, so there is nothing to put a summary on.
  if (id < 1 || !summarizes_automatically(settings, seconds)) return id;
  const std::optional<std::string> token = services.client.token();
  if (!token) return id;
  api::ApiResult<std::string> summary =
      api::summarize(services.client, transcript, api::summary_language(settings.ui_language),
                     *token, services.stop);
  // A failed or stopped request ends quietly with the id: the row keeps no summary and no second
  // history-changed goes out.
  if (!summary.ok()) return id;
  (void)store::set_history_summary(services.db, id, summary.value());
  services.events.emit("history-changed", nullptr);
  return id;
}

std::int64_t save_meeting(TextServices& services, const std::string& transcript, double seconds,
                          const store::Settings& settings) {
  return save_meeting_or_error(services, transcript, seconds, settings).value_or(0);
}

}  // namespace murmelo::dictation
