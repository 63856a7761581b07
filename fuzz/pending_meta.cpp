// The description of a pending recording, as the queue reads it from its ".json" file: decoded,
// listed for the pages, and written back by the same program that reads it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "store/pending.h"

using namespace murmelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const json parsed = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return 0;
  auto meta = store::meta_from_json(parsed);
  if (!meta.ok()) return 0;
  FUZZ_CHECK(store::is_recording_id(meta->id));
  fuzz::expect_json_writable(store::meta_to_json(*meta));

  const json written = json::parse(store::serialize_meta(*meta), nullptr, false);
  FUZZ_CHECK(!written.is_discarded());
  auto again = store::meta_from_json(written);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *meta);
  return 0;
}
