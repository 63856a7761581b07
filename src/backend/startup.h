#pragma once

// The start of the process up to a ready AppState: data folder, database, settings, upkeep.

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/app_state.h"
#include "base/clock.h"
#include "base/result.h"
#include "platform/output_volume.h"
#include "platform/system_paths.h"
#include "store/pending.h"

namespace murmelo::backend {

// The data folder: the user's data root plus the application identifier.
Result<std::filesystem::path> resolve_data_dir(platform::SystemPaths& paths);

// Setup stages 1 to 7: resolve and create the data folder (or use `data_dir_override` as it is),
// open and prepare history.sqlite, load (and migrate) the settings, expire old kept audio, and
// build the state. Fails only when the folder or the database cannot be set up; the error text says
// why.
Result<std::unique_ptr<AppState>> open_app_state(
    platform::SystemPaths& paths, Clock& clock,
    std::optional<std::filesystem::path> data_dir_override = std::nullopt);

// Where the output mute notes that it muted the speakers: "{application id}.output-muted" in the
// user's runtime folder, or empty when there is none (then nothing is noted).
std::filesystem::path muted_output_note(platform::SystemPaths& paths);

struct LastRunRepair {
  bool output_restored = false;                 // the speakers were left muted, and are not now
  std::vector<store::Meta> adopted_recordings;  // recordings cut off, now pending items
};

// Puts right what a crash or a kill of the previous run left behind: the speakers it had muted are
// unmuted, and the recordings it was making become pending items. For the desktop program only,
// once it knows it is the one instance and before it can record (the command-line companion may
// run beside a recording and must not call it).
LastRunRepair repair_last_run(const std::filesystem::path& data_dir, platform::SystemPaths& paths,
                              platform::OutputVolume& volume, const Clock& clock);

// Reports a start-up failure on standard error and returns the process exit code.
int report_fatal(const std::string& error);
int report_fatal(const std::string& error, std::ostream& err);

}  // namespace murmelo::backend
