#pragma once

// Files of the data folder, read and written whole. Everything the program creates there is private
// to the user: transcripts and audio are personal.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace murmelo::store {

// The bytes of a regular file of at most `max_bytes`, or nothing when it is missing, not a regular
// file (a folder, a device, a pipe: each could block or never end), larger, or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& file,
                                           std::uintmax_t max_bytes);

// The same bounds, for a file too large to hold whole: hands its bytes to `each` in pieces of
// `piece_bytes` (the last one shorter) as they are read. `each` returns false to stop early. True
// when the whole file went through `each`.
bool read_file_in_pieces(const std::filesystem::path& file, std::uintmax_t max_bytes,
                         std::size_t piece_bytes,
                         const std::function<bool(std::string_view piece)>& each);

// Creates the folder and its missing parents, each private to the user (owner only) from the
// moment it exists. The folder itself, when it exists already and belongs to the user, is made
// private too (never through a link in its place); the folders above it are left as they are.
// Fails with the system's text, or when the name is taken by something that is not a folder.
Status create_private_folder(const std::filesystem::path& folder);

// Restricts an existing file to its owner, for files another library creates (the database).
void make_private(const std::filesystem::path& file);

// A new file, private to the user from the moment it exists. Nothing is complete until finish() has
// flushed the bytes to the disk and closed the file without an error.
class FileWriter {
 public:
  // Writes `file` itself, which exists from the first byte on: for a recording that must be on the
  // disk while it grows. The name must be free: whatever is in its place (a file, a link) is left
  // alone and the open fails, with `name_taken` set so that the caller can pick another name.
  static Result<FileWriter> open(const std::filesystem::path& file, bool* name_taken = nullptr);
  // Writes a temporary file beside `file` that takes its place in finish(), so that a crash or a
  // full disk leaves the previous content rather than half of the new one.
  static Result<FileWriter> replacing(const std::filesystem::path& file);

  FileWriter(FileWriter&&) noexcept;
  FileWriter& operator=(FileWriter&&) noexcept;
  // Without a finish(): closes, and removes a temporary file.
  ~FileWriter();

  Status append(std::string_view bytes);
  // Hands the buffered bytes to the system without waiting for the disk: enough for them to
  // outlive a crash of the program, and far quicker than finish().
  Status flush();
  Status finish();

 private:
  struct State;
  explicit FileWriter(std::unique_ptr<State> state);
  static Result<FileWriter> create(const std::filesystem::path& file,
                                   const std::filesystem::path& target, bool* name_taken);
  std::unique_ptr<State> state_;
};

// The bytes as the whole new content of `file`, replacing it only once they are on the disk.
// Fails with the system's text.
Status write_whole_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace murmelo::store
