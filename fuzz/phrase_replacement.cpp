// The personal dictionary and the snippets applied to a transcript: entries saved as the pages save
// them, then the whole processing of one dictation with the service out of reach (no device token),
// so the text goes through snippets, placeholders and the dictionary only. The phrase replacement
// itself also gets arbitrary text, phrase and replacement.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/service_client.h"
#include "base/events.h"
#include "base/text.h"
#include "dictation/transcript_processing.h"
#include "fuzz_check.h"
#include "platform/credential_store.h"
#include "store/entries.h"
#include "store/history_schema.h"

using namespace murmelo;

namespace {

class SignedOut final : public platform::CredentialStore {
 public:
  std::optional<std::string> read() override { return std::nullopt; }
  Status write(const std::string&) override { return {}; }
  Status remove() override { return {}; }
};

class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, const json& payload) override { fuzz::expect_json_writable(payload); }
};

struct World {
  SignedOut credentials;
  NoEvents events;
  api::ServiceClient client{api::built_in_config(), credentials, events};
  Guarded<store::Database> db;
  World() {
    auto opened = store::Database::open(":memory:");
    FUZZ_CHECK(opened.ok());
    FUZZ_CHECK(store::prepare_schema(*opened).ok());
    db.set(std::move(opened).value());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  FuzzedDataProvider input(data, size);

  // Any bytes: the replacement must never break the text it works on.
  {
    const std::string text = input.ConsumeRandomLengthString(256);
    const std::string phrase = input.ConsumeRandomLengthString(64);
    const std::string replacement = input.ConsumeRandomLengthString(64);
    if (auto replaced = dictation::replace_phrase(text, phrase, replacement)) {
      FUZZ_CHECK(text::is_valid_utf8(*replaced));
    }
    fuzz::expect_json_writable(json(dictation::snippet_key(text)));
  }

  world.db.with([](store::Database& db) {
    FUZZ_CHECK(db.exec("DELETE FROM dictionary; DELETE FROM snippets;").ok());
  });
  const int entries = input.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < entries; ++i) {
    const bool snippet = input.ConsumeBool();
    store::Entry entry;
    // Any bytes, as a command argument may hold: saving makes them UTF-8.
    entry.phrase = input.ConsumeRandomLengthString(48);
    entry.replacement = input.ConsumeRandomLengthString(48);
    (void)store::save_entry(world.db, snippet ? "snippets" : "dictionary", entry, system_clock());
  }
  // Transcripts arrive as JSON strings, which are always UTF-8.
  const std::string raw = text::to_valid_utf8(input.ConsumeRemainingBytesAsString());

  dictation::TextServices services{world.client, world.db, world.events};
  const std::string text =
      dictation::process_transcript(services, raw, "Editor", "work", "", store::Settings{});
  FUZZ_CHECK(text::is_valid_utf8(text));
  if (entries == 0) FUZZ_CHECK(text == raw);
  fuzz::expect_json_writable(json(text));
  return 0;
}
