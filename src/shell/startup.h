#pragma once

// The start of the process up to a ready AppState: data folder, database, settings, upkeep.

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "platform/system_paths.h"
#include "shell/app_state.h"

namespace murmelo::shell {

// The data folder: the user's data root plus the application identifier.
Result<std::filesystem::path> resolve_data_dir(platform::SystemPaths& paths);

// Setup stages 1 to 7: resolve and create the data folder (or use `data_dir_override` as it is),
// open and prepare history.sqlite, load (and migrate) the settings, expire old kept audio, and
// build the state. Fails only when the folder or the database cannot be set up; the error text says
// why.
Result<std::unique_ptr<AppState>> open_app_state(
    platform::SystemPaths& paths, Clock& clock,
    std::optional<std::filesystem::path> data_dir_override = std::nullopt);

// Reports a start-up failure on standard error and returns the process exit code.
int report_fatal(const std::string& error);
int report_fatal(const std::string& error, std::ostream& err);

}  // namespace murmelo::shell
