#include "dictation/shortcuts.h"

#include <utility>

#include "base/moments.h"
#include "base/text.h"
#include "dictation/accelerator.h"

namespace murmelo::dictation {
namespace {

Error unusable(const std::string& why) {
  return fail("This shortcut cannot be used: " + why);
}

Status grab(platform::GlobalShortcuts& facility, const std::string& accelerator) {
  auto combo = parse_accelerator(accelerator);
  if (!combo.ok()) return unusable(combo.error());
  Status registered = facility.register_combo(combo.value());
  if (!registered.ok()) return unusable(registered.error());
  return {};
}

bool shortcuts_differ(const store::Settings& a, const store::Settings& b) {
  return a.shortcut != b.shortcut || a.transform_shortcut != b.transform_shortcut ||
         a.paste_last_shortcut != b.paste_last_shortcut ||
         a.translate_shortcut != b.translate_shortcut;
}

}  // namespace

std::optional<RunningRecording> running_recording(audio::RecordingSlot& slot, const Clock& clock) {
  return slot.with([&](const std::optional<audio::Recording>& recording) {
    std::optional<RunningRecording> out;
    if (recording)
      out = RunningRecording{recording->mode, clock.monotonic_ms() - recording->started_ms};
    return out;
  });
}

Shortcuts::Shortcuts(platform::GlobalShortcuts& facility, platform::Keyboard& keyboard,
                     Guarded<store::Settings>& settings, RecordingControl& control, Clock& clock,
                     InOrder in_order)
    : facility_(facility),
      keyboard_(keyboard),
      settings_(settings),
      control_(control),
      clock_(clock),
      in_order_(in_order ? std::move(in_order) : [](std::function<void()> job) { job(); }) {
  facility_.set_handler([this](const platform::KeyCombo& combo, platform::KeyState state) {
    in_order_([this, combo, state] { handle(combo, state); });
  });
}

Status Shortcuts::register_shortcuts(const store::Settings& settings) {
  facility_.unregister_all();
  MURMELO_TRY(grab(facility_, settings.shortcut));
  for (const std::string* other : {&settings.transform_shortcut, &settings.paste_last_shortcut,
                                   &settings.translate_shortcut}) {
    if (text::trim(*other).empty() || same_shortcut(*other, settings.shortcut)) continue;
    MURMELO_TRY(grab(facility_, *other));
  }
  return {};
}

void Shortcuts::pause() {
  facility_.unregister_all();
}

std::optional<store::Settings> Shortcuts::register_at_startup(const store::Settings& settings) {
  if (register_shortcuts(settings).ok() || settings.shortcut != kCapsLock) return std::nullopt;
  // Only CapsLock itself being taken is a reason to move the dictation shortcut; when a later one
  // failed, CapsLock works and stays.
  if (auto caps = parse_accelerator(kCapsLock); caps.ok() && facility_.is_registered(*caps)) {
    return std::nullopt;
  }
  store::Settings fallback = settings;
  fallback.shortcut = kCapsLockFallback;
  if (!register_shortcuts(fallback).ok()) {
    // The settings keep "CapsLock", so the registrations follow them and not the half-done
    // fallback.
    (void)register_shortcuts(settings);
    return std::nullopt;
  }
  return fallback;
}

Status Shortcuts::reregister_for_save(const store::Settings& current, const store::Settings& next) {
  if (!shortcuts_differ(current, next)) return {};
  Status registered = register_shortcuts(next);
  if (registered.ok()) return {};
  (void)register_shortcuts(current);
  return registered;
}

void Shortcuts::register_escape() {
  if (auto combo = parse_accelerator(kEscape); combo.ok()) (void)facility_.register_combo(*combo);
}

void Shortcuts::unregister_escape() {
  if (auto combo = parse_accelerator(kEscape); combo.ok()) (void)facility_.unregister_combo(*combo);
}

bool Shortcuts::is(const platform::KeyCombo& combo, const std::string& accelerator) const {
  if (text::trim(accelerator).empty()) return false;
  auto parsed = parse_accelerator(accelerator);
  return parsed.ok() && parsed.value() == combo;
}

// Only the click's own press and release are dropped, not every CapsLock event for a while: people
// dictate sentence after sentence, and the next press can come a tenth of a second after the last
// release. The time bound keeps a click whose events never arrive from eating real ones for long.
bool Shortcuts::caps_lock_echo() {
  const std::int64_t now = clock_.monotonic_ms();
  std::lock_guard lock(caps_mutex_);
  if (caps_ignore_until_ && now < *caps_ignore_until_ && caps_click_events_left_ > 0) {
    --caps_click_events_left_;
    return true;
  }
  return false;
}

void Shortcuts::switch_caps_lock_off() {
  if (!keyboard_.caps_lock_on()) return;
  {
    std::lock_guard lock(caps_mutex_);
    caps_ignore_until_ = clock_.monotonic_ms() + kCapsLockGuardMs;
    caps_click_events_left_ = 2;
  }
  (void)keyboard_.click_caps_lock();
}

void Shortcuts::handle(const platform::KeyCombo& combo, platform::KeyState state) {
  if (state == platform::KeyState::kReleased) report_moment("shortcut released");
  const bool caps_lock = is(combo, kCapsLock);
  if (caps_lock && caps_lock_echo()) return;
  act_on(combo, state);
  // The light is put right after the key has done its work: the recording stops without waiting
  // for the click, whose own events come later through the same queue and find the guard set.
  if (caps_lock && state == platform::KeyState::kReleased) switch_caps_lock_off();
}

void Shortcuts::act_on(const platform::KeyCombo& combo, platform::KeyState state) {
  const store::Settings settings = settings_.copy();
  const bool pressed = state == platform::KeyState::kPressed;

  if (is(combo, kEscape)) {
    if (pressed) control_.stop_recording(std::nullopt, audio::StopMode::kCancel);
    return;
  }
  if (is(combo, settings.paste_last_shortcut)) {
    // On the release: while the shortcut is held the system may hand every key to us (an X11
    // grab lasts until the key goes up), so a paste sent then would never reach the application.
    if (!pressed) control_.paste_last();
    return;
  }
  RecordingKind mode = RecordingKind::kDictation;
  if (is(combo, settings.transform_shortcut)) {
    mode = RecordingKind::kTransform;
  } else if (is(combo, settings.translate_shortcut)) {
    mode = RecordingKind::kTranslate;
  }

  recording_key(mode, pressed ? KeyMotion::kPressed : KeyMotion::kReleased,
                settings.hold_to_talk ? KeyStyle::kHoldToTalk : KeyStyle::kToggle);
}

void Shortcuts::recording_key(RecordingKind mode, KeyMotion motion, KeyStyle style) {
  const bool pressed = motion == KeyMotion::kPressed;
  const bool hold_to_talk = style == KeyStyle::kHoldToTalk;
  const std::optional<RunningRecording> running = control_.running();
  if (!running) {
    // A refused start has told the user already.
    if (pressed) (void)control_.start_recording(mode);
    return;
  }
  if (running->mode != mode) return;
  if (pressed) {
    // Holding the key may repeat its press; only the release stops a held recording.
    if (hold_to_talk) return;
    if (running->elapsed_ms < kDoublePressMs) {
      control_.stop_recording(std::nullopt, audio::StopMode::kCancel);
      if (mode == RecordingKind::kTranslate) control_.open_translate_menu();
    } else {
      control_.stop_recording(mode, audio::StopMode::kFinish);
    }
    return;
  }
  if (hold_to_talk) control_.stop_recording(mode, audio::StopMode::kFinish);
}

void Shortcuts::dictate(DictateCommand command) {
  // A desktop's key binding lets go of the shortcut by asking to stop.
  if (command == DictateCommand::kStop) report_moment("shortcut released");
  in_order_([this, command] { run_dictate(command); });
}

void Shortcuts::run_dictate(DictateCommand command) {
  constexpr auto kDictation = RecordingKind::kDictation;
  switch (command) {
    case DictateCommand::kToggle:
      recording_key(kDictation, KeyMotion::kPressed, KeyStyle::kToggle);
      return;
    case DictateCommand::kStart:
      recording_key(kDictation, KeyMotion::kPressed, KeyStyle::kHoldToTalk);
      return;
    case DictateCommand::kStop:
      recording_key(kDictation, KeyMotion::kReleased, KeyStyle::kHoldToTalk);
      return;
    case DictateCommand::kCancel: {
      // Escape is there only while a recording other than a meeting runs.
      const std::optional<RunningRecording> running = control_.running();
      if (running && running->mode != RecordingKind::kMeeting) {
        control_.stop_recording(std::nullopt, audio::StopMode::kCancel);
      }
      return;
    }
  }
}

}  // namespace murmelo::dictation
