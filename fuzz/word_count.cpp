// The statistics' fast word count must count exactly the words that text::words finds, for any
// bytes a history row may hold.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "fuzz_check.h"
#include "store/stats.h"

using namespace murmelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::int64_t count = store::word_count(text);
  FUZZ_CHECK(count == static_cast<std::int64_t>(text::words(text).size()));
  fuzz::expect_json_writable(json{{"words", count}});
  return 0;
}
