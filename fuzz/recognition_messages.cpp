// The recognition service's text messages, one per line, into the transcript assembler. The first
// byte chooses speaker separation. The final text never shrinks, and the live text and the result
// go to the pages as JSON.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "stt/transcript.h"

using namespace murmelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  stt::TranscriptAssembler assembler((data[0] & 1) != 0);
  std::string_view messages(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string before;
  while (!messages.empty()) {
    const std::size_t end = std::min(messages.find('\n'), messages.size());
    const auto step = assembler.handle(messages.substr(0, end));
    messages.remove_prefix(std::min(end + 1, messages.size()));

    FUZZ_CHECK(assembler.final_text().starts_with(before));
    before = assembler.final_text();
    fuzz::expect_json_writable(json(assembler.live_text("Earlier words. ")));
    if (step == stt::TranscriptAssembler::Step::kFailed) {
      fuzz::expect_json_writable(json(assembler.error()));
      break;
    }
    if (step == stt::TranscriptAssembler::Step::kFinished) break;
  }
  fuzz::expect_json_writable(json(assembler.result()));
  return 0;
}
