#include "backend/backend.h"

#include <atomic>
#include <utility>

#include "api/account.h"
#include "api/service_client.h"
#include "audio/mic_test.h"
#include "audio/tones.h"
#include "backend/command_args.h"
#include "backend/commands.h"
#include "backend/startup.h"
#include "base/serial_queue.h"
#include "dictation/controller.h"
#include "dictation/delivery.h"
#include "dictation/recovery.h"
#include "dictation/shortcuts.h"
#include "dictation/translation_menu.h"
#include "platform/global_shortcuts.h"
#include "platform/launch_at_login.h"
#include "platform/popup_menu.h"
#include "sysaudio/output_mute.h"
#include "update/install_layout.h"
#include "update/install_repair.h"

namespace murmelo::backend {
namespace {

// Answers one call exactly once: with the command's result, or with kClosing when the command's
// task is dropped without running because the runtime has stopped.
class ReplyOnce {
 public:
  explicit ReplyOnce(CommandReply reply) : reply_(std::move(reply)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() {
    if (reply_) reply_(fail(kClosing));
  }

  void send(Result<json> result) {
    CommandReply reply = std::exchange(reply_, nullptr);
    if (reply) reply(std::move(result));
  }

 private:
  CommandReply reply_;
};

}  // namespace

struct Backend::Parts {
  Parts(Platform facilities, EventSink& sink, BackendOptions given)
      : platform(std::move(facilities)),
        events(sink),
        options(std::move(given)),
        clock(options.clock != nullptr ? *options.clock : system_clock()) {}

  // The wiring: each builds its parts from those before it; nothing runs yet.
  void wire_services();
  void choose_update_check();
  void wire_dictation();
  void wire_popup_menu();
  void wire_commands();
  dictation::RecoveryContext recovery() const;

  // The start-up steps, in order. An update a crash cut short is put right before anything reads
  // the program's folder; the last run's repair comes before anything can record or mute.
  void finish_interrupted_update();
  void repair_last_run();
  void enable_launch_at_login();
  void start_account_loop();
  void register_shortcuts();

