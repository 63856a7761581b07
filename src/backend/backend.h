#pragma once

// Everything the program runs besides its windows and tray: the application state, the runtime,
// the service client, the dictation controller and shortcuts, the background tasks, and the
// commands the pages call. The desktop program builds one at start-up from the system's facilities,
// hands every page invocation to `invoke`, and forwards the events it emits to every page.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/service_config.h"
#include "backend/app_state.h"
#include "backend/facilities.h"
#include "backend/shortcut_road.h"
#include "backend/update_check.h"
#include "base/clock.h"
#include "base/events.h"
#include "base/json.h"
#include "base/result.h"
#include "base/runtime.h"

namespace murmelo::dictation {
class Controller;
enum class DictateCommand;
}  // namespace murmelo::dictation

namespace murmelo::backend {

struct BackendOptions {
  // Tests point the program at a folder of their own; empty: the user's data folder.
  std::optional<std::filesystem::path> data_dir;
  // Show, restore and focus the main window (a recording started while signed out, a finished
  // sign-in). Called from any thread: it must hand the work to the main loop itself.
  std::function<void()> show_main_window;
  // Tests point the program at a local service; empty: the built-in address with the overrides
  // of the environment.
  std::optional<api::ServiceConfig> service;
  // The update check; empty: the program's own when `notifier` and `restart` are given, else one
  // that finds nothing.
  std::shared_ptr<UpdateCheck> updates;
  // Where update checks speak. It must outlive the backend.
  platform::Notifier* notifier = nullptr;
  // After an update is installed: shut the backend down and start `executable` in this process's
  // place with the same arguments. Called from a task: it must hand the work to the main loop.
  std::function<void(const std::filesystem::path& executable)> restart;
  // This process's id: it marks the clipboard while a selection is copied.
  std::uint64_t process_id = 0;
  // Tests move time themselves; empty: the system clock. It must outlive the backend.
  Clock* clock = nullptr;
  // How the dictation shortcut reaches the program: the Settings page shows the key bindings to
  // add where the compositor keeps the keys to itself.
  ShortcutRoad shortcut_road;
};

inline constexpr const char* kClosing = "Murmelo is closing.";

// What a command answers: its JSON result, or the error text the page shows unchanged.
using CommandReply = std::function<void(Result<json>)>;

class Backend {
 public:
  // Start-up up to the windows: the data folder, the database, the settings, kept-audio expiry,
  // the state, launch at login, the account loop with recovery, and the shortcuts with the
  // CapsLock fallback. Fails only when the data folder or the database cannot be set up.
  static Result<std::unique_ptr<Backend>> start(Platform platform, EventSink& events,
                                                BackendOptions options);

  ~Backend();  // shuts down if `shutdown` was not called

  // Start-up after the windows exist: the connection warm-up and the silent update check.
  void start_background_work();

  // An update check in the background; `interactive` for the tray's "Check for updates".
  void check_for_update(update::CheckKind kind);

  // Runs one command of the pages. `reply` is called exactly once: before `invoke` returns for
  // synchronous commands and for arguments that do not decode (a missing required argument or a
  // wrong JSON type is rejected before the command runs); from a runtime thread for the
  // asynchronous ones (get_state, login, logout, accept_terms, summarize, retry_history). A name
  // that is no command is refused with "Unknown command: {name}.", and every call after
  // `shutdown` (or still running when it stopped the runtime) with kClosing.
  void invoke(std::string_view command, const json& args, CommandReply reply);

  // Before the process exits (tray Quit, closing the window with close_to_tray off, an update
  // restart): stops a running recording without discarding its audio, restores the output if we
  // muted it, and stops the runtime. Safe to call twice.
  void shutdown();

  // The dictation shortcut driven from outside (the program's actions on the session bus): queued
  // behind the shortcut events, never waited for.
  void dictate(dictation::DictateCommand command);

  AppState& state();
  Runtime& runtime();
  dictation::Controller& controller();

  // A copy of the settings as they are now (the tray and the close notice read the language).
  store::Settings settings();

  // Where the service is: the tray's help page is on its web site.
  const api::ServiceConfig& service_config() const;

 private:
  struct Parts;
  explicit Backend(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace murmelo::backend
