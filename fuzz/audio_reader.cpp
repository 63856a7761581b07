// Audio files read back for transcription: any bytes as a raw recording and as a kept WAV file, cut
// into the chunks recognition gets, and the kept file played in the history page.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <span>
#include <string>

#include "audio/recording_file.h"
#include "fuzz_check.h"
#include "store/history_schema.h"
#include "store/pending.h"

using namespace murmelo;

namespace {

constexpr std::int64_t kEntry = 7;

// One scratch data folder for the whole run, removed when the process ends normally. It lies in
// memory where it can: a disk flushes a file rewritten in place on every close.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "murmelo-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    dir = pattern;
    std::filesystem::create_directories(store::recording_path(dir, kEntry).parent_path());
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void write_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  FUZZ_CHECK(out != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
  FUZZ_CHECK(std::fclose(out) == 0);
}

void check_chunks(std::span<const std::int16_t> samples) {
  const auto chunks = audio::cut_into_chunks(samples);
  std::size_t total = 0;
  for (const auto& chunk : chunks) {
    FUZZ_CHECK(!chunk.empty() && chunk.size() <= audio::kStoredChunkSamples);
    total += chunk.size();
  }
  FUZZ_CHECK(total == samples.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::filesystem::path raw = scratch.dir / "recording.pcm";
  write_file(raw, bytes);

  const auto raw_samples = audio::read_raw_samples(raw);
  FUZZ_CHECK(raw_samples == audio::samples_from_bytes(bytes));
  FUZZ_CHECK(raw_samples.size() == size / 2);
  check_chunks(raw_samples);

  const std::filesystem::path wav = store::recording_path(scratch.dir, kEntry);
  write_file(wav, bytes);
  const auto wav_samples = audio::read_wav_samples(wav);
  FUZZ_CHECK(wav_samples.size() ==
             (size > audio::kWavHeaderBytes ? (size - audio::kWavHeaderBytes) / 2 : 0));
  check_chunks(wav_samples);

  auto played = store::history_audio(scratch.dir, kEntry);
  FUZZ_CHECK(played.ok() && played->is_string());
  FUZZ_CHECK(played->get_ref<const std::string&>().size() ==
             std::string("data:audio/wav;base64,").size() + (size + 2) / 3 * 4);
  fuzz::expect_json_writable(*played);
  return 0;
}
