#include "app/linux/desktop_program.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adapters/freedesktop/tray_status_notifier.h"
#include "adapters/gtk/clipboard_gtk.h"
#include "adapters/gtk/popup_menu_gtk.h"
#include "adapters/wayland/desktop_probe.h"
#include "api/service_config.h"
#include "app/linux/app_windows.h"
#include "app/linux/page_assets.h"
#include "app/linux/page_bridge.h"
#include "app/linux/session_facilities.h"
#include "app/linux/web_engine.h"
#include "backend/app_info.h"
#include "backend/backend.h"
#include "backend/close_request.h"
#include "backend/command_line.h"
#include "backend/pages.h"
#include "backend/startup.h"
#include "backend/tray_menu.h"
#include "dictation/shortcuts.h"
#include "platform/audio_devices.h"
#include "platform/credential_store.h"
#include "platform/display_session.h"
#include "platform/launch_at_login.h"
#include "platform/notifier.h"
#include "platform/output_volume.h"
#include "platform/process.h"
#include "platform/system_paths.h"
#include "platform/tcp_listener.h"
#include "platform/url_opener.h"

namespace murmelo::app {

using namespace platform;
namespace {

constexpr const char* kStockIconName = "audio-input-microphone";

// Our own icon where it is installed (the .deb, or the archive's script for one user), else a
// stock one. The desktop entry names the same icon.
const char* icon_name() {
  static const bool ours =
      gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), backend::application_id());
  return ours ? backend::application_id() : kStockIconName;
}

// Everything the running program owns. It lives until the process ends: callbacks from the main
// loop and from the backend's threads may still arrive while the loop winds down.
struct Program {
  Program(backend::CommandLine arguments, std::vector<std::string> given)
      : line(arguments), args(std::move(given)) {}

  backend::CommandLine line;
  std::vector<std::string> args;  // as the program was started, for a restart after an update
  GtkApplication* app = nullptr;
  int exit_code = 0;
  bool running = false;  // set up and serving; false before and after

  // The system's facilities, in the order the program registers them.
  std::unique_ptr<SystemPaths> paths = make_system_paths();
  std::unique_ptr<UrlOpener> urls = make_url_opener();
  std::unique_ptr<Notifier> notifier = make_notifier(backend::kProductName, icon_name());
  std::unique_ptr<LaunchAtLogin> launch_at_login =
      make_launch_at_login(backend::application_id(), backend::kProductName);
  SessionFacilities session = open_session_facilities(display_session());
  std::unique_ptr<CredentialStore> credentials = make_credential_store();
  std::shared_ptr<AudioDevices> audio = make_audio_devices();
  std::shared_ptr<OutputVolume> output = make_output_volume();
  GtkPopupMenu popup_menu;
  std::unique_ptr<TcpListenerFactory> listeners = make_tcp_listener_factory();
  StatusNotifierTray tray;

  PageBridge bridge{api::service_config().web_prefix()};
  std::unique_ptr<WebEngine> engine;
  std::unique_ptr<backend::Backend> backend;
  GtkWidget* main_window = nullptr;
  GtkWidget* pill_window = nullptr;

  Status set_up();
  // The steps of set_up(), in order.
  WebKitWebView* open_main_window();
  void open_recording_indicator(WebKitWebView* main_view);
  Status start_backend();
  Status create_tray();

  void show_main() {
    if (main_window) show_main_window(main_window);
  }
  // Restores the output if we muted it, stops the backend's work and ends the main loop.
  void quit() {
    running = false;
    if (backend) backend->shutdown();
    g_application_quit(G_APPLICATION(app));
  }
  // After an update: the same shutdown as quit, then the new program in this process's place.
  void restart(const std::filesystem::path& executable) {
    running = false;
    if (backend) backend->shutdown();
    const Status replaced = replace_process(executable, args);
    g_printerr("murmelo: %s\n", replaced.error().c_str());
    exit_code = 1;
    g_application_quit(G_APPLICATION(app));
  }
};

// Hands a restart from the update check's task to the main loop.
struct RestartRequest {
  Program* program;
  std::filesystem::path executable;
};

gboolean run_restart(gpointer data) {
  std::unique_ptr<RestartRequest> request(static_cast<RestartRequest*>(data));
  request->program->restart(request->executable);
  return G_SOURCE_REMOVE;
}

