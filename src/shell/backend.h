#pragma once

// Everything the program runs besides its windows and tray: the application state, the runtime,
// the service client, the dictation controller and shortcuts, the background tasks, and the
// commands the pages call. The desktop shell builds one at start-up from the system's facilities,
// hands every page invocation to `invoke`, and forwards the events it emits to every page.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/events.h"
#include "base/json.h"
#include "base/result.h"
#include "base/runtime.h"
#include "shell/app_state.h"

namespace murmelo::platform {
class AudioDevices;
class Clipboard;
class CredentialStore;
class ForegroundWindow;
class GlobalShortcuts;
class Keyboard;
class LaunchAtLogin;
class OutputVolume;
class PopupMenu;
class SystemPaths;
class TcpListenerFactory;
class UrlOpener;
}  // namespace murmelo::platform

namespace murmelo::dictation {
class Controller;
}

namespace murmelo::shell {

// The system's facilities. The caller owns them; they outlive the backend.
struct Platform {
  platform::SystemPaths& paths;
  platform::CredentialStore& credentials;
  std::shared_ptr<platform::AudioDevices> audio;
  platform::OutputVolume& output;
  platform::UrlOpener& urls;
  platform::LaunchAtLogin& launch_at_login;
  platform::GlobalShortcuts& shortcuts;
  platform::Keyboard& keyboard;
  platform::Clipboard& clipboard;
  platform::ForegroundWindow& foreground;
  platform::PopupMenu& popup_menu;
  platform::TcpListenerFactory& listeners;
};

struct BackendOptions {
  // Tests point the program at a folder of their own; empty: the user's data folder.
  std::optional<std::filesystem::path> data_dir;
  // Runs on the main loop: show, restore and focus the main window (a recording started while
  // signed out, a second launch).
  std::function<void()> show_main_window;
};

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

  // Runs one command of the pages. `reply` is called exactly once: before `invoke` returns for
  // synchronous commands and for arguments that do not decode (a missing required argument or a
  // wrong JSON type is rejected before the command runs); from a runtime thread for the
  // asynchronous ones (get_state, login, logout, accept_terms, summarize, retry_history).
  void invoke(std::string_view command, const json& args, CommandReply reply);

  // Before the process exits (tray Quit, closing the window with close_to_tray off, an update
  // restart): stops a running recording without discarding its audio, restores the output if we
  // muted it, and stops the runtime. Safe to call twice.
  void shutdown();

  AppState& state();
  Runtime& runtime();
  dictation::Controller& controller();

  // A copy of the settings as they are now (the tray and the close notice read the language).
  store::Settings settings();

 private:
  struct Parts;
  explicit Backend(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace murmelo::shell
