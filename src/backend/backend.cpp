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

  Platform platform;
  EventSink& events;
  BackendOptions options;
  Clock& clock;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<api::ServiceClient> client;
  std::unique_ptr<sysaudio::OutputMute> mute;
  std::unique_ptr<dictation::DeliveryContext> delivery;
  std::unique_ptr<dictation::Controller> controller;
  std::unique_ptr<SerialQueue> shortcut_queue;
  std::unique_ptr<dictation::Shortcuts> shortcuts;
  std::unique_ptr<dictation::TranslateMenuChoice> translate_choice;
  std::unique_ptr<CommandContext> commands;
  std::shared_ptr<UpdateCheck> updates;
  std::atomic<bool> shut_down{false};
};

Result<std::unique_ptr<Backend>> Backend::start(Platform platform, EventSink& events,
                                                BackendOptions options) {
  auto parts = std::make_unique<Parts>(std::move(platform), events, std::move(options));
  Parts& p = *parts;

  // Stages 1 to 7: the data folder, the database, the settings, kept-audio expiry, the state.
  auto opened = open_app_state(p.platform.paths, p.clock, p.options.data_dir);
  if (!opened.ok()) return fail(opened.error());
  p.state = std::move(opened).value();
  AppState& state = *p.state;

  p.runtime = std::make_unique<Runtime>(p.clock);
  p.client = std::make_unique<api::ServiceClient>(
      p.options.service ? *p.options.service : api::service_config(), p.platform.credentials,
      events);
  p.mute = std::make_unique<sysaudio::OutputMute>(p.platform.output, p.clock);
  p.delivery = std::make_unique<dictation::DeliveryContext>(
      dictation::DeliveryContext{p.platform.clipboard, p.platform.keyboard, p.platform.foreground,
                                 *p.runtime, events, p.clock, p.options.process_id});
  Parts* const self = &p;
  if (p.options.updates) {
    p.updates = p.options.updates;
  } else if (p.options.notifier != nullptr && p.options.restart) {
    p.updates = make_update_check(
        *p.client, p.platform.paths.executable_dir(),
        update::UpdaterActions{*p.options.notifier, [self] { self->mute->restore_output(); },
                               p.options.restart});
  } else {
    p.updates = std::make_shared<NoUpdateCheck>();
  }

  auto open_menu = [self] {
    dictation::open_translate_menu(self->platform.popup_menu, self->state->settings);
  };
  p.controller = std::make_unique<dictation::Controller>(dictation::ControllerContext{
      .recording = state.recording,
      .mic_test = state.mic_test,
      .settings = state.settings,
      .db = state.db,
      .data_dir = state.data_dir,
      .client = *p.client,
      .events = events,
      .runtime = *p.runtime,
      .clock = p.clock,
      .devices = p.platform.audio,
      .foreground = p.platform.foreground,
      .delivery = *p.delivery,
      .mute = p.mute.get(),
      .play_sound =
          [self](std::string_view kind) {
            audio::play_sound(*self->runtime, self->platform.audio, self->state->settings, kind);
          },
      .show_main_window = p.options.show_main_window,
      .open_translate_menu = open_menu,
      .register_escape = [self] { self->shortcuts->register_escape(); },
      .unregister_escape = [self] { self->shortcuts->unregister_escape(); },
  });
  // The shortcuts' actions may wait seconds for a microphone: never on the main loop that delivers
  // their events, and one after another so that a release never overtakes its press.
  p.shortcut_queue = std::make_unique<SerialQueue>(*p.runtime);
  p.shortcuts = std::make_unique<dictation::Shortcuts>(
      p.platform.shortcuts, p.platform.keyboard, state.settings,
      dictation::shortcut_actions(*p.controller, state.recording, p.clock, *p.delivery, state.db,
                                  open_menu),
      p.clock, [queue = p.shortcut_queue.get()](std::function<void()> job) {
        (void)queue->post(std::move(job));
      });

  // The pop-up menu's one handler: the translation menu's choices.
  p.translate_choice = std::make_unique<dictation::TranslateMenuChoice>(
      dictation::TranslateMenuChoice{state.settings, state.data_dir, events});
  p.platform.popup_menu.set_handler([self](const std::string& id) {
    dictation::handle_translate_choice(*self->translate_choice, id);
  });

  const dictation::RecoveryContext recovery{
      dictation::TextServices{*p.client, state.db, events, p.clock},
      state.settings,
      state.data_dir,
      state.recording,
      state.recovering,
      *p.runtime};
  p.commands = std::make_unique<CommandContext>(
      CommandContext{state, *p.runtime, events, *p.client, *p.controller, *p.shortcuts, recovery,
                     p.platform, p.options.show_main_window});

  // Stage 8: only start-up's enabling; disabling is the settings page's.
  if (state.settings.copy().launch_at_login) (void)p.platform.launch_at_login.enable();

  // Stage 9.
  dictation::start_account_loop_with_recovery(*p.runtime, recovery);

  // Stage 10: a CapsLock that another program holds gives way to the fallback, which is saved.
  if (std::optional<store::Settings> fallback =
          p.shortcuts->register_at_startup(state.settings.copy())) {
    (void)store::save_settings(state.data_dir, state.settings, std::move(*fallback));
  }

  return std::unique_ptr<Backend>(new Backend(std::move(parts)));
}

Backend::Backend(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Backend::~Backend() {
  shutdown();
}

void Backend::start_background_work() {
  Parts& p = *parts_;
  // Stage 13: a warm connection for the first dictation.
  p.runtime->spawn(
      [client = p.client.get()](std::stop_token stop) { api::warm_up(*client, std::move(stop)); });
  // Stage 14.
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
