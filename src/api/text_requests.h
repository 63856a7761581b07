#pragma once

// The three requests that turn text into other text on the service: polish (clean up or translate a
// transcript in a writing style), transform (rewrite a selection by a spoken command) and summarize
// (condense a meeting). Every answer is read the same way: its string member `text`, or "".

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/service_client.h"
#include "base/guarded.h"
#include "base/json.h"
#include "store/database.h"
#include "store/entries.h"
#include "store/settings.h"

namespace murmelo::api {

inline constexpr std::size_t kMaxDictionaryWordBytes = 80;
inline constexpr std::size_t kMaxDictionaryWords = 300;
inline constexpr Millis kCleanupTimeLimit{2000};
inline constexpr Millis kTranslateTimeLimit{14'000};

// The answer's `text`, or "" when it is missing or not a string.
std::string answer_text(const json& value);

// The dictionary words sent with a request (the `dictionary` member of a polish request, the
// recognizer's context terms) from the entries, newest first: each entry's replacement, or its
// phrase when the replacement is empty; strings over 80 bytes dropped, then at most 300 kept.
std::vector<std::string> dictionary_words(const std::vector<store::Entry>& entries);
// The same from the dictionary table.
std::vector<std::string> dictionary_words(Guarded<store::Database>& db);

// The writing style for an application category: the settings' entry, or "casual".
std::string style_for(const store::Settings& settings, std::string_view category);

// Cleanup mode applies when `polish` is on, `cleanup` is not "none" and the transcript has at least
// four words separated by white space.
bool cleanup_applies(const store::Settings& settings, std::string_view transcript);
// Translate mode applies when the trimmed target and the transcript are not empty.
bool translate_applies(std::string_view target, std::string_view transcript);

enum class PolishMode {
  kCleanup,    // `level` is the cleanup setting, no translation, 2-second limit
  kTranslate,  // `level` with "none" sent as "light", `translate` the trimmed target, 14 seconds
};

struct PolishInput {
  std::string text;  // the transcript, snippet phrases replaced by placeholders
  std::string style;
  std::string app;  // the focused application's name; may be empty
  std::vector<std::string> dictionary;
  std::string cleanup;       // the settings' `cleanup`
  std::string translate_to;  // the target language (translate mode only)
};

// The request body polish sends in `mode`.
json polish_body(const PolishInput& input, PolishMode mode);

// `app/polish`. The mode's time limit runs from the start of the request; when it passes, the
// request is abandoned and fails as a transport failure.
ApiResult<std::string> polish(ServiceClient& client, const PolishInput& input, PolishMode mode,
                              const std::string& token, std::stop_token stop = {});

// `app/transform`: the selected text rewritten by the spoken command. Only the client's own
// two-minute limit applies.
ApiResult<std::string> transform(ServiceClient& client, const std::string& text,
                                 const std::string& command, const std::string& token,
                                 std::stop_token stop = {});

// The `language` of a summary request: the interface language when it is exactly two characters,
// otherwise "" (so "auto" and unset send "").
std::string summary_language(std::string_view ui_language);

// `app/summarize`. Like every request that may take the client's two minutes, it gives up within
// about a second of a stop request, so quitting never waits for it.
ApiResult<std::string> summarize(ServiceClient& client, const std::string& transcript,
                                 const std::string& language, const std::string& token,
                                 std::stop_token stop = {});

// The `summarize` command: summarizes history entry `id` and stores the summary on the row. Answers
// the summary, or "Not signed in.", "Not found.", the service's message or the database's error.
JsonResult summarize_command(ServiceClient& client, Guarded<store::Database>& db,
                             const store::Settings& settings, std::int64_t id,
                             std::stop_token stop = {});

}  // namespace murmelo::api
