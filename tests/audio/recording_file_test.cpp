/*
 * Checks a recording that streams captured 16-bit samples into a raw file named after the clock's
 * millisecond in the pending folder, then ends by being kept as a WAV, saved as a pending item or
 * discarded, along with the readers that bring samples back and the cutter into 3200-sample
 * chunks. The fixture shares one temporary folder and one fake clock, so raw_path() predicts the
 * file that open() creates as long as the clock has not moved in between. Most tests drive the
 * failure paths: a write limit, folders replaced by files, names already taken, and recordings
 * left behind by a crash.
 */
#include "audio/recording_file.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "store/history.h"
#include "store/history_schema.h"
#include "store/pending.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::audio {
namespace {

using murmelo::testing::FakeClock;
using murmelo::testing::read_file;
using murmelo::testing::TempDir;
using murmelo::testing::write_file;

// Reads four bytes little-endian by starting at the highest byte and shifting it up; bytes 24 E2
// 04 00 give 0x0004E224 = 320036. Casting each byte to uint8_t first keeps a signed char from
// spreading its sign.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// Low byte first, as in the WAV header.
std::uint16_t u16_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// A recognisable signal: a ramp through the whole range, so order and sign both matter.
std::vector<std::int16_t> signal(std::size_t count) {
  // Multiplying by 7919 and keeping the low 16 bits wraps through both signs; for example i = 5
  // gives 39595, which becomes -25941 as an int16.
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 7919));
  }
  return samples;
}

// The last chunk takes whatever is left: 12345 samples in chunks of 1000 give twelve full chunks
// and one of 345.
void append_in_chunks(RecordingFile& file, const std::vector<std::int16_t>& samples,
                      std::size_t chunk) {
  for (std::size_t at = 0; at < samples.size(); at += chunk) {
    file.append_chunk(std::span(samples).subspan(at, std::min(chunk, samples.size() - at)));
  }
}

class RecordingFileTest : public ::testing::Test {
 protected:
  // Uses the fixture's folder and clock, so the file lands at raw_path().
  RecordingFile open() { return open_recording_file(dir_.path(), clock_); }
  std::filesystem::path raw_path() const {
    return store::pending_folder(dir_.path()) / (std::to_string(clock_.now_ms()) + ".pcm");
  }

  TempDir dir_;
  // This millisecond becomes the recording's id, "1700000000123".
  FakeClock clock_{1'700'000'000'123};
};

