/*
 * Implements the service's deterministic text tools on top of text::words and a few helpers that
 * peel trailing punctuation off a word. clean_up walks the words, drops fillers while carrying a
 * sentence-ending mark onto the word before them, and respells dictionary words; it then
 * capitalises sentence starts and makes sure the text ends with a mark. transform chooses a
 * rewrite by looking for keywords in the lower-cased command, and falls back to clean_up with no
 * dictionary. summarize splits the transcript with sentences, scores each sentence by the content
 * words it shares with the others, and keeps the best three in their original order.
 */
#include "text_tools.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"

namespace murmelo::local_service {
namespace {

// Words are compared after lower-casing and after trailing punctuation is split off, so "Um," and
// "uh..." match; "like" is not listed because it is a filler only when a lone comma follows it.
const std::set<std::string, std::less<>> kFillers = {"um", "umm", "uh", "uhh", "uhm",
                                                     "er", "erm", "ah", "hmm", "mm"};

// Punctuation that may trail a word and is kept apart from it when the word is looked at.
bool is_trailing_punctuation(std::string_view word, std::size_t& cut) {
  // The ellipsis is three bytes in UTF-8, so it is matched as a three-byte suffix before the
  // single-byte marks are tried.
  if (cut >= 3 && word.substr(cut - 3, 3) == "\u2026") {
    cut -= 3;
    return true;
  }
  if (cut >= 1 && std::string_view(",.;:!?").find(word[cut - 1]) != std::string_view::npos) {
    cut -= 1;
    return true;
  }
  return false;
}

// Splits "word,..." into "word" and ",...".
std::pair<std::string_view, std::string_view> split_punctuation(std::string_view word) {
  std::size_t cut = word.size();
  // Peels one mark per pass until none is left; "ok?!" gives "ok" and "?!", and "word,..." gives
  // "word" and ",...".
  while (is_trailing_punctuation(word, cut)) {
  }
  return {word.substr(0, cut), word.substr(cut)};
}

// True when the word closes a sentence, also behind closing quotes or brackets: `done.`, `"done!"`.
bool ends_sentence(std::string_view word) {
  for (;;) {
    if (word.empty()) return false;
    // In UTF-8 the curly closing quotes are three bytes each and the closing guillemet is two, so
    // each is removed with its own length.
    if (word.ends_with("\u201d") || word.ends_with("\u2019") || word.ends_with("\u00bb")) {
      word.remove_suffix(word.ends_with("\u00bb") ? 2 : 3);
    } else if (std::string_view("\"')]").find(word.back()) != std::string_view::npos) {
      word.remove_suffix(1);
    } else {
      break;
    }
  }
  // After wrappers are removed, `"done!")` is reduced to `done!` and counts as ending a sentence.
  return word.ends_with('.') || word.ends_with('!') || word.ends_with('?') ||
         word.ends_with("\u2026");
}

// The sentence mark at the end of `tail` (".", "!", "?" or "…"), or an empty text.
std::string_view final_mark(std::string_view tail) {
  // Only the last mark counts: the tail ",." gives "." and the tail "!?" gives "?".
  if (tail.ends_with("\u2026")) return tail.substr(tail.size() - 3);
  if (!tail.empty() && std::string_view(".!?").find(tail.back()) != std::string_view::npos) {
    return tail.substr(tail.size() - 1);
  }
  return {};
}

// Removes any run of these characters from the end, so a word made only of them, such as "-",
// becomes empty.
void strip_soft_punctuation(std::string& word) {
  while (!word.empty() && std::string_view(",;:-").find(word.back()) != std::string_view::npos) {
    word.pop_back();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The words of a sentence that carry its content: lower case, without punctuation, at least four
// characters long.
std::set<std::string> content_words(std::string_view sentence) {
  std::set<std::string> out;
  // Collected into a set, so a word repeated within one sentence still counts once for that
  // sentence.
  std::vector<std::string_view> all = text::words(sentence);
  // A meeting's speaker label ("Speaker 2:") is on many lines and says nothing about them.
  if (all.size() >= 2 && text::to_lower(all[0]) == "speaker" && all[1].ends_with(':')) {
    // Both the label word and the "N:" word are dropped, so the number is never counted as
    // content.
    all.erase(all.begin(), all.begin() + 2);
  }
  for (std::string_view word : all) {
    while (!word.empty() &&
           std::string_view("\"'([").find(word.front()) != std::string_view::npos) {
      word.remove_prefix(1);
    }
    std::string core(split_punctuation(word).first);
    while (!core.empty() && std::string_view("\"')]").find(core.back()) != std::string_view::npos) {
      core.pop_back();
    }
    if (text::char_count(core) >= 4) out.insert(text::to_lower(core));
  }
  return out;
}

}  // namespace

std::string clean_up(std::string_view text, const std::vector<std::string>& dictionary) {
  // Single words of the dictionary, found without regard to case and written as the user spells
  // them.
  std::map<std::string, std::string, std::less<>> spelling;
  // Only single-word terms without surrounding white space are kept. When two terms match
  // case-insensitively, emplace keeps the first one.
  for (const std::string& term : dictionary) {
    if (!term.empty() && text::words(term).size() == 1 && text::trim(term) == term) {
      spelling.emplace(text::to_lower(term), term);
    }
  }

  std::vector<std::string> kept;
  for (std::string_view word : text::words(text)) {
    const auto [core, tail] = split_punctuation(word);
    const std::string lower = text::to_lower(core);
    // "like," is a filler but "like" or "like." is not; "Um" with no tail is one.
    const bool filler = kFillers.contains(lower) || (lower == "like" && tail == ",");
    if (filler) {
      // "... we agreed, um." keeps its sentence end: the mark moves to the word before the filler.
      const std::string_view mark = final_mark(tail);
      // "we agreed, um." becomes "agreed.": the comma is stripped and the mark is added. The mark
      // is dropped if the filler is the first kept word, or if the previous word already ends a
      // sentence.
      if (!mark.empty() && !kept.empty() && !ends_sentence(kept.back())) {
        strip_soft_punctuation(kept.back());
        kept.back() += mark;
      }
      continue;
    }
    const auto known = spelling.find(lower);
    // Only the core is respelled, and the punctuation tail is added back unchanged.
    kept.push_back((known != spelling.end() ? known->second : std::string(core)) +
                   std::string(tail));
  }
  if (kept.empty()) return "";

  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Words are capitalised at the start and after any word that ends a sentence, so "ok. then"
    // becomes "Ok. Then".
    if (i == 0 || ends_sentence(kept[i - 1])) kept[i] = text::capitalize_first(kept[i]);
  }
  // "we agreed," ends as "agreed." If the last word was only soft punctuation, for example "-", it
  // is dropped and the full stop goes on the word before it.
  if (!ends_sentence(kept.back())) {
    strip_soft_punctuation(kept.back());
    if (kept.back().empty()) kept.pop_back();
    if (kept.empty()) return "";
    kept.back() += ".";
  }
  return join(kept, " ");
}

std::string transform(std::string_view text, std::string_view command) {
  // Blank text gives an empty result whatever the command is.
  if (text::trim(text).empty()) return "";
  const std::string instruction = text::to_lower(command);
  const auto asks = [&](std::string_view word) {
    return instruction.find(word) != std::string::npos;
  };
  // The checks are substring tests made in this order, so "make a bullet list in lower case" gives
  // lower-case text, not a list.
  if (asks("upper") || asks("capital")) return text::to_upper(text);
  if (asks("lower")) return text::to_lower(text);
  if (asks("bullet") || asks("list")) {
    std::vector<std::string> lines;
    for (const std::string& sentence : sentences(text)) lines.push_back("- " + sentence);
    return join(lines, "\n");
  }
  if (asks("short") || asks("brief")) {
    const std::vector<std::string> all = sentences(text);
    // "Shorter" means the first sentence only, as sentences splits it.
    return all.empty() ? std::string() : all.front();
  }
  return clean_up(text);
}

std::vector<std::string> sentences(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  const auto cut = [&](std::size_t end) {
    std::string sentence = text::trim(text.substr(start, end - start));
    if (!sentence.empty()) out.push_back(std::move(sentence));
    start = end;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A line break always cuts, even without a mark. Blank lines trim to nothing and are dropped.
    if (c == '\n') {
      cut(i + 1);
    } else if (c == '.' || c == '!' || c == '?') {
      const bool at_end = i + 1 == text.size();
      // A mark cuts only at the end of the text or before white space, so "3.5" stays whole, and
      // in "Wait... what" only the last dot cuts.
      if (at_end || std::string_view(" \t\r\n").find(text[i + 1]) != std::string_view::npos) {
        cut(i + 1);
      }
    }
  }
  // Any trailing text without a mark becomes the last sentence.
  cut(text.size());
  return out;
}

std::string summarize(std::string_view transcript) {
  const std::vector<std::string> all = sentences(transcript);
  std::vector<std::set<std::string>> words;
  std::map<std::string, int> sentences_with;
  for (const std::string& sentence : all) {
    words.push_back(content_words(sentence));
    for (const std::string& word : words.back()) ++sentences_with[word];
  }

  // A sentence scores one point for every other sentence that shares each of its words.
  std::vector<std::pair<int, std::size_t>> ranked;
  for (std::size_t i = 0; i < all.size(); ++i) {
    int score = 0;
    // Each word adds the number of other sentences that contain it: a word found in three
    // sentences gives each of them 2 points.
    for (const std::string& word : words[i]) score += sentences_with[word] - 1;
    // The score is negated so that an ascending sort puts the highest scores first; on equal
    // scores the pair compares indexes, so the earlier sentence wins.
    ranked.emplace_back(-score, i);
  }
  std::sort(ranked.begin(), ranked.end());
  ranked.resize(std::min<std::size_t>(ranked.size(), 3));
  std::vector<std::size_t> chosen;
  for (const auto& [score, index] : ranked) chosen.push_back(index);
  // Chosen indexes are sorted again so the summary keeps the order of the transcript.
  std::sort(chosen.begin(), chosen.end());

  std::string out = "## Summary\n";
  // An empty transcript gives just "## Summary\n", with no blank line after the heading.
  if (!chosen.empty()) out += "\n";
  for (std::size_t index : chosen) out += "- " + all[index] + "\n";
  return out;
}

}  // namespace murmelo::local_service
