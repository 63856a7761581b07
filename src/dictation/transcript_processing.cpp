#include "dictation/transcript_processing.h"

#include <charconv>
#include <system_error>
#include <utility>
#include <vector>

#include "api/text_requests.h"
#include "base/text.h"
#include "store/entries.h"

namespace murmelo::dictation {
namespace {

// Puts the snippets back in place of their placeholders, in one pass so that a snippet's own text
// is never searched for placeholders. Nothing when a placeholder is missing: the rewrite lost it.
std::optional<std::string> insert_snippets(std::string_view text,
                                           const std::vector<std::string>& snippets) {
  for (std::size_t n = 1; n <= snippets.size(); ++n) {
    if (text.find(snippet_placeholder(n)) == std::string_view::npos) return std::nullopt;
  }
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("[[S", at);
    if (open == std::string_view::npos) break;
    std::size_t digits_end = open + 3;
    while (digits_end < text.size() && text[digits_end] >= '0' && text[digits_end] <= '9') {
      ++digits_end;
    }
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(text.data() + open + 3, text.data() + digits_end, n);
    const bool placeholder = error == std::errc() && end == text.data() + digits_end && n >= 1 &&
                             n <= snippets.size() && text.substr(digits_end, 2) == "]]" &&
                             text.substr(open, digits_end + 2 - open) == snippet_placeholder(n);
    if (placeholder) {
      out.append(text.substr(at, open - at));
      out += snippets[n - 1];
      at = digits_end + 2;
    } else {
      out.append(text.substr(at, open + 3 - at));
      at = open + 3;
    }
  }
  out.append(text.substr(at));
  return out;
}

// Rewriting by the service: a translation when one was asked for, otherwise polishing when it is
// wanted and the text is long enough to gain from it. Returns the text to go on with.
std::string rewrite(TextServices& services, const std::string& text, std::string_view app,
                    std::string_view category, std::string_view target,
                    const store::Settings& settings, const std::vector<store::Entry>& dictionary) {
  const bool translating = api::translate_applies(target, text::trim(text));
  if (!translating && !api::cleanup_applies(settings, text)) return text;

  api::PolishInput input{.text = text,
                         .style = api::style_for(settings, category),
                         .app = std::string(app),
                         .dictionary = api::dictionary_words(dictionary),
                         .cleanup = settings.cleanup,
                         .translate_to = translating ? std::string(target) : std::string()};
  const api::PolishMode mode =
      translating ? api::PolishMode::kTranslate : api::PolishMode::kCleanup;
  // Without a token the service would refuse anyway; that counts as the request failing.
  if (const std::optional<std::string> token = services.client.token()) {
    api::ApiResult<std::string> answer =
        api::polish(services.client, input, mode, *token, services.stop);
    if (answer.ok() && !text::trim(answer.value()).empty()) return std::move(answer).value();
  }
  // A translation the user asked for is reported; a failed polish just leaves the text as said.
  if (translating) emit_status(services.events, "error", "translate_failed");
  return text;
}

}  // namespace

std::string snippet_placeholder(std::size_t n) {
  return "[[S" + std::to_string(n) + "]]";
}

std::string snippet_key(std::string_view text) {
  std::string reduced;
  bool space_pending = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    // Malformed bytes decode as U+FFFD, which is neither a letter nor a space.
    const char32_t c = text::next_code_point(text, at);
    if (text::is_white_space(c)) {
      space_pending = !reduced.empty();
    } else if (text::is_letter_or_digit(c)) {
      if (space_pending) reduced += ' ';
      space_pending = false;
      reduced.append(text.substr(start, at - start));
    }
  }
  return text::to_lower(reduced);
}

std::optional<std::string> replace_phrase(std::string_view text, std::string_view phrase,
                                          std::string_view replacement) {
  const auto matcher = text::PhraseMatcher::compile(phrase);
  if (!matcher) return std::nullopt;
  return matcher->replace_all(text, replacement);
}

std::string process_transcript(TextServices& services, std::string_view raw, std::string_view app,
                               std::string_view category, std::string_view target,
                               const store::Settings& settings) {
  // Newest first, so a newer entry wins where two would apply.
  const std::vector<store::Entry> dictionary =
      store::list_entries(services.db, store::EntryTable::kDictionary);
  const std::vector<store::Entry> snippets =
      store::list_entries(services.db, store::EntryTable::kSnippets);

  // The whole utterance is a snippet's phrase: the snippet is the text, exactly as stored.
  if (const std::string key = snippet_key(raw); !key.empty()) {
    for (const store::Entry& snippet : snippets) {
      if (snippet_key(snippet.phrase) == key) return snippet.replacement;
    }
  }

  // Phrase snippets inside the text give way to placeholders, so the rewrite cannot change them.
  std::string text(raw);
  std::vector<std::string> inserts;
  for (const store::Entry& snippet : snippets) {
    const auto matcher = text::PhraseMatcher::compile(snippet.phrase);
    if (!matcher) continue;
    auto replaced = matcher->replace_all(text, " " + snippet_placeholder(inserts.size() + 1) + " ");
    if (!replaced) continue;
    text = text::trim(*replaced);
    inserts.push_back(snippet.replacement);
  }
  const std::string unrewritten = text;

  text = rewrite(services, text, app, category, target, settings, dictionary);
  std::optional<std::string> with_snippets = insert_snippets(text, inserts);
  // A rewrite that dropped a placeholder would lose the snippet: the unrewritten text keeps them
  // all.
  if (!with_snippets) with_snippets = insert_snippets(unrewritten, inserts);
  text = std::move(with_snippets).value_or(unrewritten);

  for (const store::Entry& entry : dictionary) {
    if (entry.replacement.empty()) continue;
    const auto matcher = text::PhraseMatcher::compile(entry.phrase);
    if (!matcher) continue;
    if (auto replaced = matcher->replace_all(text, entry.replacement)) text = std::move(*replaced);
  }
  return text;
}

}  // namespace murmelo::dictation
