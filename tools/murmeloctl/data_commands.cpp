// murmeloctl entries, add-entry, stats, pending and export-audio: the dictionary and snippets, the
// statistics and the pending queue as the pages receive them, and kept recordings as WAV files.

#include <charconv>
#include <ostream>
#include <string>

#include "audio/recording_file.h"
#include "backend/app_state.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "ctl.h"
#include "store/entries.h"
#include "store/file_io.h"
#include "store/history_schema.h"
#include "store/pending.h"
#include "store/stats.h"

namespace murmelo::ctl {
namespace {

// Takes exactly one argument, KIND, and passes it unchanged to store::entries; the data folder is
// opened only after the argument count is checked.
int print_entries(Context& context) {
  if (context.args().size() != 1) return failed(context, "usage: entries KIND");
  auto state = context.state();
  if (!state.ok()) return failed(context, state.error());
  return print_json(context, store::entries((*state)->db, context.args()[0]));
}

int add_entry(Context& context) {
  const auto& args = context.args();
  if (args.size() != 2 && args.size() != 3) {
    return failed(context, "usage: add-entry KIND PHRASE [REPLACEMENT]");
  }
  auto state = context.state();
  if (!state.ok()) return failed(context, state.error());
  // The first field is 0, and a missing REPLACEMENT becomes an empty string, so `add-entry KIND
  // hi` saves the phrase "hi" with an empty replacement.
  const store::Entry entry{0, args[1], args.size() == 3 ? args[2] : std::string()};
  auto saved = store::save_entry((*state)->db, args[0], entry, system_clock());
  if (!saved.ok()) return failed(context, saved.error());
  // Success prints nothing; only the exit code 0 tells the caller that the entry was saved.
  return 0;
}

int print_stats(Context& context) {
  if (!context.args().empty()) return failed(context, "stats takes no arguments");
  auto state = context.state();
  if (!state.ok()) return failed(context, state.error());
  return print_json(context, store::stats((*state)->db, system_clock()));
}

int print_pending(Context& context) {
  if (!context.args().empty()) return failed(context, "pending takes no arguments");
  auto state = context.state();
  if (!state.ok()) return failed(context, state.error());
  // The pending list is read from the data folder's path, not from the database that the other
  // commands here query.
  return print_json(context, store::pending_list((*state)->data_dir));
}

int export_audio(Context& context) {
  const auto& args = context.args();
  if (args.size() != 2) return failed(context, "usage: export-audio ID FILE");
  const std::string& text = args[0];
  std::int64_t id = 0;
  // from_chars accepts only the whole text as a decimal number: "42" gives 42, "42x" stops at 'x'
  // so end falls short, and " 42", "+42" or a value beyond the int64 range set an error; "-3"
  // passes.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return failed(context, "export-audio: ID must be a whole number");
  }
  auto state = context.state();
  if (!state.ok()) return failed(context, state.error());
  // Reading is capped at audio::kMaxRecordingBytes, and any failed read, whether the file is
  // missing or for another reason, is reported as kRecordingGone.
  const auto wav = store::read_whole_file(store::recording_path((*state)->data_dir, id),
                                          audio::kMaxRecordingBytes);
  if (!wav) return failed(context, store::kRecordingGone);
  // The bytes are written unchanged to FILE, and a write error is prefixed with the FILE argument
  // as the user typed it.
  if (Status written = store::write_whole_file(path_from_utf8(args[1]), *wav); !written.ok()) {
    return failed(context, args[1] + ": " + written.error());
  }
  return 0;
}

// These run during static initialisation and append to subcommands(), so the commands exist before
// main parses the command line.
const Registrar entries_command{"entries", "entries KIND", print_entries};
const Registrar add_entry_command{"add-entry", "add-entry KIND PHRASE [REPLACEMENT]", add_entry};
const Registrar stats_command{"stats", "stats", print_stats};
const Registrar pending_command{"pending", "pending", print_pending};
const Registrar export_audio_command{"export-audio", "export-audio ID FILE", export_audio};

}  // namespace
}  // namespace murmelo::ctl