  Platform platform;
  EventSink& events;
  BackendOptions options;
  Clock& clock;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<api::ServiceClient> client;
  std::unique_ptr<sysaudio::OutputMute> mute;
  std::unique_ptr<SerialQueue> paste_queue;
  std::unique_ptr<dictation::DeliveryContext> delivery;
  std::unique_ptr<dictation::Controller> controller;
  std::unique_ptr<SerialQueue> shortcut_queue;
  std::unique_ptr<dictation::Shortcuts> shortcuts;
  std::unique_ptr<dictation::TranslateMenuChoice> translate_choice;
  std::unique_ptr<CommandContext> commands;
  std::shared_ptr<UpdateCheck> updates;
  std::atomic<bool> shut_down{false};
};

// Best effort: a folder that cannot be put back leaves this copy running as it is.
void Backend::Parts::finish_interrupted_update() {
  (void)update::repair_interrupted_install(update::program_dir_of(platform.paths.executable_dir()));
}

void Backend::Parts::wire_services() {
  runtime = std::make_unique<Runtime>(clock);
  client = std::make_unique<api::ServiceClient>(
      options.service ? *options.service : api::service_config(), platform.credentials, events);
  mute = std::make_unique<sysaudio::OutputMute>(platform.output, clock,
                                                muted_output_note(platform.paths));
  paste_queue = std::make_unique<SerialQueue>(*runtime);
  delivery = std::make_unique<dictation::DeliveryContext>(
      dictation::DeliveryContext{platform.clipboard, platform.keyboard, platform.foreground,
                                 *runtime, *paste_queue, events, clock, options.process_id});
}

void Backend::Parts::choose_update_check() {
  Parts* const self = this;
  if (options.updates) {
    updates = options.updates;
  } else if (options.notifier != nullptr && options.restart) {
    updates = make_update_check(
        *client, platform.paths.executable_dir(),
        update::UpdaterActions{*options.notifier, [self] { self->mute->restore_output(); },
                               options.restart});
  } else {
    updates = std::make_shared<NoUpdateCheck>();
  }
}

void Backend::Parts::wire_dictation() {
  Parts* const self = this;
  auto open_menu = [self] {
    dictation::open_translate_menu(self->platform.popup_menu, self->state->settings);
  };
  controller = std::make_unique<dictation::Controller>(dictation::ControllerContext{
      .recording = state->recording,
      .mic_test = state->mic_test,
      .settings = state->settings,
      .db = state->db,
      .data_dir = state->data_dir,
      .client = *client,
      .events = events,
      .runtime = *runtime,
      .clock = clock,
      .devices = platform.audio,
      .foreground = platform.foreground,
      .delivery = *delivery,
      .mute = mute.get(),
      .play_sound =
          [self](std::string_view kind) {
            audio::play_sound(*self->runtime, self->platform.audio, self->state->settings, kind);
          },
      .show_main_window = options.show_main_window,
      .open_translate_menu = open_menu,
      .register_escape = [self] { self->shortcuts->register_escape(); },
      .unregister_escape = [self] { self->shortcuts->unregister_escape(); },
  });
  // The shortcuts' actions may wait seconds for a microphone: never on the main loop that delivers
  // their events, and one after another so that a release never overtakes its press.
  shortcut_queue = std::make_unique<SerialQueue>(*runtime);
  shortcuts = std::make_unique<dictation::Shortcuts>(
      platform.shortcuts, platform.keyboard, state->settings, *controller, clock,
      [queue = shortcut_queue.get()](std::function<void()> job) {
        (void)queue->post([job = std::move(job)](std::stop_token) { job(); });
      });
}

// The pop-up menu's one handler: the translation menu's choices.
void Backend::Parts::wire_popup_menu() {
  translate_choice = std::make_unique<dictation::TranslateMenuChoice>(
      dictation::TranslateMenuChoice{state->settings, state->data_dir, events});
  platform.popup_menu.set_handler([self = this](const std::string& id) {
    dictation::handle_translate_choice(*self->translate_choice, id);
  });
}

dictation::RecoveryContext Backend::Parts::recovery() const {
  return dictation::RecoveryContext{dictation::TextServices{*client, state->db, events, clock},
                                    state->settings,
                                    state->data_dir,
                                    state->recording,
                                    state->recovering,
                                    *runtime};
}

void Backend::Parts::wire_commands() {
  commands = std::make_unique<CommandContext>(
      CommandContext{*state, *runtime, events, *client, *controller, *shortcuts, recovery(),
                     platform, options.show_main_window, options.shortcut_road});
}

// Speakers a killed run left muted come back, and what it was recording waits as pending items,
// which the account loop recovers once the service answers.
void Backend::Parts::repair_last_run() {
  (void)backend::repair_last_run(state->data_dir, platform.paths, platform.output, clock);
}

// Only start-up's enabling; disabling is the settings page's.
void Backend::Parts::enable_launch_at_login() {
  if (state->settings.copy().launch_at_login) (void)platform.launch_at_login.enable();
}

void Backend::Parts::start_account_loop() {
  dictation::start_account_loop_with_recovery(*runtime, recovery());
}

// A CapsLock that another program holds gives way to the fallback, which is saved.
void Backend::Parts::register_shortcuts() {
  if (std::optional<store::Settings> fallback =
          shortcuts->register_at_startup(state->settings.copy())) {
    (void)store::save_settings(state->data_dir, state->settings, std::move(*fallback));
  }
}

Result<std::unique_ptr<Backend>> Backend::start(Platform platform, EventSink& events,
                                                BackendOptions options) {
  auto parts = std::make_unique<Parts>(std::move(platform), events, std::move(options));
  Parts& p = *parts;

  p.finish_interrupted_update();

  // The data folder, the database, the settings, kept-audio expiry and the state.
  p.state = MURMELO_TRY(open_app_state(p.platform.paths, p.clock, p.options.data_dir));
  p.repair_last_run();

  p.wire_services();
  p.choose_update_check();
  p.wire_dictation();
  p.wire_popup_menu();
  p.wire_commands();

  p.enable_launch_at_login();
  p.start_account_loop();
  p.register_shortcuts();

  return std::unique_ptr<Backend>(new Backend(std::move(parts)));
}

Backend::Backend(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Backend::~Backend() {
  shutdown();
}

void Backend::start_background_work() {
  Parts& p = *parts_;
  // A warm connection for the first dictation.
  p.runtime->spawn(
      [client = p.client.get()](std::stop_token stop) { api::warm_up(*client, std::move(stop)); });
  // The silent update check.
  check_for_update(update::CheckKind::kSilent);
}

void Backend::check_for_update(update::CheckKind kind) {
  Parts& p = *parts_;
  p.runtime->spawn([updates = p.updates, kind](std::stop_token stop) {
    updates->check_for_update(kind, std::move(stop));
  });
}

void Backend::invoke(std::string_view name, const json& args, CommandReply reply) {
  Parts& p = *parts_;
  if (p.shut_down.load()) {
    reply(fail(kClosing));
    return;
  }
  const Command* command = find_command(name);
  if (command == nullptr) {
    reply(fail("Unknown command: " + std::string(name) + "."));
    return;
  }
  Result<Args> decoded = decode_args(command->params, args);
  if (!decoded.ok()) {
    reply(fail(decoded.error()));
    return;
  }
  if (command->runs == Runs::kAtOnce) {
    reply(command->run(*p.commands, decoded.value(), {}));
    return;
  }
  auto once = std::make_shared<ReplyOnce>(std::move(reply));
  p.runtime->spawn([context = p.commands.get(), command, decoded = std::move(decoded).value(),
                    once](std::stop_token stop) {
    once->send(command->run(*context, decoded, std::move(stop)));
  });
}

void Backend::shutdown() {
  Parts& p = *parts_;
  if (p.shut_down.exchange(true)) return;
  // A plain stop, never a cancel: whatever was said is still transcribed, or kept for later.
  p.controller->stop_recording(std::nullopt, audio::StopMode::kFinish);
  (void)audio::mic_test_stop(p.state->mic_test);
  p.mute->restore_output();
  p.runtime->shutdown();
  // A start that was waiting for its microphone has finished by now, and so has a mute that was
  // still under way when the recording stopped.
  p.controller->stop_recording(std::nullopt, audio::StopMode::kFinish);
  p.mute->restore_output();
  // The facilities outlive the backend: nothing of it may be called any more.
  p.platform.shortcuts.unregister_all();
  p.platform.shortcuts.set_handler([](const platform::KeyCombo&, platform::KeyState) {});
  p.platform.popup_menu.set_handler([](const std::string&) {});
}

void Backend::dictate(dictation::DictateCommand command) {
  if (parts_->shut_down.load()) return;
  parts_->shortcuts->dictate(command);
}

AppState& Backend::state() {
  return *parts_->state;
}
Runtime& Backend::runtime() {
  return *parts_->runtime;
}
dictation::Controller& Backend::controller() {
  return *parts_->controller;
}
store::Settings Backend::settings() {
  return parts_->state->settings.copy();
}

const api::ServiceConfig& Backend::service_config() const {
  return parts_->client->config();
}

}  // namespace murmelo::backend
