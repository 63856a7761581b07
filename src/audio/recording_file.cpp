#include "audio/recording_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "base/path_text.h"
#include "base/recording_kind.h"
#include "store/file_io.h"
#include "store/pending.h"

namespace murmelo::audio {
namespace {

void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xff);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Raw audio is copied into a WAV file in pieces of this size.
constexpr std::size_t kCopyPieceBytes = 64 << 10;

std::vector<std::int16_t> read_all_samples(const std::filesystem::path& file,
                                           AudioFileFormat format) {
  std::vector<std::int16_t> samples;
  const Status read =
      read_samples_in_chunks(file, format, [&](std::span<const std::int16_t> chunk) {
        samples.insert(samples.end(), chunk.begin(), chunk.end());
        return true;
      });
  if (!read.ok()) return {};
  return samples;
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xff);
}

}  // namespace

// The buffered writer on the raw file.
struct RecordingFile::Writer {
  store::FileWriter file;
};

RecordingFile::RecordingFile(std::string id, std::filesystem::path path)
    : id_(std::move(id)), path_(std::move(path)) {}
RecordingFile::RecordingFile(RecordingFile&&) noexcept = default;
RecordingFile& RecordingFile::operator=(RecordingFile&&) noexcept = default;
RecordingFile::~RecordingFile() = default;

RecordingFile open_recording_file(const std::filesystem::path& data_dir, const Clock& clock) {
  const std::filesystem::path folder = store::pending_folder(data_dir);
  (void)store::create_private_folder(folder);
  // A name already in the folder (a recording from before the clock was set back, or anything else
  // placed there) is never written into, nor later deleted as this recording's: the recording
  // takes the next millisecond instead. The folder holds only so many names, so this ends.
  for (std::int64_t id = clock.now_ms();; ++id) {
    RecordingFile file(std::to_string(id), folder / (std::to_string(id) + ".pcm"));
    bool taken = false;
    auto writer = store::FileWriter::open(file.path(), &taken);
    if (writer.ok()) {
      file.writer_ =
          std::make_unique<RecordingFile::Writer>(RecordingFile::Writer{std::move(writer).value()});
    }
    // Without a file the recording goes on and is only counted.
    if (writer.ok() || !taken) return file;
  }
}

void RecordingFile::append_chunk(std::span<const std::int16_t> chunk) {
  samples_ += chunk.size();
  if (!writer_ || chunk.empty()) return;
  Status written;
  if constexpr (std::endian::native == std::endian::little) {
    written = writer_->file.append(
        std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size_bytes()));
  } else {
    std::string bytes(chunk.size() * 2, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      put_u16(reinterpret_cast<std::uint8_t*>(&bytes[2 * i]), static_cast<std::uint16_t>(chunk[i]));
    }
    written = writer_->file.append(bytes);
  }
  if (!written.ok()) {
    // What is on disk stays as it is; from here on the chunks are only counted.
    (void)writer_->file.finish();
    writer_.reset();
  }
}

void RecordingFile::flush() {
  if (!writer_ || writer_->file.flush().ok()) return;
  (void)writer_->file.finish();
  writer_.reset();
}

void RecordingFile::close_writer() {
  if (!writer_) return;
  (void)writer_->file.finish();
  writer_.reset();
}

void RecordingFile::note_start(const store::Meta& meta) {
  (void)store::write_start_note(path_, meta);
}

void RecordingFile::discard_recording() {
  writer_.reset();  // closed without waiting for the disk: the file goes anyway
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  store::remove_start_note(path_);
}

Status RecordingFile::keep_as_wav(const std::filesystem::path& target) {
  close_writer();
  const bool kept = [&] {
    std::error_code error;
    const std::uintmax_t data_bytes = std::filesystem::file_size(path_, error);
    // The header holds 32-bit sizes; a longer recording (over 37 hours) cannot be a valid WAV.
    if (error || data_bytes > std::numeric_limits<std::uint32_t>::max() - 36) return false;
    if (target.has_parent_path()) (void)store::create_private_folder(target.parent_path());
    // Copied a piece at a time: a long meeting is never held in memory. Until finish() the WAV is
    // a temporary file, so a half-written one never looks playable.
    auto out = store::FileWriter::replacing(target);
    if (!out.ok()) return false;
    const auto header = wav_header(static_cast<std::uint32_t>(data_bytes));
    if (!out->append(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()))
             .ok()) {
      return false;
    }
    std::uintmax_t copied = 0;
    const bool read =
        store::read_file_in_pieces(path_, data_bytes, kCopyPieceBytes, [&](std::string_view piece) {
          copied += piece.size();
          return out->append(piece).ok();
        });
    return read && copied == data_bytes && out->finish().ok();
  }();
  if (!kept) return fail("The recording could not be written to " + path_utf8(target) + ".");
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  store::remove_start_note(path_);
  return {};
}

Status save_pending(RecordingFile& file, const store::Meta& meta) {
  file.close_writer();
  if (!store::write_pending_meta(file.path(), meta)) {
    return fail("The recording could not be queued: " + path_utf8(file.path()) + ".");
  }
  store::remove_start_note(file.path());
  return {};
}

