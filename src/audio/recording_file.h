#pragma once

// The file every recording is written to while it is made, so that its audio survives a failed
// transcription, a lost connection or a crash; closing, keeping or queueing that file when the
// recording ends (which of these is dictation/recording_end's to decide); and reading audio files
// back for transcription later.
//
// Raw file: data_dir/pending/{id}.pcm, 16 kHz mono signed 16-bit little-endian samples, no header.
// Kept file: data_dir/recordings/{entry id}.wav, the same samples behind a 44-byte WAV header.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "store/pending.h"

namespace murmelo::audio {

inline constexpr std::uint32_t kSampleRate = 16'000;  // samples per second, mono
inline constexpr std::size_t kWavHeaderBytes = 44;
// Audio read back from a file goes to recognition in chunks of this many samples (0.2 s).
inline constexpr std::size_t kStoredChunkSamples = 3'200;
// The largest recording file read back: what a WAV header can describe (over 37 hours).
inline constexpr std::uintmax_t kMaxRecordingBytes = 0xffff'ffffull;
// Recordings shorter than this are not worth keeping when the service is unreachable or refuses.
inline constexpr double kShortestKeptSeconds = 0.5;

// How the samples of a recording file are stored.
enum class AudioFileFormat {
  kRaw,  // samples only
  kWav,  // samples behind the 44-byte header
};

// The raw file of one running recording. Used only by the task that runs the recording.
class RecordingFile {
 public:
  RecordingFile(RecordingFile&&) noexcept;
  RecordingFile& operator=(RecordingFile&&) noexcept;
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;
  ~RecordingFile();

  // Decimal milliseconds since the epoch at the start of the recording (a millisecond later for
  // each name that was taken in the pending folder); also names the file.
  const std::string& id() const { return id_; }
  const std::filesystem::path& path() const { return path_; }
  // Every sample passed to append_chunk, whether or not it reached the disk.
  std::uint64_t samples() const { return samples_; }
  double seconds() const { return static_cast<double>(samples_) / kSampleRate; }
  // False when the file could not be opened or a write failed; the recording goes on regardless.
  bool has_writer() const { return writer_ != nullptr; }

  // Writes the samples through the buffer and counts them. A failed write drops the writer, so
  // later chunks are only counted.
  void append_chunk(std::span<const std::int16_t> chunk);

  // Hands what is buffered to the system, so a crash of the program leaves every sample so far
  // in the file; no wait for the disk. A failed write drops the writer, as in append_chunk.
  void flush();

  // Flushes and closes the writer; the file stays. Safe to call more than once.
  void close_writer();

  // Writes the start note (store::write_start_note): what a crash would otherwise leave as audio
  // nobody can place. Best effort.
  void note_start(const store::Meta& meta);

  // Closes the writer and deletes the raw file (a missing file is fine) and its start note.
  void discard_recording();

  // Turns the raw file into a WAV file at `target`, creating its folder, and deletes the raw file
  // and its start note. Fails unless the whole WAV file was written; the raw file stays then, so
  // its audio can still go to the pending queue.
  Status keep_as_wav(const std::filesystem::path& target);

 private:
  friend RecordingFile open_recording_file(const std::filesystem::path&, const Clock&);
  RecordingFile(std::string id, std::filesystem::path path);

  struct Writer;
  std::string id_;
  std::filesystem::path path_;
  std::unique_ptr<Writer> writer_;
  std::uint64_t samples_ = 0;
};

// Takes the current time as the id, creates the pending folder if needed and opens "{id}.pcm" there
// (create, truncate). When that fails the recording runs without a file.
RecordingFile open_recording_file(const std::filesystem::path& data_dir, const Clock& clock);

// Closes the writer and writes the item's description beside the raw file, which then waits in the
// pending queue; the start note goes once the description is written. Fails when it could not be
// written: the start note stays, so the next start still adopts the audio.
Status save_pending(RecordingFile& file, const store::Meta& meta);

// At start-up, before any recording runs: every raw file that still has its start note was cut off
// by a crash. Each becomes a pending item with the kind, application and category of its note,
// created now and as long as its samples; one shorter than kShortestKeptSeconds, or made for a
// rewrite, is deleted instead, as it would have been at a normal end. Notes whose recording has
// ended (a description or no raw file beside them) are deleted. Returns the items adopted.
std::vector<store::Meta> adopt_interrupted_recordings(const std::filesystem::path& data_dir,
                                                      const Clock& clock);

// The 44-byte header of a WAV file holding `data_bytes` bytes of samples in our format.
std::vector<std::uint8_t> wav_header(std::uint32_t data_bytes);

// Reading back, without holding a long recording in memory: hands the samples to `each` in chunks
// of kStoredChunkSamples (the last one shorter) as they are read. A trailing odd byte is ignored.
// `each` returns false to stop early. Fails when `each` stopped it, or the file is not a regular
// file, is larger than kMaxRecordingBytes or cannot be read.
Status read_samples_in_chunks(const std::filesystem::path& file, AudioFileFormat format,
                              const std::function<bool(std::span<const std::int16_t>)>& each);
// True when the file can be read back and holds at least one sample.
bool holds_samples(const std::filesystem::path& file, AudioFileFormat format);
// The whole file's samples; none when it cannot be read.
std::vector<std::int16_t> read_raw_samples(const std::filesystem::path& file);
std::vector<std::int16_t> read_wav_samples(const std::filesystem::path& file);
// Little-endian 16-bit samples from bytes; a trailing odd byte is ignored.
std::vector<std::int16_t> samples_from_bytes(std::span<const std::uint8_t> bytes);

// Cuts samples into chunks of kStoredChunkSamples, the last one shorter; none for no samples.
std::vector<std::vector<std::int16_t>> cut_into_chunks(std::span<const std::int16_t> samples);

}  // namespace murmelo::audio