// The window itself never closes: it hides, or the whole program ends.
gboolean on_main_window_close(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* program = static_cast<Program*>(data);
  if (!program->running) return TRUE;
  backend::AppState& state = program->backend->state();
  backend::CloseRequestActions actions{
      [&state](store::Settings next) {
        return store::save_settings(state.data_dir, state.settings, std::move(next));
      },
      *program->notifier, [window] { gtk_widget_hide(window); }, [program] { program->quit(); }};
  (void)backend::handle_close_request(state.settings.copy(), actions);
  return TRUE;
}

// With MURMELO_REPORT_STARTUP set, the moments the indicator appears and each page finishes
// loading go to standard error as wall-clock milliseconds, for scripts/bench-desktop.sh.
void report_moment(const char* what) {
  g_printerr("murmelo: %s at %" G_GINT64_FORMAT " ms\n", what, g_get_real_time() / 1000);
}

void report_startup_moments(GtkWidget* pill_window, WebKitWebView* main_view,
                            WebKitWebView* pill_view) {
  if (!g_getenv("MURMELO_REPORT_STARTUP")) return;
  g_signal_connect(pill_window, "map-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     report_moment("indicator shown");
                     return FALSE;
                   }),
                   nullptr);
  const auto on_load = +[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    report_moment(g_str_has_suffix(uri, "pill.html") ? "indicator page loaded"
                                                     : "main page loaded");
  };
  g_signal_connect(main_view, "load-changed", G_CALLBACK(on_load), nullptr);
  g_signal_connect(pill_view, "load-changed", G_CALLBACK(on_load), nullptr);
}

Status Program::set_up() {
  // Both pages start loading first: the web process starts and loads them while the backend
  // opens its data. Nothing from a page reaches the backend before this returns to the main loop.
  WebKitWebView* main_view = open_main_window();
  open_recording_indicator(main_view);
  MURMELO_TRY(start_backend());
  // A desktop without a tray (GNOME without an extension, a bare compositor) still gets the
  // program; then its window is the way in, shown even at a start meant for the tray.
  if (Status created = create_tray(); !created.ok()) {
    g_printerr("murmelo: %s\n", created.error().c_str());
  }
  if (!line.hidden || !tray.had_a_place()) {
    show_main_window(main_window);
  }
  // The connection warm-up and the silent update check.
  backend->start_background_work();
  return {};
}

// The data folder, the database, the settings, kept-audio expiry, the state, launch at login, the
// account loop and the shortcuts; then the pages' commands go to the backend.
Status Program::start_backend() {
  backend::Platform platform{*paths,
                             *credentials,
                             audio,
                             *output,
                             *urls,
                             *launch_at_login,
                             *session.shortcuts,
                             *session.keyboard,
                             *session.clipboard,
                             *session.foreground,
                             popup_menu,
                             *listeners};
  backend::BackendOptions options;
  options.show_main_window = [this] { show_main(); };
  options.shortcut_road.mechanism = session.shortcut_road;
  if (session.shortcut_road == ShortcutMechanism::kCompositorBinding) {
    options.shortcut_road.compositor = detect_compositor();
    options.shortcut_road.murmeloctl = backend::murmeloctl_command(paths->executable_dir());
  }
  options.notifier = notifier.get();
  options.restart = [this](const std::filesystem::path& executable) {
    g_main_context_invoke(nullptr, run_restart, new RestartRequest{this, executable});
  };
  backend = MURMELO_TRY(backend::Backend::start(platform, bridge, std::move(options)));
  bridge.set_dispatch(
      [this](std::string_view command, const json& args, backend::CommandReply reply) {
        backend->invoke(command, args, std::move(reply));
      });
  return {};
}

// Setting up GTK, the engine and the backend frees much of what it allocates, and the allocator
// keeps those pages in the middle of its heaps: once the main page has loaded and answered its
// first calls, they go back to the system (about 2 MB).
constexpr guint kTrimAfterLoadSeconds = 5;

void trim_once_the_main_page_loaded(WebKitWebView* main_view) {
  static gulong handler = 0;
  handler = g_signal_connect(main_view, "load-changed",
                             G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                               if (event != WEBKIT_LOAD_FINISHED) return;
                               g_signal_handler_disconnect(view, handler);
                               g_timeout_add_seconds(
                                   kTrimAfterLoadSeconds,
                                   +[](gpointer) -> gboolean {
                                     malloc_trim(0);
                                     return G_SOURCE_REMOVE;
                                   },
                                   nullptr);
                             }),
                             nullptr);
}

