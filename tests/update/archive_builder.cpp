/*
 * Builds gzip-compressed tar archives in memory with libarchive, for tests of unpacking and
 * installing. make_tar_gz writes each entry's header in the given order, then bytes only for
 * regular files with content, into one preallocated buffer, and trims the buffer to the bytes
 * written. make_release calls it with the four entries of a self-updating copy: the folder, the
 * script, the marker and VERSION.
 */
#include "archive_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

namespace murmelo::testing {

std::string make_tar_gz(const std::vector<ArchiveEntry>& entries) {
  // A fixed 16 MiB (16,777,216 bytes) buffer; libarchive writes into it and records the count in
  // used.
  std::string out(16 << 20, '\0');
  std::size_t used = 0;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // A value of 1 stops libarchive from padding the final block, so the output ends where the
  // compressed stream ends.
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open_memory(writer, out.data(), out.size(), &used);
  for (const ArchiveEntry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case ArchiveEntry::Kind::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::kFolder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::Kind::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Kind::kHardlink:
        // A hard link is a regular-file header that names its target, with no size set and no data
        // written after it.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Kind::kFifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(writer, entry);
    if (e.kind == ArchiveEntry::Kind::kFile && !e.content.empty()) {
      archive_write_data(writer, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  out.resize(used);
  return out;
}

std::string make_release(const std::string& version, const std::string& script) {
  using Kind = ArchiveEntry::Kind;
  return make_tar_gz({
      {"murmelo", Kind::kFolder, "", 0755},
      {"murmelo/murmelo", Kind::kFile, script, 0755},
      {"murmelo/self-update", Kind::kFile, "linux-x86_64\n"},
      {"murmelo/VERSION", Kind::kFile, version + "\n"},
  });
}

}  // namespace murmelo::testing
