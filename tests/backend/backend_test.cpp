/*
 * Tests backend::Backend end to end. Each test starts a local service on a loopback socket and
 * points the service configuration at it. It then starts the backend with a real history database
 * in a temporary folder and fakes for the desktop facilities. Commands go through invoke, and the
 * call helper records each reply, the thread it ran on, and whether it came before invoke
 * returned. The fakes and the service's request log then show each command's side effects. start
 * must run after a test has set up the fakes, the clock and the road, because the backend reads
 * them while starting.
 */
#include "backend/backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/recording_file.h"
#include "backend/app_info.h"
#include "dictation/controller.h"
#include "dictation/translation_menu.h"
#include "fakes/fake_audio.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_foreground_window.h"
#include "fakes/fake_global_shortcuts.h"
#include "fakes/fake_keyboard.h"
#include "fakes/fake_launch_at_login.h"
#include "fakes/fake_notifier.h"
#include "fakes/fake_popup_menu.h"
#include "fakes/fake_system_paths.h"
#include "fakes/fake_url_opener.h"
#include "local_service.h"
#include "platform/tcp_listener.h"
#include "store/history.h"
#include "store/history_schema.h"
#include "store/pending.h"
#include "support/event_recorder.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::testing {
namespace {

using platform::KeyState;

// The default dictation shortcut, with no modifier; tests fire it through the fake facility, or
// take it elsewhere to force the fallback.
const platform::KeyCombo kCapsLock{platform::kNoModifier, "CapsLock"};
// The combination that start-up tries when CapsLock is taken; once registered it shows as
// Ctrl+Shift+Space, and it is saved as CommandOrControl+Shift+Space.
const platform::KeyCombo kFallback{platform::kControl | platform::kShift, "Space"};
// The commands that answer from a task of the runtime.
const std::set<std::string> kWaitForTheService{"get_state",    "login",     "logout",
                                               "accept_terms", "summarize", "retry_history"};
// The registrations the fake reports after a default start-up, in its order; the third slot is the
// one a new paste-last shortcut replaces.
const std::vector<std::string> kDefaultShortcuts{"CapsLock", "Ctrl+Alt+Space", "Ctrl+Alt+V",
                                                 "Ctrl+Alt+T"};

// One answer of a command, and how it arrived.
struct Answer {
  // Empty when no reply came within call's 30 s wait.
  std::optional<Result<json>> result;
  bool before_return = false;  // the reply came while invoke was still running
  std::thread::id thread;
  // Counts every reply, so tests can require that a command answers exactly once.
  int replies = 0;

