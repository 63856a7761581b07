/*
 * Tests parsing accelerator strings into key combos, and tests the dictation Shortcuts handler,
 * which turns key events from a fake global-shortcut facility into calls on a recording
 * controller. RecordedControl stands in for that controller. It logs each call as text into a
 * vector that the fake keyboard also writes to, so one log shows the order of starts, stops, menu
 * openings and CapsLock clicks. The ShortcutHandling fixture's make() must run before each case,
 * since it sets the settings and builds a fresh handler. Tests then step a FakeClock to space
 * events in time and compare the log or the facility's registrations.
 */
#include "dictation/shortcuts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/accelerator.h"
#include "fakes/fake_global_shortcuts.h"
#include "fakes/fake_keyboard.h"
#include "support/fake_clock.h"

namespace murmelo::testing {
namespace {

using platform::KeyState;

// A parse failure is recorded as a test failure and yields an empty combo, so the test goes on
// instead of calling value() on a failed result.
platform::KeyCombo combo(const std::string& accelerator) {
  auto parsed = dictation::parse_accelerator(accelerator);
  EXPECT_TRUE(parsed.ok()) << accelerator;
  return parsed.ok() ? parsed.value() : platform::KeyCombo{};
}

// The words returned here are the ones the expected logs spell out, such as "start translate". The
// final "?" is reached only for a value outside the four listed kinds.
const char* mode_name(RecordingKind mode) {
  switch (mode) {
    case RecordingKind::kDictation:
      return "dictation";
    case RecordingKind::kTranslate:
      return "translate";
    case RecordingKind::kTransform:
      return "transform";
    case RecordingKind::kMeeting:
      return "meeting";
  }
  return "?";
}

// The accepted cases show that CommandOrControl maps to Control, that modifier names and letters
// ignore case and spaces, and that "," becomes "Comma". The rejected ones are modifiers with no
// key, an unknown modifier, F25 (while F12 is accepted), an empty part between two plus signs, and
// an empty string.
TEST(Accelerator, ParsesTheProgramsStringsAndRejectsNonsense) {
  struct Case {
    const char* text;
    std::uint8_t modifiers;
    const char* key;  // nullptr: invalid
  };
  const Case cases[] = {
      {"CapsLock", 0, "CapsLock"},
      {"Escape", 0, "Escape"},
      {"CommandOrControl+Shift+Space", platform::kControl | platform::kShift, "Space"},
      {"CommandOrControl+Alt+T", platform::kControl | platform::kAlt, "T"},
      {"ctrl + alt + t", platform::kControl | platform::kAlt, "T"},
      {"Super+F12", platform::kSuper, "F12"},
      {"Alt+Up", platform::kAlt, "Up"},
      {"Shift+,", platform::kShift, "Comma"},
      {"Control+7", platform::kControl, "7"},
      {"Ctrl+Alt", 0, nullptr},
      {"Hyper+A", 0, nullptr},
      {"Ctrl+F25", 0, nullptr},
      {"Ctrl++A", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    auto parsed = dictation::parse_accelerator(c.text);
    if (c.key == nullptr) {
      ASSERT_FALSE(parsed.ok()) << c.text;
      // A rejection must carry a message, not only a failed status.
      EXPECT_FALSE(parsed.error().empty());
      continue;
    }
    // The error is streamed on failure so the report shows why that string was refused.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
  }
  // Modifier order, the CommandOrControl alias and letter case do not make two shortcuts differ,
  // but a different modifier does.
  EXPECT_TRUE(dictation::same_shortcut("CommandOrControl+Alt+T", "Alt+Ctrl+t"));
  EXPECT_FALSE(dictation::same_shortcut("Ctrl+Alt+T", "Ctrl+Shift+T"));
}

// A model controller that records what it is asked.
class RecordedControl : public dictation::RecordingControl {
 public:
  explicit RecordedControl(FakeClock& clock, std::vector<std::string>& log)
      : clock_(clock), log_(log) {}

  // The elapsed time comes from the fake clock since started, so a case can make a recording look
  // as old as it needs by setting started back.
  std::optional<dictation::RunningRecording> running() override {
    if (!mode) return std::nullopt;
    return dictation::RunningRecording{*mode, clock_.monotonic_ms() - started};
  }
  Status start_recording(RecordingKind start) override {
    log_.push_back(std::string("start ") + mode_name(start));
    mode = start;
    started = clock_.monotonic_ms();
    return {};
  }
  // The recording is cleared only when no filter is given or the filter matches the running kind.
  // A stop aimed at another kind leaves it running, though it is still logged.
  void stop_recording(std::optional<RecordingKind> filter, audio::StopMode how) override {
    log_.push_back(std::string("stop ") + (filter ? mode_name(*filter) : "any") +
                   (how == audio::StopMode::kCancel ? " cancel" : ""));
    if (mode && (!filter || *filter == *mode)) mode.reset();
  }
  void paste_last() override { log_.push_back("paste last"); }
  void open_translate_menu() override { log_.push_back("menu"); }

  // Left public so a test can preset a running recording and its start time directly.
  std::optional<RecordingKind> mode;  // the running recording's
  std::int64_t started = 0;

 private:
  FakeClock& clock_;
  std::vector<std::string>& log_;
};

// The shortcut handler against the model controller.
class ShortcutHandling : public ::testing::Test {
 protected:
  // Settings are set before the handler is built, and keyboard calls are logged with a "key "
  // prefix. Calling this again replaces the previous handler.
  void make(const store::Settings& initial) {
    settings.set(initial);
    keyboard.on_call([this](const std::string& call) { log.push_back("key " + call); });
    shortcuts =
        std::make_unique<dictation::Shortcuts>(facility, keyboard, settings, control, clock);
  }

  FakeClock clock;
  FakeGlobalShortcuts facility;
  FakeKeyboard keyboard;
  Guarded<store::Settings> settings;
  std::vector<std::string> log;
  // Declared after clock and log, so both are already constructed when this binds references to
  // them.
  RecordedControl control{clock, log};
  // Declared last, so it is destroyed first, before the fakes it was given.
  std::unique_ptr<dictation::Shortcuts> shortcuts;
};

// after_ms is the gap since the previous step, so times add up: steps of 0, 50 and 250 fall at 0,
// 50 and 300 ms.
struct Step {
  const char* key;
  KeyState state;
  int after_ms = 0;      // clock advance before the event
  bool caps_on = false;  // the CapsLock toggle as the event arrives (CapsLock only)
};

// hold picks hold-to-talk over toggle, and expected is the whole log the steps must produce.
struct HandlerCase {
  const char* name;
  bool hold;
  const char* translate_shortcut;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

constexpr auto P = KeyState::kPressed;
constexpr auto R = KeyState::kReleased;

// In the echo case, CapsLock is found on at the release at 1000 ms, so the handler clicks it off.
// The press at 1010 and release at 1020 are that click's echo and are ignored, and the press at
// 1120 is handled. When no echo comes, the press at 1100 and release at 1200 are eaten, and the
// press at 1250 starts dictation again.
TEST_F(ShortcutHandling, EventsBecomeControllerCalls) {
  const std::vector<HandlerCase> cases = {
      {"hold: press and release",
       true,
       "CommandOrControl+Alt+T",
       {{"CapsLock", P}, {"CapsLock", R, 3000}},
       {"start dictation", "stop dictation"}},
      {"hold: repeated presses while held do nothing",
       true,
       "CommandOrControl+Alt+T",
       {{"CapsLock", P}, {"CapsLock", P, 100}, {"CapsLock", P, 100}, {"CapsLock", R, 2000}},
       {"start dictation", "stop dictation"}},
      {"hold: translate tap is a stop the controller turns into the menu",
       true,
       "CommandOrControl+Alt+T",
       {{"Ctrl+Alt+T", P}, {"Ctrl+Alt+T", R, 100}},
       {"start translate", "stop translate"}},
      {"hold: another shortcut while dictating is ignored",
       true,
       "CommandOrControl+Alt+T",
       {{"CapsLock", P},
        {"Ctrl+Alt+Space", P, 500},
        {"Ctrl+Alt+Space", R, 100},
        {"CapsLock", R, 100}},
       {"start dictation", "stop dictation"}},
      {"toggle: second press after 2 s stops",
       false,
       "CommandOrControl+Alt+T",
       {{"Ctrl+Alt+Space", P}, {"Ctrl+Alt+Space", R, 100}, {"Ctrl+Alt+Space", P, 1900}},
       {"start transform", "stop transform"}},
      {"toggle: second press within 500 ms cancels",
       false,
       "CommandOrControl+Alt+T",
       {{"CapsLock", P}, {"CapsLock", R, 50}, {"CapsLock", P, 250}},
       {"start dictation", "stop any cancel"}},
      {"toggle: translate double press cancels and opens the menu",
       false,
       "CommandOrControl+Alt+T",
       {{"Ctrl+Alt+T", P}, {"Ctrl+Alt+T", R, 100}, {"Ctrl+Alt+T", P, 200}},
       {"start translate", "stop any cancel", "menu"}},
      {"Escape cancels; its release is ignored",
       true,
       "CommandOrControl+Alt+T",
       {{"CapsLock", P}, {"Escape", P, 1000}, {"Escape", R, 50}, {"CapsLock", R, 50}},
       {"start dictation", "stop any cancel"}},
      {"paste-last once its key is let go",
       true,
       "CommandOrControl+Alt+T",
       {{"Ctrl+Alt+V", P}, {"Ctrl+Alt+V", R, 50}},
       {"paste last"}},
      {"paste-last: a held key's repeated presses paste nothing",
       true,
       "CommandOrControl+Alt+T",
       {{"Ctrl+Alt+V", P}, {"Ctrl+Alt+V", P, 50}, {"Ctrl+Alt+V", P, 50}},
       {}},
      {"translate shortcut equal to the dictation shortcut records translations",
       true,
       "CapsLock",
       {{"CapsLock", P}, {"CapsLock", R, 1000}},
       {"start translate", "stop translate"}},
      {"CapsLock found on at a release is switched off; only its click's echo is ignored",
       true,
       "CommandOrControl+Alt+T",
       {{"CapsLock", P, 0, true},
        {"CapsLock", R, 1000, true},
        {"CapsLock", P, 10},
        {"CapsLock", R, 10},
        {"CapsLock", P, 100},  // the next sentence, 120 ms after the correction: handled
        {"CapsLock", R, 1000}},
       {"start dictation", "stop dictation", "key click CapsLock", "start dictation",
        "stop dictation"}},
      {"a click whose echo never arrives eats two events at most, for 400 ms at most",
       true,
       "CommandOrControl+Alt+T",
       {{"CapsLock", P, 0, true},
        {"CapsLock", R, 1000, true},
        {"CapsLock", P, 100},  // taken for the echo
        {"CapsLock", R, 100},
        {"CapsLock", P, 50},  // handled
        {"CapsLock", R, 1000}},
       {"start dictation", "stop dictation", "key click CapsLock", "start dictation",
        "stop dictation"}},
  };
  // One fixture serves every case, so the controller's running mode and the log left by the
  // previous case are cleared after make().
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(c.name);
    store::Settings initial;
    initial.hold_to_talk = c.hold;
    initial.translate_shortcut = c.translate_shortcut;
    make(initial);
    control.mode.reset();
    log.clear();
    for (const Step& step : c.steps) {
      // The clock moves before the event, so a step's after_ms is the spacing the handler sees.
      clock.advance(Millis(step.after_ms));
      // Only CapsLock events set the toggle. Other keys leave it as the last CapsLock step left
      // it.
      if (std::string(step.key) == "CapsLock") keyboard.set_caps_lock(step.caps_on);
      facility.fire(combo(step.key), step.state);
    }
    EXPECT_EQ(log, c.expected);
    // Every case must end with CapsLock off, including those where it was found on.
    EXPECT_FALSE(keyboard.caps_lock_on());
  }
}

// `murmeloctl dictate` acts as the dictation shortcut would in the style each word names, and
// cancel as Escape, which is never there for a meeting.
TEST_F(ShortcutHandling, DictateCommandsActAsTheDictationShortcut) {
  using dictation::DictateCommand;
  struct Case {
    const char* name;
    std::optional<RecordingKind> running;
    std::int64_t elapsed_ms;
    DictateCommand command;
    std::vector<std::string> expected;
  };
  const auto kDictation = RecordingKind::kDictation;
  const auto kMeeting = RecordingKind::kMeeting;
  const std::vector<Case> cases = {
      {"toggle starts", std::nullopt, 0, DictateCommand::kToggle, {"start dictation"}},
      {"toggle stops", kDictation, 2000, DictateCommand::kToggle, {"stop dictation"}},
      {"toggle soon after the start cancels",
       kDictation,
       200,
       DictateCommand::kToggle,
       {"stop any cancel"}},
      {"toggle leaves a meeting alone", kMeeting, 2000, DictateCommand::kToggle, {}},
      {"start starts", std::nullopt, 0, DictateCommand::kStart, {"start dictation"}},
      {"start while recording does nothing", kDictation, 2000, DictateCommand::kStart, {}},
      {"stop stops", kDictation, 2000, DictateCommand::kStop, {"stop dictation"}},
      {"stop with nothing running does nothing", std::nullopt, 0, DictateCommand::kStop, {}},
      {"cancel cancels", kDictation, 2000, DictateCommand::kCancel, {"stop any cancel"}},
      {"cancel leaves a meeting alone", kMeeting, 2000, DictateCommand::kCancel, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The style in the settings does not matter: each word names its own.
    store::Settings initial;
    // Toggle runs under hold-to-talk and the other commands under toggle style, so a handler that
    // followed the settings' style would fail these cases.
    initial.hold_to_talk = c.command == DictateCommand::kToggle;
    make(initial);
    control.mode = c.running;
    // Setting started back by elapsed_ms makes running() report that age: 200 ms counts as soon
    // and cancels, 2000 ms stops.
    control.started = clock.monotonic_ms() - c.elapsed_ms;
    log.clear();
    shortcuts->dictate(c.command);
    EXPECT_EQ(log, c.expected);
  }
  EXPECT_EQ(dictation::parse_dictate_command("toggle"), DictateCommand::kToggle);
  EXPECT_EQ(dictation::parse_dictate_command("cancel"), DictateCommand::kCancel);
  // Command words match only in lower case.
  EXPECT_EQ(dictation::parse_dictate_command("Toggle"), std::nullopt);
}

TEST_F(ShortcutHandling, RegistrationOrderSkipsAndErrors) {
  make({});
  store::Settings defaults;
  ASSERT_TRUE(shortcuts->register_shortcuts(defaults).ok());
  // The facility is cleared first, then dictation, transform, paste-last and translate are
  // registered in that order.
  EXPECT_EQ(facility.calls(), (std::vector<std::string>{
                                  "unregister all", "register CapsLock", "register Ctrl+Alt+Space",
                                  "register Ctrl+Alt+V", "register Ctrl+Alt+T"}));

  // Empty and repeated (however spelled) shortcuts are not registered twice.
  store::Settings repeated = defaults;
  // Dictation and translate are the same shortcut spelled two ways, and paste-last is blank. Only
  // Ctrl+Alt+T and Ctrl+Alt+Space end up registered.
  repeated.shortcut = "Ctrl+Alt+T";
  repeated.translate_shortcut = "CommandOrControl+Alt+t";
  repeated.paste_last_shortcut = "  ";
  ASSERT_TRUE(shortcuts->register_shortcuts(repeated).ok());
  EXPECT_EQ(facility.registered(), (std::vector<std::string>{"Ctrl+Alt+T", "Ctrl+Alt+Space"}));

  // Another program owns the paste-last key: the ones before stay, translate is not registered.
  facility.own_elsewhere(combo("Ctrl+Alt+V"));
  // Registration stops at the first refused shortcut. Those before it stay registered, and
  // translate, which comes after paste-last, is never tried.
  Status failed = shortcuts->register_shortcuts(defaults);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "This shortcut cannot be used: Ctrl+Alt+V is already grabbed by another program");
  EXPECT_EQ(facility.registered(), (std::vector<std::string>{"CapsLock", "Ctrl+Alt+Space"}));
}

TEST_F(ShortcutHandling, SavingABadShortcutKeepsTheOldOnes) {
  make({});
  store::Settings current;
  ASSERT_TRUE(shortcuts->register_shortcuts(current).ok());
  store::Settings next = current;
  next.transform_shortcut = "Ctrl+Banana";
  // The new transform shortcut does not parse, so the save fails and the four earlier
  // registrations remain.
  Status saved = shortcuts->reregister_for_save(current, next);
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("This shortcut cannot be used: ")) << saved.error();
  EXPECT_EQ(facility.registered(),
            (std::vector<std::string>{"CapsLock", "Ctrl+Alt+Space", "Ctrl+Alt+V", "Ctrl+Alt+T"}));
  // Settings whose shortcuts did not change do not touch the registrations.
  const auto before = facility.calls().size();
  // Identical shortcuts on both sides make no facility calls at all.
  EXPECT_TRUE(shortcuts->reregister_for_save(current, current).ok());
  EXPECT_EQ(facility.calls().size(), before);
}

TEST_F(ShortcutHandling, StartUpFallsBackFromAnOwnedCapsLock) {
  make({});
  facility.own_elsewhere(combo("CapsLock"));
  // An owned CapsLock makes startup switch dictation to CommandOrControl+Shift+Space and return
  // settings to save.
  std::optional<store::Settings> to_save = shortcuts->register_at_startup(store::Settings{});
  ASSERT_TRUE(to_save.has_value());
  EXPECT_EQ(to_save->shortcut, "CommandOrControl+Shift+Space");
  EXPECT_TRUE(facility.is_registered(combo("Ctrl+Shift+Space")));

  // Any other failure is left as it is, with nothing to save: CapsLock itself works here, so it
  // stays the dictation shortcut although the paste-last key is taken.
  FakeGlobalShortcuts others_taken;
  // A separate facility, so the CapsLock owned in the first facility does not affect this handler.
  dictation::Shortcuts second(others_taken, keyboard, settings, control, clock);
  others_taken.own_elsewhere(combo("Ctrl+Alt+V"));
  // With CapsLock free there is no fallback and nothing to save. Registration still stops at the
  // taken paste-last key.
  EXPECT_FALSE(second.register_at_startup(store::Settings{}).has_value());
  EXPECT_EQ(others_taken.registered(), (std::vector<std::string>{"CapsLock", "Ctrl+Alt+Space"}));

  // Only "CapsLock" falls back.
  store::Settings other;
  other.shortcut = "Ctrl+Alt+V";
  facility.own_elsewhere(combo("Ctrl+Alt+V"));
  // A taken dictation shortcut other than CapsLock gets no fallback.
  EXPECT_FALSE(shortcuts->register_at_startup(other).has_value());
}

}  // namespace
}  // namespace murmelo::testing
