/*
 * Builds the process's AppState in a fixed order: a data folder is chosen (an override made
 * absolute, or the user data root plus the application identifier) and created as a private
 * folder, then the history database inside it is opened and its schema prepared, and only then are
 * the settings loaded and old kept audio expired. Each failure up to the schema step returns an
 * error text that names the path involved. Loading the settings and expiring audio never fail the
 * start. repair_last_run and report_fatal are separate steps the caller runs afterwards or
 * instead.
 */
#include "backend/startup.h"

#include <iostream>
#include <system_error>

#include "audio/recording_file.h"
#include "backend/app_info.h"
#include "base/path_text.h"
#include "store/file_io.h"
#include "store/history_schema.h"
#include "sysaudio/output_mute.h"

namespace murmelo::backend {

Result<std::filesystem::path> resolve_data_dir(platform::SystemPaths& paths) {
  auto root = paths.user_data_root();
  if (!root.ok()) return fail("cannot find the user's data folder: " + root.error());
  return *root / application_id();
}

Result<std::unique_ptr<AppState>> open_app_state(
    platform::SystemPaths& paths, Clock& clock,
    std::optional<std::filesystem::path> data_dir_override) {
  std::filesystem::path data_dir;
  std::error_code error;
  if (data_dir_override) {
    // Absolute, so that no folder name (such as one starting with "file:") can turn the database
    // path into an SQLite URI with options of its own.
    data_dir = std::filesystem::absolute(*data_dir_override, error);
    if (error)
      return fail("cannot use the data folder " + data_dir_override->string() + ": " +
                  error.message());
  } else {
    data_dir = MURMELO_TRY(resolve_data_dir(paths));
  }

  // The folder must exist before the database file inside it can be opened.
  if (Status created = store::create_private_folder(data_dir); !created.ok()) {
    return fail("cannot create the data folder " + path_utf8(data_dir) + ": " + created.error());
  }

  const auto database_file = data_dir / store::kDatabaseFileName;
  auto opened = store::Database::open(database_file);
  if (!opened.ok()) {
    return fail("cannot open " + path_utf8(database_file) + ": " + opened.error());
  }
  store::Database db = std::move(opened).value();
  // The schema is prepared before anything else touches the database, since expire_kept_audio
  // below works on this same handle.
  if (auto prepared = store::prepare_schema(db); !prepared.ok()) {
    return fail("cannot prepare " + path_utf8(database_file) + ": " + prepared.error());
  }

  // Only the settings are taken from the load result, so a problem loading them does not stop
  // start-up.
  store::Settings settings = store::load_settings(data_dir).settings;
  // Age is measured against `clock`'s wall time, so a test clock decides which kept audio counts
  // as old.
  store::expire_kept_audio(db, data_dir, clock.now_ms());

  return std::make_unique<AppState>(std::move(data_dir), std::move(db), std::move(settings));
}

std::filesystem::path muted_output_note(platform::SystemPaths& paths) {
  const std::filesystem::path folder = paths.runtime_dir();
  // Without a runtime folder the note path is empty, which tells the output mute to note nothing.
  if (folder.empty()) return {};
  return folder / (std::string(application_id()) + ".output-muted");
}

LastRunRepair repair_last_run(const std::filesystem::path& data_dir, platform::SystemPaths& paths,
                              platform::OutputVolume& volume, const Clock& clock) {
  LastRunRepair repair;
  repair.output_restored = sysaudio::restore_output_left_muted(volume, muted_output_note(paths));
  repair.adopted_recordings = audio::adopt_interrupted_recordings(data_dir, clock);
  return repair;
}

int report_fatal(const std::string& error, std::ostream& err) {
  // Flushed so the line is written even if the process ends right after the exit code is returned.
  err << "error while running " << kProductName << ": " << error << '\n' << std::flush;
  return 1;
}

int report_fatal(const std::string& error) {
  return report_fatal(error, std::cerr);
}

}  // namespace murmelo::backend