  bool ok() const { return result && result->ok(); }
  // A failed or missing result reads as a marker string instead of a value.
  json value() const { return ok() ? result->value() : json("<failed>"); }
  // The markers for no reply and for success let a comparison with an expected error text print
  // what actually came.
  std::string error() const {
    if (!result) return "<no reply>";
    return result->ok() ? "<succeeded: " + result->value().dump() + ">" : result->error();
  }
};

// An update check that only remembers it was asked.
class RecordingUpdateCheck final : public backend::UpdateCheck {
 public:
  // Records true for an interactive check and false for any other kind; the stop token is not
  // used.
  void check_for_update(update::CheckKind kind, std::stop_token) override {
    std::lock_guard lock(mutex_);
    checks_.push_back(kind == update::CheckKind::kInteractive);
  }
  // Returns a copy under the lock, because checks are recorded from the backend's side while the
  // test polls.
  std::vector<bool> checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> checks_;
};

// The backend as the desktop shell runs it, against the local service on a loopback socket, with a
// real history database in a folder of the test and fakes of the desktop's facilities. The
// recognition endpoint points at a port nobody listens on, so a recording goes the offline way.
class Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service starts with an empty configuration; its base URL becomes the backend's service
    // address.
    auto started = local_service::LocalService::start({});
    ASSERT_TRUE(started.ok()) << started.error();
    service = std::move(started).value();
    config.base_url = service->base_url();
    config.stt_url = "ws://127.0.0.1:9/transcribe-websocket";
    // The executable's folder, where get_state looks for installer-language.txt and the update
    // check looks for its marker.
    paths.exe_dir = dir / "bin";
    std::filesystem::create_directories(paths.exe_dir);
    // A 16 kHz mono 16-bit microphone, also made the default, so recordings have an input to open.
    audio->add_microphone("Desk mic", {16000, 1, platform::SampleFormat::kI16}, "mic");
    audio->set_default_microphone(platform::AudioDevice{"mic", "Desk mic"});
  }

  // The backend is stopped here, before the fixture's members that it refers to are destroyed.
  void TearDown() override { backend.reset(); }

  std::filesystem::path data_dir() const { return dir / "data"; }

  // Stores a token issued by the running service, so the backend starts with credentials.
  void sign_in() { credentials.set(service->issue_token()); }

  // A service nobody answers: the port of a local service that has stopped.
  void point_at_closed_port() {
    // `other` is destroyed when this returns, so its port closes while config still points at it.
    auto other = local_service::LocalService::start({});
    ASSERT_TRUE(other.ok()) << other.error();
    config.base_url = (*other)->base_url();
  }

  void start() {
    backend::BackendOptions options;
    options.data_dir = data_dir();
    options.show_main_window = [this] { ++main_window_shown; };
    options.service = config;
    // May be null; the backend then runs its own update check against the service.
    options.updates = updates;
    options.notifier = &notifier;
    options.restart = [this](const std::filesystem::path& executable) {
      restarted_with = executable;
    };
    options.process_id = 4711;
    options.clock = &clock;
    options.shortcut_road = road;
    // A failed start is reported through ASSERT, which returns only from this helper, so tests
    // check backend themselves before they use it.
    auto started = backend::Backend::start(
        backend::Platform{paths, credentials, audio, output, urls, launch, shortcuts, keyboard,
                          clipboard, foreground, popup, *listeners},
        events, std::move(options));
    ASSERT_TRUE(started.ok()) << started.error();
    backend = std::move(started).value();
  }

  // Invokes the command and waits (in real time, bounded) for its reply.
  Answer call(std::string_view command, const json& args = json::object()) {
    // Shared by the test and the reply callback, so the callback stays valid even if it runs after
    // the 30 s wait has given up.
    struct Shared {
      std::mutex mutex;
      std::condition_variable replied;
      std::atomic<bool> returned{false};
      Answer answer;
    };
    auto shared = std::make_shared<Shared>();
    // The callback may run inside invoke on this thread or later on a runtime thread; reading
    // returned first tells the two cases apart.
    backend->invoke(command, args, [shared](Result<json> result) {
      const bool before_return = !shared->returned.load();
      {
        std::lock_guard lock(shared->mutex);
        shared->answer.result.emplace(std::move(result));
        shared->answer.before_return = before_return;
        shared->answer.thread = std::this_thread::get_id();
        ++shared->answer.replies;
      }
      shared->replied.notify_all();
    });
    // Set only after invoke returns, so a callback that finds it false replied during invoke.
    shared->returned = true;
    std::unique_lock lock(shared->mutex);
    // Bounded in real time, so a command that never replies fails the test instead of hanging it.
    shared->replied.wait_for(lock, std::chrono::seconds(30),
                             [&] { return shared->answer.result.has_value(); });
    // Copied while the lock is still held, so a late second reply cannot change the copy halfway.
    return shared->answer;
  }

  bool settings_file_exists() const {
    return std::filesystem::exists(data_dir() / store::kSettingsFileName);
  }

  // A history row of a recording the service refused, with its audio kept: one second of a tone.
  std::int64_t add_failed_entry() {
    auto id = store::add_failed_history_entry(
        backend->state().db, clock,
        {.kind = "dictation", .app = "Editor", .category = "documents", .seconds = 1.0});
    EXPECT_TRUE(id.ok()) << id.error();
    // The header announces 32000 data bytes: 16000 samples of two bytes each, one second at the
    // microphone's 16 kHz mono.
    std::vector<std::uint8_t> bytes = audio::wav_header(16000 * 2);
    for (int i = 0; i < 16000; ++i) {
      bytes.push_back(0xb0);
      bytes.push_back(0x04);
    }
    std::filesystem::create_directories(data_dir() / store::kRecordingsFolder);
    // The recording is written at the path derived from the row's id, where history commands look
    // for it.
    write_file(store::recording_path(data_dir(), id.value()),
               std::string(bytes.begin(), bytes.end()));
    // The row is marked as having audio; clear_history later removes this file, as the first test
    // checks.
    EXPECT_TRUE(store::set_history_audio(backend->state().db, id.value(), true).ok());
    return id.value();
  }

  TempDir dir;
  std::unique_ptr<local_service::LocalService> service;
  api::ServiceConfig config;
  FakeClock clock;
  FakeSystemPaths paths;
  FakeCredentialStore credentials;
  // Shared with the backend, so tests can add devices and read streams after start.
  std::shared_ptr<FakeAudioDevices> audio = std::make_shared<FakeAudioDevices>();
  FakeOutputVolume output;
  FakeUrlOpener urls;
  FakeLaunchAtLogin launch;
  FakeGlobalShortcuts shortcuts;
  backend::ShortcutRoad road;  // X11 grabs unless a test says otherwise
  FakeKeyboard keyboard;
  FakeClipboard clipboard;
  FakeForegroundWindow foreground;
  FakePopupMenu popup;
  std::unique_ptr<platform::TcpListenerFactory> listeners = platform::make_tcp_listener_factory();
  // Set to nullptr before start to use the program's own update check.
  std::shared_ptr<RecordingUpdateCheck> updates = std::make_shared<RecordingUpdateCheck>();
  testing::FakeNotifier notifier;
  std::filesystem::path restarted_with;
  EventRecorder events;
  // Atomic because show_main_window may run on a backend thread while the test polls it.
  std::atomic<int> main_window_shown{0};
  // Declared last, so it is destroyed before every fake it uses, even without TearDown.
  std::unique_ptr<backend::Backend> backend;
};

