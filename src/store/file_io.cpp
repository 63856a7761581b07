#include "store/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace murmelo::store {
namespace {

namespace fs = std::filesystem;

// One second of 16 kHz audio per system call; a crash loses at most this much of a recording.
constexpr std::size_t kWriteBufferBytes = 32'000;

constexpr fs::perms kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;

// Fresh temporary names tried before a replacing write gives up.
constexpr int kTemporaryNameAttempts = 8;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

Error system_failure(int code) {
  return fail(std::generic_category().message(code != 0 ? code : EIO));
}

// A name beside `file` that no other writer, in this process or another, picks at the same time.
fs::path temporary_beside(const fs::path& file) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t process_salt = std::random_device{}();
  const std::uint64_t unique = process_salt ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  fs::path temporary = file;
  temporary += "." + std::to_string(unique) + ".tmp";
  return temporary;
}

}  // namespace

bool read_file_in_pieces(const fs::path& file, std::uintmax_t max_bytes, std::size_t piece_bytes,
                         const std::function<bool(std::string_view piece)>& each) {
  std::error_code error;
  // Only regular files: a pipe or a device in the file's place could block or never end.
  if (!fs::is_regular_file(fs::status(file, error)) || error) return false;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size > max_bytes || piece_bytes == 0) return false;
  FilePtr in(platform::open_file(file, "rb"));
  if (!in) return false;
  // What the file holds now may differ from the size seen above: the bound holds for what is read.
  std::string piece(piece_bytes, '\0');
  std::uintmax_t total = 0;
  for (;;) {
    const std::size_t n = std::fread(piece.data(), 1, piece.size(), in.get());
    total += n;
    if (total > max_bytes) return false;
    if (n > 0 && !each(std::string_view(piece.data(), n))) return false;
    if (n < piece.size()) break;
  }
  return std::ferror(in.get()) == 0;
}

std::optional<std::string> read_whole_file(const fs::path& file, std::uintmax_t max_bytes) {
  std::string bytes;
  const bool read = read_file_in_pieces(file, max_bytes, 64 << 10, [&](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  if (!read) return std::nullopt;
  return bytes;
}

Status create_private_folder(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, error));
       at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  // Outermost first, each private from the moment it exists. One that appears meanwhile (another
  // copy of the program starting) is as good as one we made.
  for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
    const Status created = platform::make_private_folder(*made);
    if (!created.ok() && !fs::is_directory(*made, error)) return created;
  }
  if (!fs::is_directory(folder, error)) {
    return fail(std::make_error_code(std::errc::not_a_directory).message());
  }
  // A folder an earlier version or the user made with the default rights becomes private as well;
  // the folders above it are not ours to change.
  platform::restrict_own_folder(folder);
  return {};
}

void make_private(const fs::path& file) {
  std::error_code ignored;
  // Never through a link: that could change the rights of a file that is not ours.
  if (fs::is_regular_file(fs::symlink_status(file, ignored))) {
    fs::permissions(file, kPrivateFile, fs::perm_options::replace, ignored);
  }
}

struct FileWriter::State {
  FilePtr file;
  std::unique_ptr<char[]> buffer;
  fs::path path;    // what is written
  fs::path target;  // what it becomes: the same path, or the file a temporary one replaces
};

FileWriter::FileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileWriter::FileWriter(FileWriter&&) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&&) noexcept = default;

FileWriter::~FileWriter() {
  if (!state_ || !state_->file) return;
  state_->file.reset();
  if (state_->path != state_->target) {
    std::error_code ignored;
    fs::remove(state_->path, ignored);
  }
}

Result<FileWriter> FileWriter::create(const fs::path& file, const fs::path& target,
                                      bool* name_taken) {
  auto state = std::make_unique<State>();
  state->path = file;
  state->target = target;
  errno = 0;
  state->file = FilePtr(platform::create_private_file(file));
  if (!state->file) {
    const int error = errno;
    if (name_taken != nullptr) *name_taken = error == EEXIST;
    return system_failure(error);
  }
  state->buffer = std::make_unique<char[]>(kWriteBufferBytes);
  std::setvbuf(state->file.get(), state->buffer.get(), _IOFBF, kWriteBufferBytes);
  return FileWriter(std::move(state));
}

Result<FileWriter> FileWriter::open(const fs::path& file, bool* name_taken) {
  return create(file, file, name_taken);
}

Result<FileWriter> FileWriter::replacing(const fs::path& file) {
  // The temporary name is new each time; one that is taken all the same (left by a crash, or put
  // there by someone) is passed over, never written into.
  for (int attempt = 1;; ++attempt) {
    bool taken = false;
    Result<FileWriter> writer = create(temporary_beside(file), file, &taken);
    if (writer.ok() || !taken || attempt == kTemporaryNameAttempts) return writer;
  }
}

Status FileWriter::append(std::string_view bytes) {
  if (!state_ || !state_->file) return fail("The file is closed.");
  errno = 0;
  if (!bytes.empty() &&
      std::fwrite(bytes.data(), 1, bytes.size(), state_->file.get()) != bytes.size()) {
    return system_failure(errno);
  }
  return {};
}

Status FileWriter::flush() {
  if (!state_ || !state_->file) return fail("The file is closed.");
  errno = 0;
  if (std::fflush(state_->file.get()) != 0) return system_failure(errno);
  return {};
}

Status FileWriter::finish() {
  if (!state_ || !state_->file) return fail("The file is closed.");
  const Status synced = platform::sync_to_disk(state_->file.get());
  errno = 0;
  // Closing writes what is still buffered, so its failure is a failed write as well.
  const bool closed = std::fclose(state_->file.release()) == 0;
  const int close_error = errno;
  std::error_code error;
  if (!synced.ok() || !closed) {
    if (state_->path != state_->target) fs::remove(state_->path, error);
    return !synced.ok() ? synced.failure() : system_failure(close_error);
  }
  if (state_->path != state_->target) {
    fs::rename(state_->path, state_->target, error);
    if (error) {
      std::error_code ignored;
      fs::remove(state_->path, ignored);
      return fail(error.message());
    }
  }
  return {};
}

Status write_whole_file(const fs::path& file, std::string_view bytes) {
  FileWriter writer = MURMELO_TRY(FileWriter::replacing(file));
  MURMELO_TRY(writer.append(bytes));
  return writer.finish();
}

}  // namespace murmelo::store