std::vector<store::Meta> adopt_interrupted_recordings(const std::filesystem::path& data_dir,
                                                      const Clock& clock) {
  std::vector<store::Meta> adopted;
  const std::filesystem::path folder = store::pending_folder(data_dir);
  std::error_code error;
  std::vector<std::filesystem::path> notes;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& file = it->path();
    if (file.extension() == ".start" && store::is_recording_id(path_utf8(file.stem()))) {
      notes.push_back(file);
    }
  }
  for (const std::filesystem::path& note : notes) {
    std::filesystem::path raw = note;
    raw.replace_extension("pcm");
    std::filesystem::path description = note;
    description.replace_extension("json");
    const std::optional<store::Meta> started = store::read_start_note(raw);
    const bool ended = std::filesystem::exists(description, error) ||
                       !std::filesystem::is_regular_file(raw, error);
    if (ended || !started) {
      // The recording ended normally after all, or nothing says what it was.
      store::remove_start_note(raw);
      continue;
    }
    store::Meta meta = *started;
    const std::uintmax_t bytes = std::filesystem::file_size(raw, error);
    meta.seconds = error ? 0.0 : static_cast<double>(bytes / 2) / kSampleRate;
    meta.created = clock.now_ms();
    const bool kind_queues = meta.kind == to_string(RecordingKind::kDictation) ||
                             meta.kind == to_string(RecordingKind::kMeeting);
    if (!kind_queues || meta.seconds < kShortestKeptSeconds) {
      std::filesystem::remove(raw, error);
      store::remove_start_note(raw);
      continue;
    }
    if (!store::write_pending_meta(raw, meta)) continue;  // the note stays for the next start
    store::remove_start_note(raw);
    adopted.push_back(std::move(meta));
  }
  return adopted;
}

std::vector<std::uint8_t> wav_header(std::uint32_t data_bytes) {
  std::vector<std::uint8_t> header(kWavHeaderBytes);
  std::uint8_t* h = header.data();
  std::memcpy(h + 0, "RIFF", 4);
  put_u32(h + 4, data_bytes + 36);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put_u32(h + 16, 16);               // size of the format block
  put_u16(h + 20, 1);                // PCM
  put_u16(h + 22, 1);                // channels
  put_u32(h + 24, kSampleRate);      // samples per second
  put_u32(h + 28, kSampleRate * 2);  // bytes per second
  put_u16(h + 32, 2);                // bytes per sample frame
  put_u16(h + 34, 16);               // bits per sample
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data_bytes);
  return header;
}

std::vector<std::int16_t> samples_from_bytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i]) |
                                           static_cast<std::uint16_t>(bytes[2 * i + 1]) << 8);
  }
  return samples;
}

Status read_samples_in_chunks(const std::filesystem::path& file, AudioFileFormat format,
                              const std::function<bool(std::span<const std::int16_t>)>& each) {
  std::size_t header = format == AudioFileFormat::kWav ? kWavHeaderBytes : 0;
  std::vector<std::int16_t> chunk;
  chunk.reserve(kStoredChunkSamples);
  std::optional<std::uint8_t> low_byte;  // the first byte of a sample split between pieces
  bool stopped = false;
  const bool read = store::read_file_in_pieces(
      file, kMaxRecordingBytes, kStoredChunkSamples * 2, [&](std::string_view piece) {
        const std::size_t skipped = std::min(header, piece.size());
        header -= skipped;
        for (const char c : piece.substr(skipped)) {
          const auto byte = static_cast<std::uint8_t>(c);
          if (!low_byte) {
            low_byte = byte;
            continue;
          }
          chunk.push_back(
              static_cast<std::int16_t>(*low_byte | static_cast<std::uint16_t>(byte) << 8));
          low_byte.reset();
          if (chunk.size() == kStoredChunkSamples) {
            if (!each(chunk)) {
              stopped = true;
              return false;
            }
            chunk.clear();
          }
        }
        return true;
      });
  if (stopped) return fail("The reading was stopped.");
  if (!read) return fail(path_utf8(file) + " cannot be read.");
  if (!chunk.empty() && !each(chunk)) return fail("The reading was stopped.");
  return {};
}

bool holds_samples(const std::filesystem::path& file, AudioFileFormat format) {
  bool any = false;
  (void)read_samples_in_chunks(file, format, [&](std::span<const std::int16_t>) {
    any = true;
    return false;  // one chunk tells enough
  });
  return any;
}

std::vector<std::int16_t> read_raw_samples(const std::filesystem::path& file) {
  return read_all_samples(file, AudioFileFormat::kRaw);
}

std::vector<std::int16_t> read_wav_samples(const std::filesystem::path& file) {
  return read_all_samples(file, AudioFileFormat::kWav);
}

std::vector<std::vector<std::int16_t>> cut_into_chunks(std::span<const std::int16_t> samples) {
  std::vector<std::vector<std::int16_t>> chunks;
  chunks.reserve((samples.size() + kStoredChunkSamples - 1) / kStoredChunkSamples);
  for (std::size_t at = 0; at < samples.size(); at += kStoredChunkSamples) {
    const auto part = samples.subspan(at, std::min(kStoredChunkSamples, samples.size() - at));
    chunks.emplace_back(part.begin(), part.end());
  }
  return chunks;
}

}  // namespace murmelo::audio