// 160000 samples of 2 bytes make 320000 data bytes; the 44-byte header brings the file to 320044,
// and the RIFF size field is the total minus 8, which is 320036.
TEST_F(RecordingFileTest, TenSecondsKeptAsWavOfExactly320044Bytes) {
  RecordingFile file = open();
  EXPECT_EQ(file.id(), "1700000000123");
  EXPECT_EQ(file.path(), raw_path());
  ASSERT_TRUE(file.has_writer());
  const auto samples = signal(160'000);
  // 320 samples at 16 kHz last 20 ms, so this makes 500 appends.
  append_in_chunks(file, samples, 320);  // 20 ms chunks, as capture delivers them
  EXPECT_EQ(file.samples(), 160'000u);
  EXPECT_DOUBLE_EQ(file.seconds(), 10.0);

  const auto target = store::recording_path(dir_.path(), 17);
  ASSERT_TRUE(file.keep_as_wav(target).ok());
  // Keeping moves the audio, so the raw file must be gone.
  EXPECT_FALSE(std::filesystem::exists(raw_path()));

  const std::string wav = read_file(target);
  ASSERT_EQ(wav.size(), 320'044u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 320'036u);
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  EXPECT_EQ(wav.substr(12, 4), "fmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  EXPECT_EQ(u16_at(wav, 20), 1u);       // PCM
  EXPECT_EQ(u16_at(wav, 22), 1u);       // mono
  EXPECT_EQ(u32_at(wav, 24), 16'000u);  // samples per second
  EXPECT_EQ(u32_at(wav, 28), 32'000u);  // bytes per second
  EXPECT_EQ(u16_at(wav, 32), 2u);       // block align
  EXPECT_EQ(u16_at(wav, 34), 16u);      // bits per sample
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32_at(wav, 40), 320'000u);
  EXPECT_EQ(read_wav_samples(target), samples);
}

TEST_F(RecordingFileTest, RoundTripRawToWavToSamples) {
  // The values include both extremes and -1, so a byte-order or sign mistake would change the
  // result.
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234, -2, 256};
  RecordingFile file = open();
  file.append_chunk(std::span(samples).first(3));
  file.append_chunk(std::span(samples).subspan(3));
  file.close_writer();

  // Little-endian on disk, whatever the machine.
  const std::string raw = read_file(raw_path());
  // Eight samples take 16 bytes, with no header.
  ASSERT_EQ(raw.size(), 16u);
  // Sample 5 (0x1234) starts at byte 10, low byte first; sample 4 (-32768) at byte 8 is 00 80.
  EXPECT_EQ(raw.substr(10, 2), "\x34\x12");
  EXPECT_EQ(raw.substr(8, 2), std::string("\x00\x80", 2));
  EXPECT_EQ(read_raw_samples(raw_path()), samples);

  const auto target = dir_ / "deeper" / "folders" / "kept.wav";  // created on the way
  ASSERT_TRUE(file.keep_as_wav(target).ok());
  EXPECT_EQ(read_wav_samples(target), samples);
  // Past the 44-byte header, the WAV's data is byte for byte the raw file.
  EXPECT_EQ(read_file(target).substr(44), raw);
}

// POSIX rights; the Windows files adapter's own test reads back the access lists it sets.
#if !defined(_WIN32)
TEST_F(RecordingFileTest, RecordingsAndTheirFoldersArePrivate) {
  testing::UsualUmask umask;  // under which files are made readable by everyone
  using std::filesystem::perms;
  const auto rights = [](const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & perms::all;
  };
  RecordingFile file = open();
  file.append_chunk(signal(100));
  file.close_writer();
  // Folders are expected to be 0700 and files 0600, whatever the umask would give.
  EXPECT_EQ(rights(raw_path().parent_path()), perms::owner_all);
  EXPECT_EQ(rights(raw_path()), perms::owner_read | perms::owner_write);
  const auto target = store::recording_path(dir_.path(), 5);
  ASSERT_TRUE(file.keep_as_wav(target).ok());
  EXPECT_EQ(rights(target.parent_path()), perms::owner_all);
  EXPECT_EQ(rights(target), perms::owner_read | perms::owner_write);
}
#endif

// Each reader drops a trailing odd byte. The WAV reader skips the first 44 bytes without checking
// them, which is why a header filled with 'h' still works. A file that is missing, a folder, or a
// file too short gives an empty result.
TEST(ReadingAudioBack, OddBytesHeadersAndMissingFiles) {
  TempDir dir;
  const std::string header(44, 'h');
  struct Case {
    const char* name;
    std::string bytes;
    bool wav;
    std::vector<std::int16_t> samples;
  };
  const std::vector<Case> cases = {
      {"raw with a trailing odd byte", "\x01\x02\x03", false, {0x0201}},
      {"raw of one byte", "\x7f", false, {}},
      {"empty raw", "", false, {}},
      {"wav with a trailing odd byte", header + "\xff\xff\x05", true, {-1}},
      {"wav of only a header", header, true, {}},
      {"wav shorter than a header", "RIFF", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "audio", c.bytes);
    EXPECT_EQ(c.wav ? read_wav_samples(dir / "audio") : read_raw_samples(dir / "audio"), c.samples);
  }
  EXPECT_TRUE(read_raw_samples(dir / "missing.pcm").empty());
  EXPECT_TRUE(read_wav_samples(dir / "missing.wav").empty());
  EXPECT_TRUE(read_raw_samples(dir.path()).empty());  // a folder
#if !defined(_WIN32)
  // /dev/zero never ends; the reader must return empty rather than read forever.
  std::filesystem::create_symlink("/dev/zero", dir / "endless");
  EXPECT_TRUE(read_raw_samples(dir / "endless").empty());
#endif
}

// Each chunk holds 3200 samples, which is 200 ms at 16 kHz, and the last holds the rest: 10000 = 3
// × 3200 + 400. Joining the chunks must give back the input.
TEST(ReadingAudioBack, ChunksOf3200Samples) {
  struct Case {
    std::size_t samples;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {1, {1}},
      {3'200, {3'200}},
      {3'201, {3'200, 1}},
      {16'000, {3'200, 3'200, 3'200, 3'200, 3'200}},
      {10'000, {3'200, 3'200, 3'200, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    const auto samples = signal(c.samples);
    const auto chunks = cut_into_chunks(samples);
    std::vector<std::size_t> sizes;
    std::vector<std::int16_t> joined;
    for (const auto& chunk : chunks) {
      sizes.push_back(chunk.size());
      joined.insert(joined.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(joined, samples);
  }
  // 960000 samples / 3200 = 300 chunks.
  EXPECT_EQ(cut_into_chunks(signal(60 * 16'000)).size(), 300u);  // one minute
}

// POSIX lets a test limit the size of files a process writes; Windows has no such limit.
#if !defined(_WIN32)
// Every write past the limit fails with "file too large", as on a full disk.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that a write past the limit fails with an error instead of killing the
  // test process. Only the soft limit is lowered. Both the old limit and the old handler are put
  // back in the destructor.
  explicit FileSizeLimit(rlim_t bytes) : saved_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_signal_);
  }

 private:
  rlimit saved_{};
  void (*saved_signal_)(int);
};

TEST_F(RecordingFileTest, AFailedWriteDropsTheWriterButSamplesAreStillCounted) {
  // 64 KiB holds 32768 samples, so the third one-second append cannot fit, and the loop stops as
  // soon as the writer is dropped.
  FileSizeLimit limit(64 << 10);
  RecordingFile file = open();
  ASSERT_TRUE(file.has_writer());
  const auto second = signal(16'000);
  for (int i = 0; i < 5 && file.has_writer(); ++i) file.append_chunk(second);
  EXPECT_FALSE(file.has_writer());
  const std::uint64_t counted = file.samples();
  // With no writer left, appends are still counted: 16000 + 8000 = 24000 more samples.
  file.append_chunk(second);
  file.append_chunk(std::span(second).first(8'000));
  EXPECT_EQ(file.samples(), counted + 24'000);
  EXPECT_FALSE(file.has_writer());

  const auto target = store::recording_path(dir_.path(), 3);
  // Keeping needs a complete raw file, so it fails and leaves no partial WAV behind.
  EXPECT_FALSE(file.keep_as_wav(target).ok());
  EXPECT_FALSE(std::filesystem::exists(target));
  // What did reach the disk stays, so that its audio can still go to the pending queue.
  const auto kept = read_raw_samples(raw_path());
  // At least the first full second was written before the limit was hit.
  ASSERT_GE(kept.size(), second.size());
  EXPECT_TRUE(std::equal(second.begin(), second.end(), kept.begin()));
}
#endif

// Whatever already has the recording's name in the pending folder (audio from before the clock
// was set back, a link to some other file) is neither written into nor deleted with the
// recording: it takes the next free millisecond.
TEST_F(RecordingFileTest, ANameTakenInThePendingFolderIsPassedOver) {
  // raw_path() is taken by a link (or an old file on Windows), and now+1 is taken by older audio,
  // so open() must move on to now+2.
  const auto folder = store::pending_folder(dir_.path());
  std::filesystem::create_directories(folder);
  write_file(dir_ / "elsewhere", "not a recording");
#if defined(_WIN32)
  write_file(raw_path(), "audio from before");  // a user cannot make links on Windows
#else
  std::filesystem::create_symlink(dir_ / "elsewhere", raw_path());
#endif
  const std::string next = std::to_string(clock_.now_ms() + 1);
  write_file(folder / (next + ".pcm"), "older audio");

  RecordingFile file = open();
  const std::string id = std::to_string(clock_.now_ms() + 2);
  EXPECT_EQ(file.id(), id);
  EXPECT_EQ(file.path(), folder / (id + ".pcm"));
  ASSERT_TRUE(file.has_writer());
  file.append_chunk(signal(100));
  // Discarding removes only the recording's own file; the checks below show that the taken names
  // and the link's target are left as they were.
  file.discard_recording();

  EXPECT_EQ(read_file(dir_ / "elsewhere"), "not a recording");
#if defined(_WIN32)
  EXPECT_EQ(read_file(raw_path()), "audio from before");
#else
  EXPECT_TRUE(std::filesystem::is_symlink(raw_path()));
#endif
  EXPECT_EQ(read_file(folder / (next + ".pcm")), "older audio");
  EXPECT_FALSE(std::filesystem::exists(file.path()));
}

TEST_F(RecordingFileTest, WithoutAFileTheRecordingIsOnlyCounted) {
  // A file stands where the pending folder should be, so no writer can be opened, yet the 8000
  // samples still count as 0.5 s.
  write_file(dir_ / store::kPendingFolder, "a file where the folder should be");
  RecordingFile file = open();
  EXPECT_FALSE(file.has_writer());
  file.append_chunk(signal(8'000));
  EXPECT_DOUBLE_EQ(file.seconds(), 0.5);
  EXPECT_FALSE(file.keep_as_wav(store::recording_path(dir_.path(), 1)).ok());
  file.discard_recording();  // nothing to delete is fine
  EXPECT_EQ(read_file(dir_ / store::kPendingFolder), "a file where the folder should be");
}

TEST_F(RecordingFileTest, KeepingFailsWhenTheTargetCannotBeWrittenAndTheRawFileStays) {
  // A file blocks the recordings folder, so the WAV cannot be written; the raw file keeps all 1000
  // samples.
  write_file(dir_ / store::kRecordingsFolder, "not a folder");
  RecordingFile file = open();
  file.append_chunk(signal(1'000));
  EXPECT_FALSE(file.keep_as_wav(store::recording_path(dir_.path(), 9)).ok());
  EXPECT_EQ(read_raw_samples(raw_path()), signal(1'000));
}

// The clock moves 1 s per recording so each gets its own id. note_start leaves a ".start" note
// that adoption consumes: the loop below expects none to remain.
TEST_F(RecordingFileTest, RecordingsCutOffByACrashAreAdoptedAsPendingItems) {
  const auto folder = store::pending_folder(dir_.path());
  // Each recording as a crash left it: its audio, and the note written at its start.
  auto cut_off = [&](const std::string& kind, std::size_t samples, const std::string& app) {
    clock_.advance(Millis(1000));
    RecordingFile file = open();
    file.note_start({file.id(), kind, clock_.now_ms(), app, "email", 0});
    file.append_chunk(signal(samples));
    file.close_writer();
    return file.path();
  };
  // 24000 samples become 1.5 s and 8000 become 0.5 s. The recording of 7999 samples, one short of
  // half a second, and the "transform" one are deleted instead of adopted.
  const auto dictation = cut_off("dictation", 24'000, "thunderbird");
  const auto meeting = cut_off("meeting", 8'000, "");
  const auto too_short = cut_off("dictation", 7'999, "thunderbird");
  const auto rewrite = cut_off("transform", 48'000, "");
  // One that ended normally just before the crash: its description is written, its note not yet
  // deleted.
  const auto saved = cut_off("dictation", 16'000, "gedit");
  // This recording already has its description, so adoption passes it over while list_pending
  // still lists it.
  ASSERT_TRUE(store::write_pending_meta(
      saved, {saved.stem().string(), "dictation", 5, "gedit", "documents", 1.0}));
  // Audio without a note is not one of ours to place.
  write_file(folder / "42.pcm", std::string(32'000, '\1'));

  // Adopted items take the clock at adoption as their time, not the time from their note.
  clock_.advance(Millis(60'000));
  const std::vector<store::Meta> adopted = adopt_interrupted_recordings(dir_.path(), clock_);
  const std::vector<store::Meta> expected = {
      {dictation.stem().string(), "dictation", clock_.now_ms(), "thunderbird", "email", 1.5},
      {meeting.stem().string(), "meeting", clock_.now_ms(), "", "email", 0.5},
  };
  auto by_id = [](std::vector<store::Meta> items) {
    std::sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.id < b.id; });
    return items;
  };
  EXPECT_EQ(by_id(adopted), expected);
  std::vector<store::Meta> listed;
  for (const store::Meta& item : store::list_pending(dir_.path())) {
    // Leaves out the recording already described before the crash, so only the adopted ones are
    // compared.
    if (item.id != saved.stem().string()) listed.push_back(item);
  }
  EXPECT_EQ(by_id(listed), expected);
  EXPECT_EQ(read_raw_samples(dictation), signal(24'000));
  EXPECT_FALSE(std::filesystem::exists(too_short));
  EXPECT_FALSE(std::filesystem::exists(rewrite));
  EXPECT_TRUE(std::filesystem::exists(folder / "42.pcm"));
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_NE(entry.path().extension(), ".start") << entry.path();
  }
  // A second run finds nothing, because the first one used up the notes.
  EXPECT_TRUE(adopt_interrupted_recordings(dir_.path(), clock_).empty());
}

TEST_F(RecordingFileTest, DiscardDeletesTheRawFile) {
  RecordingFile file = open();
  file.append_chunk(signal(100));
  ASSERT_TRUE(std::filesystem::exists(raw_path()));
  file.discard_recording();
  EXPECT_FALSE(std::filesystem::exists(raw_path()));
  // A second discard has nothing left to delete and must not fail.
  file.discard_recording();
}

TEST_F(RecordingFileTest, SavedAsPendingItFlushesTheAudioAndListsTheItem) {
  RecordingFile file = open();
  const auto samples = signal(12'345);
  append_in_chunks(file, samples, 1'000);
  (void)save_pending(
      file, store::Meta{file.id(), "meeting", 1'700'000'090'000, "Zoom", "work", file.seconds()});
  EXPECT_EQ(read_raw_samples(raw_path()), samples);
  const auto items = store::list_pending(dir_.path());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "1700000000123");
  EXPECT_EQ(items[0].kind, "meeting");
  EXPECT_DOUBLE_EQ(items[0].seconds, 12'345.0 / 16'000);
}

}  // namespace
}  // namespace murmelo::audio