TEST_F(Backend, EveryCommandAnswersThroughInvoke) {
  sign_in();
  start();
  ASSERT_TRUE(backend);
  // The fake clock does not move in this test, so the entry's created time is exactly this value.
  const std::int64_t created = clock.now_ms();
  auto dictation = store::add_history_entry(backend->state().db, clock, store::HistoryKeeping::kOn,
                                            {.kind = "dictation",
                                             .text = "hello world",
                                             .raw = "hello world",
                                             .app = "Editor",
                                             .category = "documents",
                                             .seconds = 1.5});
  // The first row of a fresh database gets id 1, which the cases below address by number.
  ASSERT_TRUE(dictation.ok() && dictation.value() == 1);
  // A second, failed row with a kept recording, used by the last case.
  const std::int64_t failed = add_failed_entry();
  const std::string web_page = "https://127.0.0.1:" + std::to_string(service->port()) + "/help";

  struct Case {
    const char* command;
    json args;
    std::optional<json> result;  // nothing: fails with `error`
    std::string error{};
  };
  const json null_result(nullptr);
  // The cases run in order and build on each other. The group set first appears in groups and in
  // the filtered history, and the entry is deleted before history is searched again. history_audio
  // fails because row 1 has no audio. A dictionary entry with id 0 is new and gets id 1, while a
  // snippet without replacement text is refused. logout comes before the last summarize, which
  // therefore fails.
  const Case cases[] = {
      {"groups", {}, json::array()},
      {"set_group", {{"id", 1}, {"group", "Work"}}, null_result},
      {"set_liked", {{"id", 1}, {"liked", true}}, null_result},
      {"groups", {}, json::array({"Work"})},
      {"history",
       {{"query", "hello"}, {"kind", "dictation"}, {"liked", true}, {"group", "Work"}},
       json::array({json{{"id", 1},
                         {"created", created},
                         {"kind", "dictation"},
                         {"text", "hello world"},
                         {"raw", "hello world"},
                         {"app", "Editor"},
                         {"seconds", 1.5},
                         {"summary", ""},
                         {"liked", true},
                         {"group", "Work"},
                         {"audio", false},
                         {"failed", false}}})},
      {"history", {{"query", ""}, {"kind", "meeting"}}, json::array()},
      {"history_audio", {{"id", 1}}, std::nullopt, store::kRecordingGone},
      {"delete_history", {{"id", 1}}, null_result},
      {"history", {{"query", "hello"}}, json::array()},
      {"summarize", {{"id", 99}}, std::nullopt, "Not found."},
      {"retry_history", {{"id", 99}}, std::nullopt, "Not found."},
      {"scratchpad", {}, json("")},
      {"save_scratchpad", {{"text", "notes"}}, null_result},
      {"scratchpad", {}, json("notes")},
      {"save_entry",
       {{"kind", "dictionary"}, {"entry", {{"id", 0}, {"phrase", "Kubernetes"}}}},
       null_result},
      {"entries",
       {{"kind", "dictionary"}},
       json::array({json{{"id", 1}, {"phrase", "Kubernetes"}, {"replacement", ""}}})},
      {"delete_entry", {{"kind", "dictionary"}, {"id", 1}}, null_result},
      {"entries", {{"kind", "dictionary"}}, json::array()},
      {"save_entry",
       {{"kind", "snippets"}, {"entry", {{"id", 0}, {"phrase", "sig"}}}},
       std::nullopt,
       "A snippet needs text."},
      {"pending_list", {}, json::array()},
      {"pending_delete", {{"id", "123"}}, null_result},
      {"pending_retry", {}, null_result},
      {"microphones", {}, json::array({"Desk mic"})},
      {"mic_test_start", {{"mic", ""}}, null_result},
      {"mic_test_stop", {}, null_result},
      {"copy_text", {{"text", "copied"}}, null_result},
      {"meeting_stop", {}, null_result},
      {"open_url", {{"url", web_page}}, null_result},
      {"accept_terms", {{"version", "2026-03"}, {"language", "de"}}, null_result},
      {"clear_history", {}, null_result},
      {"history", {{"query", ""}}, json::array()},
      {"logout", {}, null_result},
      {"summarize", {{"id", failed}}, std::nullopt, "Not signed in."},
  };
  // Commands in kWaitForTheService must reply from another thread; every other command replies on
  // this thread before invoke returns.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const Answer answer = call(c.command, c.args);
    EXPECT_EQ(answer.replies, 1);
    if (kWaitForTheService.contains(c.command)) {
      EXPECT_NE(answer.thread, std::this_thread::get_id());
    } else {
      EXPECT_TRUE(answer.before_return);
      EXPECT_EQ(answer.thread, std::this_thread::get_id());
    }
    if (c.result) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer.value(), *c.result);
    } else {
      EXPECT_EQ(answer.error(), c.error);
    }
  }

  // These are the side effects of the cases: the copied text and the opened page, the terms
  // accepted and posted once with the language, the sign-out sent with the credentials forgotten,
  // and the failed entry's recording removed by clear_history.
  EXPECT_EQ(clipboard.writes(), std::vector<std::string>{"copied"});
  EXPECT_EQ(urls.opened(), std::vector<std::string>{web_page});
  EXPECT_EQ(backend->settings().terms_accepted, "2026-03");
  ASSERT_EQ(service->requests("app/accept-terms").size(), 1u);
  EXPECT_EQ(service->requests("app/accept-terms")[0].json_body(),
            (json{{"version", "2026-03"}, {"language", "de"}}));
  EXPECT_EQ(service->requests("app/signout").size(), 1u);
  EXPECT_FALSE(credentials.secret().has_value());
  EXPECT_FALSE(std::filesystem::exists(store::recording_path(data_dir(), failed)));

  // The statistics object keeps its documented member order.
  const Answer stats = call("stats");
  ASSERT_TRUE(stats.ok()) << stats.error();
  std::vector<std::string> keys;
  const json object = stats.value();
  // Members are read in iteration order, which must match the documented one below.
  for (auto member = object.begin(); member != object.end(); ++member) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"words", "week", "minutes", "wpm", "streak", "longest",
                                            "count", "meetings", "fixes", "categories", "heat",
                                            "today"}));
}

TEST_F(Backend, LoginOpensTheConnectPageAndMeetingsRunFromCommands) {
  sign_in();
  start();
  ASSERT_TRUE(backend);

  // The backend reports the service address it was given.
  EXPECT_EQ(backend->service_config().base_url, config.base_url);
  const Answer login = call("login");
  ASSERT_TRUE(login.ok()) << login.error();
  EXPECT_EQ(login.value(), json(nullptr));
  ASSERT_EQ(urls.opened().size(), 1u);
  // login answers null after opening the service's connect page with a code in the query.
  EXPECT_TRUE(urls.opened()[0].starts_with(config.base_url + "murmelo/connect?code="))
      << urls.opened()[0];

  const Answer started = call("meeting_start");
  ASSERT_TRUE(started.ok()) << started.error();
  // Only one recording runs at a time, so a second meeting_start is refused while the first runs.
  EXPECT_EQ(call("meeting_start").error(), "A recording is already running.");
  const std::optional<audio::Recording> running = backend->state().recording.copy();
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->mode, RecordingKind::kMeeting);
  EXPECT_TRUE(call("meeting_stop").ok());
  EXPECT_FALSE(backend->state().recording.copy().has_value());
  // The first status announced is listening, with the meeting mode.
  EXPECT_EQ(events.statuses().front(), "listening/meeting");
}

