// Shortcut strings as the settings and the pages hold them (always UTF-8, since both are JSON),
// two per input separated by a line break: parsed, compared, and the parser's complaint shown to
// the user.

#include "dictation/accelerator.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "fuzz_check.h"

using namespace murmelo;

namespace {

void parse_one(std::string_view accelerator) {
  auto combo = dictation::parse_accelerator(accelerator);
  if (!combo.ok()) {
    FUZZ_CHECK(!combo.error().empty());
    fuzz::expect_json_writable(json(combo.error()));
    return;
  }
  FUZZ_CHECK(!combo->key.empty());
  FUZZ_CHECK(combo->modifiers < 16);
  fuzz::expect_json_writable(json{{"key", combo->key}, {"modifiers", combo->modifiers}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!text::is_valid_utf8(input)) return 0;
  const std::size_t newline = input.find('\n');
  const std::string_view a = input.substr(0, newline);
  const std::string_view b = newline == std::string_view::npos ? a : input.substr(newline + 1);

  parse_one(a);
  parse_one(b);
  FUZZ_CHECK(dictation::same_shortcut(a, a));
  FUZZ_CHECK(dictation::same_shortcut(a, b) == dictation::same_shortcut(b, a));
  return 0;
}
