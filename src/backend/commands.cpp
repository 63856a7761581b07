/*
 * Holds the table of page commands. Each entry pairs a name and its declared parameters with where
 * it runs and a captureless function. That function forwards the context's services and the
 * decoded arguments to the module that does the work. The table is built once, on the first call
 * to commands(), and lives for the rest of the program. find_command looks a name up in it by
 * exact match.
 */
#include "backend/commands.h"

#include "api/account.h"
#include "api/signin.h"
#include "api/text_requests.h"
#include "audio/mic_test.h"
#include "backend/backend_commands.h"
#include "dictation/delivery.h"
#include "store/entries.h"
#include "store/history_commands.h"
#include "store/pending.h"
#include "store/scratchpad.h"
#include "store/stats.h"

namespace murmelo::backend {
namespace {

using enum ArgType;
using Stop = std::stop_token;

// Each lambda captures nothing, so it converts to the plain function pointer that Command::run
// holds. The Stop parameter is left unnamed where a command ignores it.
std::vector<Command> build_table() {
  return {
      // The backend's own.
      {"get_state",
       {},
       Runs::kOnTask,
       [](CommandContext& c, const Args&, Stop stop) -> JsonResult {
         // Runs on a task because it works through the service client, and it passes the stop
         // token on so the call can end when the program stops.
         return get_state(c.client, c.state.settings, c.platform.paths, c.shortcut_road, stop);
       }},
      {"save_settings",
       {{"settings", kSettings}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         // The settings object comes already decoded, with absent keys at their defaults. It is
         // saved together with the data folder, the shortcut registry and launch-at-login.
         return save_settings(c.state.settings, c.state.data_dir, c.shortcuts,
                              c.platform.launch_at_login, a.settings());
       }},
      {"check_shortcut",
       {{"shortcut", kString}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         // The shortcut text is declared as a required string, so a.text always returns what the
         // page sent.
         return check_shortcut(c.platform.shortcuts, a.text("shortcut"));
       }},
      {"pause_shortcuts",
       {{"paused", kBoolean}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         // "paused" is required and typed boolean, so a.flag never falls back to false here.
         return pause_shortcuts(c.shortcuts, c.state.settings, c.shortcut_road, a.flag("paused"));
       }},
      {"open_url",
       {{"url", kString}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         return open_url(c.client.config(), c.platform.urls, a.text("url"));
       }},

      // The account.
      {"login",
       {},
       Runs::kOnTask,
       [](CommandContext& c, const Args&, Stop) {
         // Sign-in gets its listeners, URL opener and paths from the platform, plus
         // show_main_window, bundled into a SigninContext built on the task.
         return api::login(api::SigninContext{c.client, c.platform.listeners, c.platform.urls,
                                              c.platform.paths, c.runtime, c.show_main_window});
       }},
      {"logout",
       {},
       Runs::kOnTask,
       [](CommandContext& c, const Args&, Stop stop) { return api::logout(c.client, stop); }},
      {"accept_terms",
       {{"version", kString}, {"language", kString}},
       Runs::kOnTask,
       [](CommandContext& c, const Args& a, Stop stop) {
         return api::accept_terms(c.client, c.state.settings, c.state.data_dir, a.text("version"),
                                  a.text("language"), stop);
       }},

      // The history.
      {"history",
       {{"query", kString},
        {"kind", kString, false},
        {"group", kString, false},
        {"liked", kBoolean, false}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         // query is required but may be an empty string. kind, group and liked are optional: left
         // out or null, they arrive as std::nullopt. HistoryArgs takes liked before group, unlike
         // the parameter list.
         return store::history(
             c.state.db, store::HistoryArgs{a.text("query"), a.optional_text("kind"),
                                            a.optional_flag("liked"), a.optional_text("group")});
       }},
      {"delete_history",
       {{"id", kInteger}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         // Deleting one entry and clearing all of them both take the data folder as well as the
         // database.
         return store::delete_history(c.state.db, c.state.data_dir, a.integer("id"));
       }},
      {"clear_history",
       {},
       Runs::kAtOnce,
       [](CommandContext& c, const Args&, Stop) {
         return store::clear_history(c.state.db, c.state.data_dir);
       }},
      {"set_liked",
       {{"id", kInteger}, {"liked", kBoolean}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         return store::set_liked(c.state.db, a.integer("id"), a.flag("liked"));
       }},
      {"set_group",
       {{"id", kInteger}, {"group", kString}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         return store::set_group(c.state.db, a.integer("id"), a.text("group"));
       }},
      {"groups",
       {},
       Runs::kAtOnce,
       [](CommandContext& c, const Args&, Stop) { return store::groups(c.state.db); }},
      {"history_audio",
       {{"id", kInteger}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         return store::history_audio(c.state.data_dir, a.integer("id"));
       }},
      {"retry_history",
       {{"id", kInteger}},
       Runs::kOnTask,
       [](CommandContext& c, const Args& a, Stop stop) {
         // retry_history receives a local copy of the context's recovery member, not the member
         // itself.
         dictation::RecoveryContext recovery = c.recovery;
         return dictation::retry_history(recovery, a.integer("id"), stop);
       }},
      {"copy_text",
       {{"text", kString}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         return dictation::copy_text(c.platform.clipboard, a.text("text"));
       }},
      {"summarize",
       {{"id", kInteger}},
       Runs::kOnTask,
       [](CommandContext& c, const Args& a, Stop) {
         // Settings go in as a copy() and not as the shared object. This command ignores the stop
         // token.
         return api::summarize_command(c.client, c.state.db, c.state.settings.copy(),
                                       a.integer("id"));
       }},

      // Meetings.
      {"meeting_start",
       {},
       Runs::kAtOnce,
       [](CommandContext& c, const Args&, Stop) { return dictation::meeting_start(c.controller); }},
      {"meeting_stop",
       {},
       Runs::kAtOnce,
       [](CommandContext& c, const Args&, Stop) { return dictation::meeting_stop(c.controller); }},

      // Dictionary, snippets, scratchpad, statistics.
      {"entries",
       {{"kind", kString}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         return store::entries(c.state.db, a.text("kind"));
       }},
      {"save_entry",
       {{"kind", kString}, {"entry", kEntry}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         // The entry was already checked by entry_from_json while the arguments were decoded. The
         // current time from the runtime's clock goes along with it.
         return store::save_entry(c.state.db, a.text("kind"), a.entry(), c.runtime.clock());
       }},
      {"delete_entry",
       {{"kind", kString}, {"id", kInteger}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         return store::delete_entry(c.state.db, a.text("kind"), a.integer("id"));
       }},
      {"scratchpad",
       {},
       Runs::kAtOnce,
       [](CommandContext& c, const Args&, Stop) { return store::scratchpad(c.state.data_dir); }},
      {"save_scratchpad",
       {{"text", kString}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         return store::save_scratchpad(c.state.data_dir, a.text("text"));
       }},
      {"stats",
       {},
       Runs::kAtOnce,
       [](CommandContext& c, const Args&, Stop) {
         return store::stats(c.state.db, c.runtime.clock());
       }},

      // The microphone.
      {"microphones",
       {},
       Runs::kAtOnce,
       [](CommandContext& c, const Args&, Stop) { return audio::microphones(*c.platform.audio); }},
      {"mic_test_start",
       {{"mic", kString}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         // The audio services bundle is built on each call from the shared audio devices pointer,
         // the event sink, and the runtime with its clock.
         const audio::AudioServices services{c.platform.audio, c.events, c.runtime,
                                             c.runtime.clock()};
         return audio::mic_test_start(services, c.state.recording, c.state.mic_test, a.text("mic"));
       }},
      {"mic_test_stop",
       {},
       Runs::kAtOnce,
       [](CommandContext& c, const Args&, Stop) { return audio::mic_test_stop(c.state.mic_test); }},

      // The pending queue.
      {"pending_list",
       {},
       Runs::kAtOnce,
       [](CommandContext& c, const Args&, Stop) { return store::pending_list(c.state.data_dir); }},
      {"pending_delete",
       {{"id", kString}},
       Runs::kAtOnce,
       [](CommandContext& c, const Args& a, Stop) {
         // Pending ids are strings, unlike history and entry ids, which are integers.
         return store::pending_delete(c.state.data_dir, a.text("id"));
       }},
      {"pending_retry",
       {},
       Runs::kAtOnce,
       [](CommandContext& c, const Args&, Stop) { return dictation::pending_retry(c.recovery); }},
  };
}

}  // namespace

const std::vector<Command>& commands() {
  // A function-local static builds the table once on first use, and C++ makes that first
  // initialisation thread-safe.
  static const std::vector<Command> table = build_table();
  return table;
}

// A linear search. The pointer it returns points into the static table and stays valid for the
// program's life; an unknown name gives null.
const Command* find_command(std::string_view name) {
  for (const Command& command : commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace murmelo::backend