TEST_F(Backend, ArgumentsThatDoNotDecodeAreRejectedBeforeTheCommandRuns) {
  start();
  ASSERT_TRUE(backend);
  // Snapshots taken after start-up, so the checks below see only what the rejected commands did.
  const std::vector<std::string> shortcut_calls = shortcuts.calls();
  service->clear_requests();

  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // Each error names the argument and the expected type. A string, a fraction and the largest
  // unsigned 64-bit value are all refused as an integer id. Argument lists that are not objects
  // are refused, and an unknown command gets its own message.
  const Case cases[] = {
      {"delete_history", json::object(), "Missing argument: id."},
      {"delete_history", {{"id", "7"}}, "Argument id must be an integer."},
      {"delete_history", {{"id", 1.5}}, "Argument id must be an integer."},
      {"delete_history", {{"id", 18446744073709551615ull}}, "Argument id must be an integer."},
      {"set_liked", {{"id", 1}}, "Missing argument: liked."},
      {"set_liked", {{"id", 1}, {"liked", "yes"}}, "Argument liked must be true or false."},
      {"history", {{"query", nullptr}}, "Argument query must be a string."},
      {"history", {{"query", ""}, {"liked", 1}}, "Argument liked must be true or false."},
      {"history", {{"query", ""}, {"kind", 3}}, "Argument kind must be a string."},
      {"copy_text", {{"text", 5}}, "Argument text must be a string."},
      {"pending_delete", {{"id", 123}}, "Argument id must be a string."},
      {"save_settings", json::object(), "Missing argument: settings."},
      {"save_settings", {{"settings", "dark"}}, "Argument settings must be an object."},
      {"save_settings",
       {{"settings", {{"theme", 1}}}},
       "Argument settings is not valid: invalid value for \"theme\": expected a string."},
      {"save_entry", {{"kind", "dictionary"}, {"entry", {{"phrase", "x"}}}}, "Invalid entry."},
      {"accept_terms", {{"version", "1"}}, "Missing argument: language."},
      {"retry_history", {{"id", true}}, "Argument id must be an integer."},
      {"summarize", {{"id", "3"}}, "Argument id must be an integer."},
      {"get_state", json::array({1}), "Arguments must be a JSON object."},
      {"open_url", json("https://example.com/"), "Arguments must be a JSON object."},
      {"no_such_command", json::object(), "Unknown command: no_such_command."},
  };
  // Every rejection answers once, synchronously on this thread, even for get_state, which
  // otherwise answers from a runtime thread.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const Answer answer = call(c.command, c.args);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(answer.replies, 1);
    EXPECT_TRUE(answer.before_return);
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
  }
  // None of them ran.
  EXPECT_TRUE(clipboard.calls().empty());
  EXPECT_FALSE(settings_file_exists());
  EXPECT_EQ(shortcuts.calls(), shortcut_calls);
  EXPECT_TRUE(service->requests().empty());
  EXPECT_TRUE(urls.opened().empty());

  // Optional arguments may be left out or sent as null; arguments nobody asked for are ignored.
  const Answer history = call("history", {{"query", ""}, {"kind", nullptr}, {"extra", 1}});
  ASSERT_TRUE(history.ok()) << history.error();
  EXPECT_EQ(history.value(), json::array());
  // A null argument list counts as an empty object.
  EXPECT_TRUE(call("groups", json(nullptr)).ok());
}

TEST_F(Backend, CommandsThatWaitForTheServiceAnswerFromARuntimeThread) {
  start();
  ASSERT_TRUE(backend);
  const Answer state = call("get_state");
  ASSERT_TRUE(state.ok()) << state.error();
  // get_state answers from a runtime thread, while groups answers on the caller's thread during
  // invoke.
  EXPECT_NE(state.thread, std::this_thread::get_id());
  EXPECT_EQ(state.replies, 1);

  const Answer groups = call("groups");
  EXPECT_TRUE(groups.before_return);
  EXPECT_EQ(groups.thread, std::this_thread::get_id());

  // After shutdown nothing runs any more, and every call still gets its one answer.
  backend->shutdown();
  for (const char* command : {"get_state", "groups"}) {
    const Answer late = call(command);
    // After shutdown both kinds of command fail with kClosing, including the one that would
    // otherwise go to a runtime thread.
    EXPECT_EQ(late.error(), backend::kClosing);
    EXPECT_EQ(late.replies, 1);
  }
}

