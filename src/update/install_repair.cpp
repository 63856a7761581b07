#include "update/install_repair.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/path_text.h"
#include "platform/process.h"
#include "update/install.h"
#include "update/install_layout.h"

namespace murmelo::update {
namespace {

namespace fs = std::filesystem;

struct Staging {
  fs::path dir;
  long owner = 0;
};

// The staging folders made for `program_dir`, beside it.
std::vector<Staging> staging_folders(const fs::path& program_dir) {
  std::vector<Staging> found;
  const std::string program_name = path_utf8(program_dir.filename());
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(program_dir.parent_path(), ec)) {
    const std::optional<long> owner =
        staging_owner(path_utf8(item.path().filename()), program_name);
    std::error_code status_error;
    if (owner && fs::is_directory(fs::symlink_status(item.path(), status_error))) {
      found.push_back(Staging{item.path(), *owner});
    }
  }
  return found;
}

// Whether another process may still be installing into its staging folder. A staging folder of
// this very process was made before it started again (an update's restart keeps the process id),
// so its install is over. A process id in use again by another program only keeps a leftover for
// a later start.
bool install_may_run(long owner) {
  if (owner == platform::current_process_id()) return false;
  return platform::process_exists(owner);
}

bool is_program_copy(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(dir, ec)) &&
         fs::is_regular_file(fs::symlink_status(dir / kSelfUpdateMarker, ec));
}

}  // namespace

Result<InstallRepair> repair_interrupted_install(const fs::path& program_dir) {
  InstallRepair repair;
  if (program_dir.filename().empty() || !program_dir.has_parent_path()) return repair;
  std::error_code ec;
  const bool present = fs::exists(fs::symlink_status(program_dir, ec));
  if (present && !is_program_copy(program_dir)) return repair;  // it never installs

  std::vector<Staging> stagings = staging_folders(program_dir);
  if (!present) {
    // Interrupted between the two renames: the previous copy is aside and the new one complete
    // beside it. The previous copy goes back. It is the one that ran, long on the disk; the new
    // one was written moments before the crash and never synced, so after a power cut its files
    // may be empty although the folder looks whole. The update is not lost: the next check
    // installs it again.
    for (const Staging& staging : stagings) {
      const fs::path aside = staging.dir / kAsideName;
      if (!is_program_copy(aside)) continue;
      fs::rename(aside, program_dir, ec);
      if (ec) return fail("cannot put the program's folder back: " + ec.message());
      repair.restored = true;
      break;
    }
    if (!repair.restored) return repair;  // not a folder an install moved: nothing of ours
  }

  for (const Staging& staging : stagings) {
    if (install_may_run(staging.owner)) continue;
    std::error_code removed;
    fs::remove_all(staging.dir, removed);
    if (!removed) ++repair.leftovers_removed;
  }
  return repair;
}

}  // namespace murmelo::update
