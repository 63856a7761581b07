/*
 * Sends the service's text requests. polish, transform and summarize each post through
 * text_request, which adds the token and reduces a successful answer to its `text` member with
 * answer_text; an ApiError passes through unchanged. The other helpers derive request inputs from
 * stored data: dictionary words from entries, a writing style from settings, and the tests that
 * decide whether cleanup or translation applies. summarize_command joins summarize to the history
 * table, reading the entry and storing the result.
 */
#include "api/text_requests.h"

#include <optional>

#include "base/text.h"
#include "store/history.h"

namespace murmelo::api {
namespace {

ApiResult<std::string> text_request(ServiceClient& client, std::string_view endpoint,
                                    const std::string& token, const json& body, Millis limit,
                                    std::stop_token stop) {
  // MURMELO_TRY returns the request's error early. A successful answer that is not an object with
  // a string `text` succeeds with "".
  return answer_text(
      MURMELO_TRY(client.request(Method::kPost, endpoint, token, body, limit, stop)));
}

}  // namespace

std::string answer_text(const json& value) {
  if (!value.is_object()) return "";
  auto it = value.find("text");
  if (it == value.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

std::vector<std::string> dictionary_words(const std::vector<store::Entry>& entries) {
  std::vector<std::string> words;
  for (const store::Entry& entry : entries) {
    // An entry with phrase "gonna" and replacement "going to" contributes "going to"; with an
    // empty replacement it contributes "gonna".
    const std::string& word = entry.replacement.empty() ? entry.phrase : entry.replacement;
    // Long words are skipped before counting, so they take none of the 300 places. The break stops
    // at exactly 300.
    if (word.size() > kMaxDictionaryWordBytes) continue;
    words.push_back(word);
    if (words.size() == kMaxDictionaryWords) break;
  }
  return words;
}

std::vector<std::string> dictionary_words(Guarded<store::Database>& db) {
  return dictionary_words(store::list_entries(db, store::EntryTable::kDictionary));
}

std::string style_for(const store::Settings& settings, std::string_view category) {
  auto it = settings.styles.find(std::string(category));
  // A category with no entry, including "", gets "casual".
  return it == settings.styles.end() ? "casual" : it->second;
}

bool cleanup_applies(const store::Settings& settings, std::string_view transcript) {
  // "ok thanks" (two words) never qualifies, whatever the settings say.
  return settings.polish && settings.cleanup != "none" && text::words(transcript).size() >= 4;
}

bool translate_applies(std::string_view target, std::string_view transcript) {
  return !text::trim(target).empty() && !transcript.empty();
}

json polish_body(const PolishInput& input, PolishMode mode) {
  const bool translating = mode == PolishMode::kTranslate;
  // In translate mode, "none" becomes "light". Cleanup mode sends the setting unchanged, even
  // "none".
  const std::string level = translating && input.cleanup == "none" ? "light" : input.cleanup;
  return {{"text", input.text},
          {"style", input.style},
          {"app", input.app},
          {"dictionary", input.dictionary},
          {"level", level},
          {"translate", translating ? text::trim(input.translate_to) : std::string()}};
}

ApiResult<std::string> polish(ServiceClient& client, const PolishInput& input, PolishMode mode,
                              const std::string& token, std::stop_token stop) {
  // Translation gets 14 seconds, cleanup only 2; each counts from the start of the request.
  const Millis limit = mode == PolishMode::kTranslate ? kTranslateTimeLimit : kCleanupTimeLimit;
  return text_request(client, "app/polish", token, polish_body(input, mode), limit,
                      std::move(stop));
}

ApiResult<std::string> transform(ServiceClient& client, const std::string& text,
                                 const std::string& command, const std::string& token,
                                 std::stop_token stop) {
  return text_request(client, "app/transform", token, {{"text", text}, {"command", command}},
                      kRequestTimeLimit, std::move(stop));
}

std::string summary_language(std::string_view ui_language) {
  // "bg" passes unchanged; "auto" and "" both give "".
  return text::char_count(ui_language) == 2 ? std::string(ui_language) : std::string();
}

ApiResult<std::string> summarize(ServiceClient& client, const std::string& transcript,
                                 const std::string& language, const std::string& token,
                                 std::stop_token stop) {
  return text_request(client, "app/summarize", token,
                      {{"transcript", transcript}, {"language", language}}, kRequestTimeLimit,
                      std::move(stop));
}

JsonResult summarize_command(ServiceClient& client, Guarded<store::Database>& db,
                             const store::Settings& settings, std::int64_t id,
                             std::stop_token stop) {
  // The token is checked first, so a signed-out call never touches the database.
  const std::optional<std::string> token = client.token();
  if (!token) return fail("Not signed in.");
  const std::optional<store::HistoryItem> item = MURMELO_TRY(store::history_entry(db, id));
  if (!item) return fail("Not found.");
  // to_result turns the ApiError into the command's plain failure text.
  const std::string summary = MURMELO_TRY(
      summarize(client, item->text, summary_language(settings.ui_language), *token, std::move(stop))
          .to_result());
  // The row is updated only after the service succeeded. A store failure is returned even though a
  // summary was produced.
  MURMELO_TRY(store::set_history_summary(db, id, summary));
  return json(summary);
}

}  // namespace murmelo::api
