#include "update/install.h"

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/process.h"
#include "update/install_layout.h"
#include "update/install_repair.h"

namespace murmelo::update {
namespace {

namespace fs = std::filesystem;

// A folder of our own beside `program_dir`, with a name no other install uses at the same time.
Result<fs::path> make_staging_dir(const fs::path& program_dir) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = program_dir.parent_path() /
                         staging_name(program_dir, platform::current_process_id(),
                                      std::to_string(stamp) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      fs::permissions(candidate, fs::perms::owner_all, ec);
      return candidate;
    }
    if (ec) return fail("cannot create a folder beside the program: " + ec.message());
  }
  return fail("cannot create a folder beside the program");
}

// The one folder the archive unpacked into, holding the program and the marker.
Result<fs::path> unpacked_program(const fs::path& staging) {
  std::error_code ec;
  fs::path only;
  int count = 0;
  for (const auto& item : fs::directory_iterator(staging, ec)) {
    only = item.path();
    ++count;
  }
  if (ec || count != 1 || !fs::is_directory(fs::symlink_status(only, ec))) {
    return fail("the archive does not hold exactly one folder");
  }
  if (only.filename() == kAsideName) {
    return fail("the archive's folder has a name the swap keeps for itself");
  }
  const fs::path program = only / kProgramFileName;
  const fs::file_status status = fs::symlink_status(program, ec);
  if (!fs::is_regular_file(status) ||
      (status.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return fail("the archive holds no program");
  }
  if (!fs::is_regular_file(fs::symlink_status(only / kSelfUpdateMarker, ec))) {
    return fail("the archive is not a self-updating copy");
  }
  return only;
}

// Puts `fresh` where `current` is and `current` where `fresh` was. Where the file system cannot
// exchange in one step, two renames through the staging folder's aside name; a failed second one
// is undone, and a crash between them is what repair_interrupted_install mends.
Status swap_folders(const fs::path& fresh, const fs::path& current, const SwapSeam& seam) {
  if (seam.try_exchange && platform::exchange_paths(fresh, current)) return {};
  const fs::path aside = fresh.parent_path() / kAsideName;
  std::error_code ec;
  fs::rename(current, aside, ec);
  if (ec) return fail("cannot move the program aside: " + ec.message());
  if (seam.between_renames) seam.between_renames();
  fs::rename(fresh, current, ec);
  if (ec) {
    std::error_code ignored;
    fs::rename(aside, current, ignored);
    return fail("cannot move the new program in place: " + ec.message());
  }
  return {};  // the old copy is in the staging folder, which the caller removes
}

}  // namespace

bool updates_itself(const fs::path& program_dir) {
  std::error_code ec;
  if (program_dir.empty() || !program_dir.has_parent_path()) return false;
  if (!fs::is_regular_file(fs::symlink_status(program_dir / kSelfUpdateMarker, ec))) return false;
  return platform::can_write_in(program_dir) && platform::can_write_in(program_dir.parent_path());
}

Result<fs::path> install_archive(std::string_view archive, const fs::path& program_dir,
                                 const UnpackLimits& limits, const SwapSeam& seam) {
  const fs::path staging = MURMELO_TRY(make_staging_dir(program_dir));
  const auto clean_up = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  if (Status unpacked = unpack_archive(archive, staging, limits); !unpacked.ok()) {
    clean_up();
    return fail(unpacked.error());
  }
  Result<fs::path> fresh = unpacked_program(staging);
  if (!fresh.ok()) {
    clean_up();
    return fail(fresh.error());
  }
  if (Status swapped = swap_folders(*fresh, program_dir, seam); !swapped.ok()) {
    // Not a plain clean-up: when the undo failed too, the staging folder holds the only copy.
    (void)repair_interrupted_install(program_dir);
    return fail(swapped.error());
  }
  clean_up();  // the old copy, now in the staging folder
  return program_dir / kProgramFileName;
}

}  // namespace murmelo::update
