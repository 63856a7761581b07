// settings.json as the program reads it, and the writer's round trip: a record that was read, saved
// and read again is the same record, written the same way.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "fuzz_check.h"
#include "store/settings.h"

using namespace murmelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = store::settings_from_json_text(text);
  if (!parsed.ok()) {
    fuzz::expect_json_writable(json(parsed.error()));
    return 0;
  }
  // The loader refuses bytes that are not UTF-8 before it parses them, and the parser itself
  // accepts no broken string.
  FUZZ_CHECK(text::is_valid_utf8(text));
  fuzz::expect_json_writable(store::settings_to_json(*parsed));

  const std::string saved = store::serialize_settings(*parsed);
  FUZZ_CHECK(text::is_valid_utf8(saved));
  auto again = store::settings_from_json_text(saved);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *parsed);
  FUZZ_CHECK(store::serialize_settings(*again) == saved);

  // The pages send the record back as they got it.
  auto from_pages = store::settings_from_json(store::settings_to_json(*parsed));
  FUZZ_CHECK(from_pages.ok() && *from_pages == *parsed);
  return 0;
}
