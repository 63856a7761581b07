#pragma once

// Between recognition and delivery a dictation's transcript becomes the text the user wants: a
// snippet may stand for the whole utterance or for a phrase inside it, the service may rewrite the
// text in the style of the application's category or translate it, and the personal dictionary
// corrects words the recognizer keeps getting wrong. Nothing here fails: every problem falls back
// to less processing, so the user always gets at least what was said.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/service_client.h"
#include "base/clock.h"
#include "base/events.h"
#include "base/guarded.h"
#include "store/database.h"
#include "store/settings.h"

namespace murmelo::dictation {

// What transcript processing, meetings and recovery use of the rest of the program.
struct TextServices {
  api::ServiceClient& client;    // the device token and the text requests
  Guarded<store::Database>& db;  // the word lists and the history
  EventSink& events;
  Clock& clock = system_clock();  // `created` of the history rows written
  std::stop_token stop = {};      // the task's: ends a waiting request when the program quits
};

// "[[S" + n + "]]": stands in for phrase snippet n (from 1) while the text is rewritten.
std::string snippet_placeholder(std::size_t n);

// The text reduced to letters, digits and single spaces, lower-cased: how a whole utterance is
// compared with a snippet's phrase, so that case and punctuation do not matter.
std::string snippet_key(std::string_view text);

// Replaces every whole-word occurrence of `phrase` (trimmed, case-sensitive, word boundaries in
// the Unicode sense, or the very start or end of the text) with `replacement`, taken literally.
// Returns nothing when the phrase does not occur or gives no usable pattern (an empty phrase).
std::optional<std::string> replace_phrase(std::string_view text, std::string_view phrase,
                                          std::string_view replacement);

// The whole pipeline for one transcript of a dictation or translate recording. `target` is a
// language code to translate into, empty for none. Reads the word lists afresh, and may emit
// `status` "error" "translate_failed" when a translation did not come back (the untranslated text
// is returned then). Holds no lock while the service works.
std::string process_transcript(TextServices& services, std::string_view raw, std::string_view app,
                               std::string_view category, std::string_view target,
                               const store::Settings& settings);

}  // namespace murmelo::dictation
