#pragma once

// Saving a finished meeting: its transcript goes into the history as it was recognized (no
// snippets, rewriting or dictionary), and a meeting long enough to be worth it is summarized by the
// service. The `summarize` command for a stored entry is api::summarize_command.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "dictation/transcript_processing.h"
#include "store/settings.h"

namespace murmelo::dictation {

// Meetings up to this long are not summarized automatically.
inline constexpr double kShortestSummarizedSeconds = 60;

// Whether a stored meeting of `seconds` gets its summary at once: `polish` on, `cleanup` not
// "none", more than a minute.
bool summarizes_automatically(const store::Settings& settings, double seconds);

// Adds the meeting's entry (kind "meeting", text and raw the transcript, no application, category
// "other"), emits `history-changed` and `status` "done" "meeting", then, when it summarizes
// automatically, asks the service for the summary in the interface language (two-letter codes
// only), stores it on the row and emits `history-changed` again. A failed summary is left unsaid:
// the user can ask again. Returns the entry's id, or 0 when nothing was stored (history off, an
// empty transcript, a database error).
std::int64_t save_meeting(TextServices& services, const std::string& transcript, double seconds,
                          const store::Settings& settings);

// The same, but a row that could not be written is the database's error instead of 0, for callers
// that still hold the audio and can try again later (recovery keeps the item queued).
// `recovered_item` is the pending item or recording file the meeting comes from, if any
// (store::NewEntry).
Result<std::int64_t> save_meeting_or_error(TextServices& services, const std::string& transcript,
                                           double seconds, const store::Settings& settings,
                                           std::string_view recovered_item = {});

}  // namespace murmelo::dictation
