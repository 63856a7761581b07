/*
 * Unpacks an in-memory gzip tar into a folder by streaming each entry from a libarchive reader
 * into a disk writer. Every header is checked before anything of it is written: the entry count, a
 * name that stays inside, a type of folder or regular file, no hard link, and a running sum of
 * file sizes. The entry is then renamed under the destination and its permission bits and owner
 * are rewritten. Its data is copied block by block, and it is finished. The first failure returns
 * at once and leaves what was already written.
 */
#include "update/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <type_traits>

namespace murmelo::update {
namespace {

// These let unique_ptr free the reader and writer on every early return below.
struct ReaderDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};

// A name inside the folder: relative, with no "..", no empty name. "." parts are harmless.
bool stays_inside(const std::string& name) {
  // Examples: "a/./b" passes, "a/../b" fails anywhere the ".." sits, and "./." fails because no
  // real part remains.
  if (name.empty() || name.front() == '/') return false;
  const std::filesystem::path path(name);
  bool any = false;
  for (const auto& part : path) {
    if (part == "..") return false;
    if (!part.empty() && part != ".") any = true;
  }
  return any;
}

// libarchive takes a name in the system's own form: bytes on POSIX, wide characters on Windows.
template <typename Path>
void set_entry_path(struct archive_entry* entry, const Path& path) {
  if constexpr (std::is_same_v<typename Path::value_type, wchar_t>) {
    archive_entry_copy_pathname_w(entry, path.c_str());
  } else {
    archive_entry_set_pathname(entry, path.c_str());
  }
}

// Yields, for example, "cannot unpack bin: <libarchive's reason>", or just the description when
// libarchive gives none.
std::string describe(struct archive* a, const std::string& what) {
  const char* reason = archive_error_string(a);
  return what + (reason ? std::string(": ") + reason : std::string());
}

}  // namespace

Status unpack_archive(std::string_view archive, const std::filesystem::path& destination,
                      const UnpackLimits& limits) {
  std::unique_ptr<struct archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<struct archive, WriterDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return fail("the archive reader cannot start");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
    return fail(describe(reader.get(), "not a tar.gz archive"));
  }
  // The checks below already refuse ".." and links; the writer refuses them a second time, and
  // never follows a link on the way to a file. (Names reach it absolute: the folder is prefixed.)
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                        ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);

  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  struct archive_entry* entry = nullptr;
  while (true) {
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK) return fail(describe(reader.get(), "the archive is damaged"));
    // Counted as each header is read, so with the default 10'000 the 10'001st header fails.
    if (++entries > limits.max_entries) return fail("the archive has too many entries");

    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    if (!stays_inside(name)) return fail("the archive names a file outside its folder: " + name);
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) {
      return fail("the archive holds a link or special file: " + name);
    }
    if (archive_entry_hardlink(entry) != nullptr) {
      return fail("the archive holds a link: " + name);
    }
    if (type == AE_IFREG) {
      const la_int64_t size = archive_entry_size(entry);
      // Tested before adding, and a negative (unknown) size is refused. Example: with 1 GiB
      // allowed, total 1 GiB − 10 and a 20-byte file fails.
      if (size < 0 || total + static_cast<std::uint64_t>(size) > limits.max_total_bytes) {
        return fail("the archive is larger than allowed");
      }
      total += static_cast<std::uint64_t>(size);
    }

    set_entry_path(entry, destination / name);
    // Masking with 0755 drops set-id, sticky and group/other write bits: 04777 becomes 0755, and
    // 0644 stays 0644.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return fail(describe(writer.get(), "cannot unpack " + name));
    }
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t length = 0;
      la_int64_t offset = 0;
      std::uint64_t written = 0;
      while (true) {
        const int read = archive_read_data_block(reader.get(), &block, &length, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read != ARCHIVE_OK) return fail(describe(reader.get(), "the archive is damaged"));
        written += length;
        // Data past the header's size fails, so the size sum checked above really bounds what is
        // written.
        if (written > static_cast<std::uint64_t>(archive_entry_size(entry))) {
          return fail("the archive is damaged: " + name);
        }
        if (archive_write_data_block(writer.get(), block, length, offset) != ARCHIVE_OK) {
          return fail(describe(writer.get(), "cannot unpack " + name));
        }
      }
    }
    // Folders reach this too, with no data copied.
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return fail(describe(writer.get(), "cannot unpack " + name));
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return fail(describe(writer.get(), "cannot finish unpacking"));
  }
  // Checked only after the loop, so an archive with no entries opens and closes fine but still
  // fails.
  if (entries == 0) return fail("the archive is empty");
  return {};
}

}  // namespace murmelo::update