TEST_F(Backend, GetStateReportsTheAccountAndTheServiceAsTheCheckFindsThem) {
  sign_in();
  start();
  ASSERT_TRUE(backend);
  // The account loop's first check comes at once; after it the loop sleeps on the test's clock.
  ASSERT_TRUE(service->wait_for_request("app/me", Millis(10'000)));

  // The full answer of a signed-in get_state with default settings; only online changes between
  // the cases.
  json expected = json::object();
  expected["signedIn"] = true;
  expected["settings"] = store::settings_to_json(store::Settings{});
  expected["online"] = true;
  expected["version"] = "0.5.4";
  expected["installerLanguage"] = "";
#if defined(_WIN32)
  expected["os"] = "windows";
#else
  expected["os"] = "linux";
#endif
  expected["translateTargets"] = json::array();
  // Each translation target appears as a code and name pair, in the order translation_targets
  // lists them.
  for (const dictation::TranslationTarget& target : dictation::translation_targets()) {
    expected["translateTargets"].push_back(
        {{"code", std::string(target.code)}, {"name", std::string(target.name)}});
  }
  // The backend's own shortcut facility takes the keys unless the program says otherwise.
  expected["shortcutRoad"] = {{"binding", false}};

  struct Case {
    std::optional<local_service::Answer> answer;
    bool online;
  };
  // Without a queued answer the service replies normally; a queued answer is what app/me gives for
  // that case's get_state.
  const Case cases[] = {
      {std::nullopt, true},
      // Any answer below 500 means the service is there, a refusal included.
      {local_service::Answer::json_answer(403, {{"error", "No."}}), true},
      {local_service::Answer::raw(503, ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer->status : 200);
    if (c.answer) service->queue_answer("app/me", *c.answer);
    const Answer state = call("get_state");
    ASSERT_TRUE(state.ok()) << state.error();
    expected["online"] = c.online;
    EXPECT_EQ(state.value(), expected);
  }
  // One request comes from the account loop's first check, plus one per get_state: 1 + 3 = 4.
  EXPECT_EQ(service->requests("app/me").size(), 4u);
  // Even the 403 answer leaves the stored credentials in place.
  EXPECT_TRUE(credentials.secret().has_value());
}

TEST_F(Backend, GetStateWhileTheServiceIsDownIsOffline) {
  point_at_closed_port();
  sign_in();
  start();
  ASSERT_TRUE(backend);
  // With no service the command still succeeds: it reports the account as signed in from the
  // stored credentials and online as false.
  const Answer state = call("get_state");
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state.value()["signedIn"], true);
  EXPECT_EQ(state.value()["online"], false);
  EXPECT_EQ(state.value()["settings"], store::settings_to_json(store::Settings{}));
}

TEST_F(Backend, GetStateSignedOutAsksNothingAndReadsTheInstallerLanguage) {
  start();
  ASSERT_TRUE(backend);
  struct Case {
    std::optional<std::string> file;  // nothing: no file
    std::string language;
  };
  // Surrounding whitespace and line ends are ignored. Each of these gives an empty language: a
  // number the backend does not map, a letter among the digits, an empty or missing file, a word,
  // or two numbers.
  const Case cases[] = {
      {"1026\n", "bg"}, {"1033", "en"},     {"2057", ""},      {" 3082 \r\n", "es"},
      {"2068", "no"},   {"10266", ""},      {"1O26", ""},      {"", ""},
      {"bg", ""},       {std::nullopt, ""}, {"1026 1033", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("<no file>"));
    const auto file = paths.exe_dir / "installer-language.txt";
    // Each case starts with no file; remove does nothing when the file is already absent.
    std::filesystem::remove(file);
    if (c.file) write_file(file, *c.file);
    const Answer state = call("get_state");
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state.value()["installerLanguage"], c.language);
    EXPECT_EQ(state.value()["signedIn"], false);
    // When signed out, the backend reports online without asking the service, as the empty request
    // log below confirms.
    EXPECT_EQ(state.value()["online"], true);
  }
  EXPECT_TRUE(service->requests().empty());

  // A folder in the file's place reads as no file.
  std::filesystem::remove(paths.exe_dir / "installer-language.txt");
  std::filesystem::create_directory(paths.exe_dir / "installer-language.txt");
  EXPECT_EQ(call("get_state").value()["installerLanguage"], "");
}

TEST_F(Backend, SaveSettingsWithAShortcutThatIsTakenKeepsTheOldOnesAndSavesNothing) {
  shortcuts.own_elsewhere(platform::KeyCombo{platform::kControl | platform::kAlt, "K"});
  start();
  ASSERT_TRUE(backend);
  ASSERT_EQ(shortcuts.registered(), kDefaultShortcuts);

  store::Settings next;
  // CommandOrControl is spelled Ctrl in the facility's names, as the error text shows.
  next.shortcut = "CommandOrControl+Alt+K";
  next.theme = "dark";
  const Answer saved = call("save_settings", {{"settings", store::settings_to_json(next)}});
  EXPECT_EQ(saved.error(),
            "This shortcut cannot be used: Ctrl+Alt+K is already grabbed by another program");
  // A refused shortcut leaves every registration, the settings file and the in-memory settings as
  // they were, even though the theme changed too.
  EXPECT_EQ(shortcuts.registered(), kDefaultShortcuts);
  EXPECT_FALSE(settings_file_exists());
  EXPECT_EQ(backend->settings(), store::Settings{});
  EXPECT_EQ(launch.calls(), std::vector<std::string>{"enable"});  // start-up's only
}

TEST_F(Backend, CheckShortcutAsksTheFacilityWithoutChangingTheRegistrations) {
  shortcuts.own_elsewhere(platform::KeyCombo{platform::kControl | platform::kAlt, "K"});
  start();
  ASSERT_TRUE(backend);
  ASSERT_EQ(shortcuts.registered(), kDefaultShortcuts);
  // Every call made from here on must be a question; this is checked after the loop.
  const std::vector<std::string> calls_before = shortcuts.calls();

  struct Case {
    const char* shortcut;
    const char* error;  // empty: it can be had
  };
  // Names match regardless of case, so ctrl+alt+space is the program's own combination and can be
  // had. A modifier without a key, an unknown key name and an empty text each get their own error.
  const Case cases[] = {
      {"CapsLock", ""},                // ours already
      {"ctrl+alt+space", ""},          // ours, in another spelling
      {"CommandOrControl+Alt+J", ""},  // free
      {"F9", ""},                      // a lone key
      {"CommandOrControl+Alt+K", "Ctrl+Alt+K is already grabbed by another program"},
      {"Ctrl+Foo", "\"Foo\" is not a key."},
      {"Shift+Alt", "\"Shift+Alt\" has no key after its modifiers."},
      {"", "The shortcut is empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortcut);
    const Answer answer = call("check_shortcut", {{"shortcut", c.shortcut}});
    // A success maps to an empty error, so one comparison covers both outcomes.
    EXPECT_EQ(answer.ok() ? "" : answer.error(), c.error);
    if (answer.ok()) {
      EXPECT_EQ(answer.value(), json(nullptr));
    }
    EXPECT_TRUE(answer.before_return);
  }
  EXPECT_EQ(shortcuts.registered(), kDefaultShortcuts);
  // Only questions were asked: nothing was registered or let go.
  const std::vector<std::string> calls = shortcuts.calls();
  // Only the calls after the snapshot are checked, and each must be a can-register question.
  for (std::size_t i = calls_before.size(); i < calls.size(); ++i) {
    EXPECT_TRUE(calls[i].starts_with("can register ")) << calls[i];
  }
}

TEST_F(Backend, PauseShortcutsLetsGoOfTheGrabsUntilResumedWithTheSavedOnes) {
  start();
  ASSERT_TRUE(backend);
  // Pausing lets go of every grab, the program's own included.
  ASSERT_TRUE(call("pause_shortcuts", {{"paused", true}}).ok());
  EXPECT_TRUE(shortcuts.registered().empty());
  // While paused the program's own combinations are free like any other.
  EXPECT_TRUE(call("check_shortcut", {{"shortcut", "CapsLock"}}).ok());
  const Answer resumed = call("pause_shortcuts", {{"paused", false}});
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  // Resuming registers the saved shortcuts again, in the default order.
  EXPECT_EQ(shortcuts.registered(), kDefaultShortcuts);
}

TEST_F(Backend, PauseShortcutsLeavesShortcutsTheDesktopBindsAlone) {
  for (const auto mechanism :
       {platform::ShortcutMechanism::kPortal, platform::ShortcutMechanism::kCompositorBinding}) {
    SCOPED_TRACE(static_cast<int>(mechanism));
    // The road is read at start, so each mechanism gets a fresh backend.
    road.mechanism = mechanism;
    start();
    ASSERT_TRUE(backend);
    const std::vector<std::string> calls = shortcuts.calls();
    EXPECT_TRUE(call("pause_shortcuts", {{"paused", true}}).ok());
    EXPECT_TRUE(call("pause_shortcuts", {{"paused", false}}).ok());
    // When the desktop binds the keys, pausing and resuming make no call to the facility at all.
    EXPECT_EQ(shortcuts.calls(), calls);
    // Reset before the next iteration starts another backend.
    backend.reset();
  }
}

TEST_F(Backend, SaveSettingsTouchesShortcutsAndLaunchAtLoginOnlyWhenTheyChange) {
  start();
  ASSERT_TRUE(backend);
  std::vector<std::string> shortcut_calls = shortcuts.calls();

  // The theme alone.
  store::Settings next;
  next.theme = "dark";
  // Only the theme is sent; the fields left out take their defaults, which here equal the current
  // settings.
  ASSERT_TRUE(call("save_settings", {{"settings", {{"theme", "dark"}}}}).ok());
  EXPECT_EQ(shortcuts.calls(), shortcut_calls);
  EXPECT_EQ(launch.calls(), std::vector<std::string>{"enable"});
  EXPECT_EQ(backend->settings(), next);
  // The file holds exactly the serialized settings.
  EXPECT_EQ(read_file(data_dir() / store::kSettingsFileName), store::serialize_settings(next));

  // A new shortcut, and launch at login off, then on again: a failure of the facility does not
  // stop the save.
  next.paste_last_shortcut = "CommandOrControl+Alt+B";
  next.launch_at_login = false;
  ASSERT_TRUE(call("save_settings", {{"settings", store::settings_to_json(next)}}).ok());
  // Only the changed paste-last shortcut is replaced, in its own slot; the others stay registered.
  EXPECT_EQ(shortcuts.registered(),
            (std::vector<std::string>{"CapsLock", "Ctrl+Alt+Space", "Ctrl+Alt+B", "Ctrl+Alt+T"}));
  launch.fail_calls(true);
  next.launch_at_login = true;
  ASSERT_TRUE(call("save_settings", {{"settings", store::settings_to_json(next)}}).ok());
  // The failing enable is recorded but does not fail the save, and the new settings are kept.
  EXPECT_EQ(launch.calls(), (std::vector<std::string>{"enable", "disable", "enable failed"}));
  EXPECT_EQ(backend->settings(), next);

  // A settings file that cannot be written fails with the system's text and changes nothing.
  std::filesystem::remove(data_dir() / store::kSettingsFileName);
  // A folder in the file's place makes the write fail.
  std::filesystem::create_directory(data_dir() / store::kSettingsFileName);
  store::Settings unsaved = next;
  unsaved.theme = "light";
  const Answer failed = call("save_settings", {{"settings", store::settings_to_json(unsaved)}});
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().empty());
  // The failed save keeps the previous settings in memory.
  EXPECT_EQ(backend->settings(), next);
}

TEST_F(Backend, OpenUrlOpensOnlyTheServicesOwnPagesOverHttps) {
  start();
  ASSERT_TRUE(backend);
  const std::string host = "127.0.0.1:" + std::to_string(service->port());
  struct Case {
    std::string url;
    bool opens;
  };
  // Only https on the service's own host, with a path, is opened. These are all refused: plain
  // http, a missing path, the host used as a prefix of another name or as user info, the service's
  // URL inside another host's path, a script URL and an empty text.
  const Case cases[] = {
      {"https://" + host + "/murmelo/help", true},
      {"https://" + host + "/", true},
      {"http://" + host + "/murmelo/help", false},
      {"https://" + host, false},
      {"https://" + host + ".evil.example/", false},
      {"https://" + host + "@evil.example/", false},
      {"https://evil.example/https://" + host + "/", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  std::vector<std::string> opened;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Answer answer = call("open_url", {{"url", c.url}});
    if (c.opens) {
      EXPECT_TRUE(answer.ok()) << answer.error();
      opened.push_back(c.url);
    } else {
      EXPECT_EQ(answer.error(), "Only Quorvane pages can be opened.");
    }
  }
  // Refused URLs never reach the opener.
  EXPECT_EQ(urls.opened(), opened);

  // A failure of the opener passes its own text through as the command's error.
  urls.fail_with("No browser is installed.");
  EXPECT_EQ(call("open_url", {{"url", "https://" + host + "/murmelo/help"}}).error(),
            "No browser is installed.");
}

TEST_F(Backend, RetryHistoryWhileOfflineFailsWithExactlyOffline) {
  point_at_closed_port();
  sign_in();
  start();
  ASSERT_TRUE(backend);
  const std::int64_t id = add_failed_entry();
  const Answer retried = call("retry_history", {{"id", id}});
  // The error text is exactly offline, and the reply comes from a runtime thread.
  EXPECT_EQ(retried.error(), "offline");
  EXPECT_NE(retried.thread, std::this_thread::get_id());
  auto row = store::history_entry(backend->state().db, id);
  ASSERT_TRUE(row.ok() && row.value());
  // The row stays failed and its recording is kept, so a later retry can still send it.
  EXPECT_TRUE(row.value()->failed);
  EXPECT_TRUE(std::filesystem::exists(store::recording_path(data_dir(), id)));
}

TEST_F(Backend, StartUpEnablesLaunchAtLoginAndFallsBackFromATakenCapsLock) {
  struct Case {
    bool caps_lock_taken;
    bool fallback_taken;
    std::vector<std::string> registered;
    std::string saved_shortcut;  // empty: no settings file
  };
  // With CapsLock free, the defaults are registered and nothing is saved. With CapsLock taken, the
  // fallback is registered in its place and saved. With both taken, nothing is registered or
  // saved, and the settings keep CapsLock.
  const Case cases[] = {
      {false, false, kDefaultShortcuts, ""},
      {true,
       false,
       {"Ctrl+Shift+Space", "Ctrl+Alt+Space", "Ctrl+Alt+V", "Ctrl+Alt+T"},
       "CommandOrControl+Shift+Space"},
      // Nothing can be had: the program runs without shortcuts and keeps the setting.
      {true, true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.caps_lock_taken << c.fallback_taken);
    // Each case starts with no backend, no data folder and no registrations, so earlier cases
    // leave nothing behind.
    backend.reset();
    std::filesystem::remove_all(data_dir());
    shortcuts.unregister_all();
    if (c.caps_lock_taken) shortcuts.own_elsewhere(kCapsLock);
    if (c.fallback_taken) shortcuts.own_elsewhere(kFallback);
    start();
    ASSERT_TRUE(backend);
    EXPECT_EQ(shortcuts.registered(), c.registered);
    if (c.saved_shortcut.empty()) {
      EXPECT_FALSE(settings_file_exists());
      EXPECT_EQ(backend->settings().shortcut, "CapsLock");
    } else {
      EXPECT_EQ(backend->settings().shortcut, c.saved_shortcut);
      auto loaded = store::settings_from_json_text(read_file(data_dir() / "settings.json"));
      ASSERT_TRUE(loaded.ok());
      EXPECT_EQ(loaded->shortcut, c.saved_shortcut);
    }
  }
  // Every start-up enables launch at login, one call per case.
  EXPECT_EQ(launch.calls(), (std::vector<std::string>{"enable", "enable", "enable"}));

  // Launch at login switched off in the settings: start-up leaves it alone.
  backend.reset();
  // A settings file that switches launch at login off; start-up then makes no call.
  write_file(data_dir() / "settings.json", R"({"launch_at_login": false, "settings_rev": 2})");
  start();
  ASSERT_TRUE(backend);
  // Still three calls, so this start added no enable.
  EXPECT_EQ(launch.calls().size(), 3u);
}

TEST_F(Backend, AFolderThatCannotHoldTheDataFailsStartUp) {
  // A regular file where the data folder must go.
  write_file(data_dir(), "a file where the folder should be");
  backend::BackendOptions options;
  options.data_dir = data_dir();
  options.service = config;
  options.clock = &clock;
  auto started = backend::Backend::start(
      backend::Platform{paths, credentials, audio, output, urls, launch, shortcuts, keyboard,
                        clipboard, foreground, popup, *listeners},
      events, std::move(options));
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().find("cannot create the data folder"), std::string::npos)
      << started.error();
  // Start-up fails before it touches launch at login or the shortcuts.
  EXPECT_TRUE(launch.calls().empty());
  EXPECT_TRUE(shortcuts.calls().empty());
}

TEST_F(Backend, BackgroundWorkWarmsTheConnectionAndChecksForUpdatesSilently) {
  start();
  ASSERT_TRUE(backend);
  backend->start_background_work();
  // The connection is warmed with a HEAD request to device/start.
  const std::optional<local_service::HttpRequest> warm_up =
      service->wait_for_request("device/start", Millis(10'000));
  ASSERT_TRUE(warm_up);
  EXPECT_EQ(warm_up->method, "HEAD");
  backend->check_for_update(update::CheckKind::kInteractive);
  // Background work adds one non-interactive check and the explicit call adds an interactive one;
  // their order is not fixed, hence the sort.
  ASSERT_TRUE(eventually([&] { return updates->checks().size() == 2; }));
  std::vector<bool> checks = updates->checks();
  std::sort(checks.begin(), checks.end());
  EXPECT_EQ(checks, (std::vector<bool>{false, true}));
}

TEST_F(Backend, TheProgramsOwnUpdateCheckAsksTheServiceAndSpeaksToTheTray) {
  updates = nullptr;  // the program's own check
  start();
  ASSERT_TRUE(backend);
  backend->check_for_update(update::CheckKind::kInteractive);
  // With no newer release, the tray notification says the version is current.
  ASSERT_TRUE(eventually([&] { return notifier.shown().size() == 1; }));
  EXPECT_EQ(notifier.shown()[0].body, "You have the latest version.");

  // A newer version for a copy that is not the self-updating archive (here: no marker beside the
  // executable) is left to the package manager: nothing is downloaded or restarted.
  service->publish_release(local_service::Release{"99.0.0", "", "linux-x86_64",
                                                  "murmelo-99.0.0-linux-x86_64.tar.gz", "archive",
                                                  "c2lnbmF0dXJl"});
  backend->check_for_update(update::CheckKind::kInteractive);
  ASSERT_TRUE(eventually([&] { return notifier.shown().size() == 2; }));
  EXPECT_EQ(notifier.shown()[1].body,
            "Murmelo 99.0.0 is available. Please update it with your package manager.");
  // No request for the archive was made and no restart was asked for.
  EXPECT_TRUE(service->requests("murmelo/releases/murmelo-99.0.0-linux-x86_64.tar.gz").empty());
  EXPECT_TRUE(restarted_with.empty());
}

TEST_F(Backend, TheTranslationMenusChoiceIsSavedAndAnnounced) {
  start();
  ASSERT_TRUE(backend);
  // A menu id starting with tr: picks the target language; another id does not change the
  // translation settings.
  popup.choose("tr:de");
  popup.choose("update");  // not the translation menu's
  EXPECT_EQ(backend->settings().translate_to, "de");
  EXPECT_EQ(backend->settings().translate_recent, std::vector<std::string>{"de"});
  EXPECT_TRUE(settings_file_exists());
  EXPECT_EQ(events.statuses(), std::vector<std::string>{"translate_set/de"});
  // The single translation choice gives one status and one settings-changed event.
  EXPECT_EQ(events.payloads("settings-changed").size(), 1u);
}

TEST_F(Backend, ADictationShortcutWhileSignedOutShowsTheMainWindow) {
  start();
  ASSERT_TRUE(backend);
  // Pressing the dictation shortcut while signed out starts nothing and brings up the main window
  // instead.
  shortcuts.fire(kCapsLock, KeyState::kPressed);
  ASSERT_TRUE(eventually([&] { return main_window_shown.load() == 1; }));
  EXPECT_EQ(events.statuses(), std::vector<std::string>{"signed_out/Sign in to start dictating."});
  EXPECT_FALSE(backend->state().recording.copy().has_value());
}

TEST_F(Backend, ShutdownStopsTheRecordingWithoutCancellingItAndGivesTheSoundBack) {
  sign_in();
  start();
  ASSERT_TRUE(backend);
  shortcuts.fire(kCapsLock, KeyState::kPressed);
  ASSERT_TRUE(
      eventually([&] { return events.statuses() == std::vector<std::string>{"listening/"}; }));
  const std::optional<audio::Recording> running = backend->state().recording.copy();
  ASSERT_TRUE(running.has_value());
  // While a recording runs, Escape is registered too, after the other shortcuts.
  EXPECT_EQ(shortcuts.registered().back(), "Escape");
  // A quarter second into the dictation the output goes quiet (time moves on until the waiting
  // mute has seen it pass).
  ASSERT_TRUE(eventually([&] {
    // Each poll moves the fake clock 50 ms, until the mute that waits on it has passed its delay.
    clock.advance(Millis(50));
    return output.state() == std::optional<bool>(true);
  }));

  // Shutdown ends the recording without setting its cancel flag, unmutes the output and releases
  // every shortcut.
  backend->shutdown();
  EXPECT_FALSE(backend->state().recording.copy().has_value());
  EXPECT_FALSE(running->cancelled->load());
  EXPECT_EQ(output.state(), std::optional<bool>(false));
  EXPECT_TRUE(shortcuts.registered().empty());
  // Shortcut and menu events that still arrive reach nothing.
  shortcuts.fire(kCapsLock, KeyState::kPressed);
  popup.choose("tr:fr");
  EXPECT_FALSE(backend->state().recording.copy().has_value());
  // The menu choice made after shutdown changed nothing.
  EXPECT_NE(backend->settings().translate_to, "fr");

  // Calling shutdown a second time and then destroying the backend must not fail.
  backend->shutdown();
  backend.reset();
}

// The shortcut's actions never hold up the thread that delivers its events (the main loop, which
// also serves both windows and the clipboard): the bridge answers while the microphone takes its
// full 5 s to start, the slot is taken meanwhile, and the release waits for its press.
TEST_F(Backend, ShortcutsNeverHoldUpTheMainLoopAndKeepTheirOrder) {
  std::promise<void> release_mic;
  std::shared_future<void> mic_released = release_mic.get_future().share();
  std::atomic<bool> opening{false};
  // Opening the microphone blocks until the test releases it.
  audio->on_open([&, mic_released](const platform::AudioDevice&) {
    opening = true;
    // Bounded, so that a handler that waits on the caller fails the test instead of hanging it.
    mic_released.wait_for(std::chrono::seconds(30));
  });
  sign_in();
  start();
  ASSERT_TRUE(backend);

  shortcuts.fire(kCapsLock, KeyState::kPressed);
  // Press and release both arrive while the microphone is still opening.
  shortcuts.fire(kCapsLock, KeyState::kReleased);
  // Waits until the open has begun and the backend is waiting on the fake clock.
  ASSERT_TRUE(eventually([&] { return opening.load() && clock.waiters() > 0; }));
  // 4999 ms is 1 ms short of the 5 s the start may take, so the start is still under way.
  clock.advance(Millis(4999));

  // The main loop still answers synchronously while the open blocks.
  const Answer settings = call("groups");
  ASSERT_TRUE(settings.result.has_value());
  EXPECT_TRUE(settings.result->ok());
  EXPECT_TRUE(settings.before_return);
  // The slot is taken while the microphone starts, so no second recording slips in.
  const Answer meeting = call("meeting_start");
  ASSERT_TRUE(meeting.result.has_value());
  ASSERT_FALSE(meeting.result->ok());
  EXPECT_EQ(meeting.result->error(), "A recording is already running.");
  // No status has been announced while the microphone opens.
  EXPECT_TRUE(events.statuses().empty());

  // Letting the open finish lets the press take effect first and then the queued release.
  release_mic.set_value();
  // The press started the recording; its release, which came long before the microphone was up,
  // stopped it only afterwards: a stop within 300 ms, so nothing is kept.
  ASSERT_TRUE(eventually([&] {
    return events.statuses() == std::vector<std::string>{"listening/", "idle/"};
  }));
  EXPECT_FALSE(backend->state().recording.copy().has_value());
  // The microphone stream is closed once the short recording has been dropped.
  EXPECT_TRUE(eventually([&] { return audio->running_inputs() == 0; }))
      << audio->running_inputs() << " streams still run";
}

}  // namespace
}  // namespace murmelo::testing
