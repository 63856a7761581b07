/*
 * UTF-8 helpers over ICU: code points are walked with next_code_point(), which uses ICU's U8_NEXT,
 * or text goes through ICU's UTF-16 strings for case mapping and regular expressions. Since a
 * malformed sequence reads as U+FFFD there, trim(), words(), first_chars() and char_count() never
 * fail on bad bytes. PhraseMatcher keeps its ICU pattern behind the Pattern type, so the header
 * needs no ICU include; compile() builds a literal whole-word pattern and replace_all() rebuilds
 * the text around each match.
 */
#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstdint>
#include <utility>

namespace murmelo::text {
namespace {

icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

char32_t next_code_point(std::string_view s, std::size_t& i) {
  UChar32 c = 0;
  int32_t pos = static_cast<int32_t>(i);
  // U8_NEXT moves pos past the sequence and sets c negative when the sequence is ill-formed.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool is_white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_letter_or_digit(char32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// end is the byte just past the last non-space code point: "  ab  " gives begin 2 and end 4, so
// "ab"; an all-space or empty text gives "".
std::string trim(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    if (!is_white_space(next_code_point(s, i))) {
      if (!seen) begin = at;
      seen = true;
      end = i;
    }
  }
  return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

// The views point into `s`, which must outlive them; " a  bc" yields "a" and "bc".
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const bool space = is_white_space(next_code_point(s, i));
    if (space && in_word) {
      out.push_back(s.substr(start, at - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = at;
      in_word = true;
    }
  }
  if (in_word) out.push_back(s.substr(start));
  return out;
}

std::string to_lower(std::string_view s) {
  // The root locale gives the language-neutral full mapping (İ becomes i + combining dot).
  icu::UnicodeString u = from_utf8(s);
  u.toLower(icu::Locale::getRoot());
  return to_utf8(u);
}

std::string to_upper(std::string_view s) {
  icu::UnicodeString u = from_utf8(s);
  u.toUpper(icu::Locale::getRoot());
  return to_utf8(u);
}

// u_totitle maps a single code point, and the title case of a digraph differs from its upper case:
// "ǆx" becomes "ǅx". A first code point that is not lower case, such as a capital or a digit,
// leaves the text unchanged.
std::string capitalize_first(std::string_view s) {
  std::size_t end = 0;
  const char32_t c = next_code_point(s, end);
  if (s.empty() || !u_islower(static_cast<UChar32>(c))) return std::string(s);
  return to_utf8(icu::UnicodeString(u_totitle(static_cast<UChar32>(c)))) +
         std::string(s.substr(end));
}

std::string first_chars(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0;
  // Stops on a code point boundary: first_chars("héllo", 2) is "hé", three bytes.
  for (std::size_t n = 0; n < max_chars && i < s.size(); ++n) next_code_point(s, i);
  return std::string(s.substr(0, i));
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    UChar32 c = 0;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    // Returns at the first ill-formed sequence, without reading the rest.
    if (c < 0) return false;
    i = static_cast<std::size_t>(pos);
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  // Well-formed text is copied unchanged, skipping the byte-by-byte rebuild.
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    UChar32 c = 0;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    if (c < 0) {
      // One replacement per byte, so that each stray byte stays visible.
      out.append("\xEF\xBF\xBD");
      // Steps one byte, not to U8_NEXT's pos: "\xC3(" becomes U+FFFD then "(", keeping the "("
      // that a longer step could swallow.
      i = at + 1;
    } else {
      i = static_cast<std::size_t>(pos);
      out.append(s.substr(at, i - at));
    }
  }
  return out;
}

struct PhraseMatcher::Pattern {
  std::unique_ptr<icu::RegexPattern> regex;
};

PhraseMatcher::PhraseMatcher(std::unique_ptr<Pattern> pattern) : pattern_(std::move(pattern)) {}
PhraseMatcher::PhraseMatcher(PhraseMatcher&&) noexcept = default;
PhraseMatcher& PhraseMatcher::operator=(PhraseMatcher&&) noexcept = default;
PhraseMatcher::~PhraseMatcher() = default;

// "e.g." compiles to "(?:^|\b)e\.g\.(?:\b|$)". Only ASCII punctuation gets a backslash, since an
// escaped letter or digit would become a class or anchor such as \b or \d; bytes above 0x7F are
// copied as they are.
std::optional<PhraseMatcher> PhraseMatcher::compile(std::string_view phrase) {
  const std::string trimmed = trim(phrase);
  if (trimmed.empty() || !is_valid_utf8(trimmed)) return std::nullopt;
  // Every ASCII punctuation character is escaped, so whatever the user typed is matched literally.
  std::string source = "(?:^|\\b)";
  for (const char c : trimmed) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && std::ispunct(byte) != 0) source += '\\';
    source += c;
  }
  source += "(?:\\b|$)";
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(from_utf8(source), 0, where, status));
  // A pattern ICU refuses yields nothing, like an empty phrase.
  if (U_FAILURE(status)) return std::nullopt;
  return PhraseMatcher(std::make_unique<Pattern>(Pattern{std::move(compiled)}));
}

std::optional<std::string> PhraseMatcher::replace_all(std::string_view utf8,
                                                      std::string_view replacement) const {
  const icu::UnicodeString text = from_utf8(utf8);
  UErrorCode status = U_ZERO_ERROR;
  // The matcher keeps a reference to `text`, which is declared first and so outlives it.
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->regex->matcher(text, status));
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString with = from_utf8(replacement);
  icu::UnicodeString out;
  std::int32_t copied = 0;
  bool found = false;
  // Offsets are UTF-16 units of `text`, so pieces are cut from `text`, not from the UTF-8 input;
  // `copied` marks the end of the last match copied.
  while (matcher->find(status) && U_SUCCESS(status)) {
    const std::int32_t start = matcher->start(status);
    const std::int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;
    out.append(text, copied, start - copied);
    out.append(with);
    copied = end;
    found = true;
  }
  // No match gives nothing rather than an unchanged copy, and an ICU failure midway gives nothing
  // rather than a partly replaced text.
  if (!found || U_FAILURE(status)) return std::nullopt;
  out.append(text, copied, text.length() - copied);
  return to_utf8(out);
}

}  // namespace murmelo::text