// Loads the main page into its window, which stays hidden until shown.
WebKitWebView* Program::open_main_window() {
  engine = std::make_unique<WebEngine>(bridge.content_manager(),
                                       line.automation ? Automation::kAllowed : Automation::kOff);
  WebKitWebView* main_view = engine->create_main_view();
  bridge.add_view(main_view);
  main_window = create_main_window(app, main_view);
  g_signal_connect(main_window, "delete-event", G_CALLBACK(on_main_window_close), this);
  trim_once_the_main_page_loaded(main_view);
  webkit_web_view_load_uri(main_view, backend::kMainPageAddress);
  return main_view;
}

void Program::open_recording_indicator(WebKitWebView* main_view) {
  WebKitWebView* pill_view = engine->create_indicator_view(main_view);
  bridge.add_view(pill_view);
  pill_window = create_pill_window(app, pill_view);
  report_startup_moments(pill_window, main_view, pill_view);
  webkit_web_view_load_uri(pill_view, backend::kPillPageAddress);
  place_and_show_pill(pill_window);
}

Status Program::create_tray() {
  backend::TrayActions actions;
  actions.show_main_window = [this] { show_main(); };
  actions.open_help = [this] { (void)urls->open(api::service_config().help_url()); };
  actions.check_for_updates = [this] {
    backend->check_for_update(update::CheckKind::kInteractive);
  };
  actions.quit = [this] { quit(); };
  if (auto created = tray.create(backend::tray_config(std::move(actions))); !created.ok()) {
    return fail("cannot create the tray icon: " + created.error());
  }
  return {};
}

// "dictate-toggle" and the like: the dictation shortcut for desktops whose own key bindings must
// start it (`murmeloctl dictate`, `gapplication action`). GApplication exports them on the bus.
struct DictateAction {
  Program* program;
  dictation::DictateCommand command;
};

void add_dictate_actions(Program* program) {
  for (const char* word : {"toggle", "start", "stop", "cancel"}) {
    const std::string name = std::string(backend::kDictateActionPrefix) + word;
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    auto* bound = new DictateAction{program, *dictation::parse_dictate_command(word)};
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          const auto* chosen = static_cast<DictateAction*>(data);
          if (chosen->program->running) chosen->program->backend->dictate(chosen->command);
        }),
        bound, +[](gpointer data, GClosure*) { delete static_cast<DictateAction*>(data); },
        GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(program->app), G_ACTION(action));
    g_object_unref(action);
  }
}

void on_startup(GApplication*, gpointer data) {
  auto* program = static_cast<Program*>(data);
  gtk_window_set_default_icon_name(icon_name());
  if (auto status = program->set_up(); !status.ok()) {
    program->exit_code = backend::report_fatal(status.error());
    if (program->backend) program->backend->shutdown();
    g_application_quit(G_APPLICATION(program->app));
    return;
  }
  add_dictate_actions(program);
  program->running = true;
}

// The first activation is the program's own start; every later one is a second launch.
void on_activate(GApplication*, gpointer data) {
  auto* program = static_cast<Program*>(data);
  static bool first = true;
  if (first) {
    first = false;
    return;
  }
  if (program->running) program->show_main();
}

// A build for users lets nothing drive its pages from outside: it refuses "--automation", and
// drops the variables that would make the web engine listen for inspectors, since anyone on the
// machine could connect to that port and reach the bridge.
constexpr bool kAcceptsAutomation = MURMELO_ACCEPTS_AUTOMATION;

bool refuse_outside_control(const backend::CommandLine& line) {
  if (kAcceptsAutomation) return false;
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  return line.automation;
}

}  // namespace

int run_desktop_program(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  backend::CommandLine line = backend::parse_command_line(args);
  if (refuse_outside_control(line)) {
    return backend::report_fatal(
        "--automation is accepted only by builds made for testing, not by this one");
  }
  prepare_web_engine_environment();
  // Without a display there is nothing to show, and GTK would end the process on its own terms.
  if (!gtk_init_check(nullptr, nullptr)) {
    return backend::report_fatal("cannot open the display " +
                                 std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "(none)"));
  }
  register_page_assets();

  // The program lives as long as the process: see Program.
  auto* program = new Program(line, args);
  program->app = gtk_application_new(backend::application_id(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(program->app, "startup", G_CALLBACK(on_startup), program);
  g_signal_connect(program->app, "activate", G_CALLBACK(on_activate), program);
  // Our own arguments were read above; a second launch passes none on, whatever it was given.
  char* no_arguments[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(program->app), 1, no_arguments);
  return program->exit_code != 0 ? program->exit_code : status;
}

}  // namespace murmelo::app
