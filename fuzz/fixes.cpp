// The word-level distance between what was said and what was delivered, for any two texts (the
// input's halves at its first NUL byte): a distance, so zero from a text to itself, symmetric, and
// never more than the longer text's words.

#include "store/fixes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "fuzz_check.h"

using namespace murmelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(input.find('\0'), input.size());
  const std::string_view raw = input.substr(0, split);
  const std::string_view text = input.substr(std::min(split + 1, input.size()));

  const std::size_t raw_words = text::words(raw).size();
  const std::size_t text_words = text::words(text).size();
  const int distance = store::fixes(raw, text);
  FUZZ_CHECK(distance >= 0);
  FUZZ_CHECK(static_cast<std::size_t>(distance) <= std::max(raw_words, text_words));
  FUZZ_CHECK(store::fixes(raw, raw) == 0);
  if (raw_words > 0 && text_words > 0) FUZZ_CHECK(store::fixes(text, raw) == distance);
  fuzz::expect_json_writable(json{{"fixes", distance}});
  return 0;
}
