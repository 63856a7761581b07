#pragma once

// The system-wide shortcuts: registering them from the settings, and turning their press and
// release events into actions: start, stop or cancel a recording, paste the last dictation again,
// open the translation menu. Two styles: hold the key while speaking, or press once to start and
// once to stop. CapsLock as a shortcut gets its toggle switched back off after each use.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "audio/recording.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "dictation/dictate_command.h"
#include "platform/global_shortcuts.h"
#include "platform/keyboard.h"
#include "store/settings.h"

namespace murmelo::dictation {

inline constexpr std::int64_t kDoublePressMs = 500;
inline constexpr std::int64_t kCapsLockGuardMs = 400;
inline constexpr const char* kEscape = "Escape";
inline constexpr const char* kCapsLock = "CapsLock";
// Used at start-up when another program owns CapsLock.
inline constexpr const char* kCapsLockFallback = "CommandOrControl+Shift+Space";

// The running recording as the handler sees it.
struct RunningRecording {
  RecordingKind mode = RecordingKind::kDictation;
  std::int64_t elapsed_ms = 0;
};

// What the shortcuts ask of the program; in the program the dictation controller answers
// (dictation/controller.h).
class RecordingControl {
 public:
  virtual ~RecordingControl() = default;

  // The recording that runs now, if any.
  virtual std::optional<RunningRecording> running() = 0;
  // A refused start has told the user already.
  virtual Status start_recording(RecordingKind mode) = 0;
  // Stops the running recording when its mode passes `filter` (nothing: any mode).
  virtual void stop_recording(std::optional<RecordingKind> filter, audio::StopMode how) = 0;
  // Delivers the newest dictation again.
  virtual void paste_last() = 0;
  virtual void open_translate_menu() = 0;
};

// How the handler's work is run: in the program, one job after another in the order of the
// events, off the main loop (a start may wait seconds for the microphone).
using InOrder = std::function<void(std::function<void()> job)>;

// What the slot holds now, for RecordingControl::running.
std::optional<RunningRecording> running_recording(audio::RecordingSlot& slot, const Clock& clock);

class Shortcuts {
 public:
  Shortcuts(platform::GlobalShortcuts& facility, platform::Keyboard& keyboard,
            Guarded<store::Settings>& settings, RecordingControl& control,
            Clock& clock = system_clock(), InOrder in_order = nullptr);

  // Replaces the program's shortcuts with those of `settings`: the dictation shortcut first, then
  // transform, paste-last and translate (empty ones and repeats of the dictation shortcut are
  // skipped). Stops at the first that fails, with "This shortcut cannot be used: {}"; the ones
  // before it stay registered.
  Status register_shortcuts(const store::Settings& settings);

  // At start-up: when the dictation shortcut "CapsLock" cannot be had, tries once more with
  // "CommandOrControl+Shift+Space" and gives back the settings to save; otherwise nothing to save.
  // Other failures are left for the user to fix in the settings: the shortcuts before the one
  // that failed stay registered.
  std::optional<store::Settings> register_at_startup(const store::Settings& settings);

  // Before `save_settings` stores `next`: when a shortcut string changed, registers the new set;
  // when that fails, registers `current` again and returns the first error (do not save then).
  Status reregister_for_save(const store::Settings& current, const store::Settings& next);

  // Lets go of every registration, the Escape cancel included, until register_shortcuts: while a
  // shortcut field of the pages records, the keys it waits for must reach the window.
  void pause();

  // The Escape cancel, only while a recording other than a meeting runs. Failures are ignored.
  void register_escape();
  void unregister_escape();

  // The one handler of the facility's events (installed by the constructor, through `in_order`
  // when one is given).
  void handle(const platform::KeyCombo& combo, platform::KeyState state);

  // Acts as the dictation shortcut (or Escape) would; through `in_order` like the key events.
  void dictate(DictateCommand command);

 private:
  bool is(const platform::KeyCombo& combo, const std::string& accelerator) const;
  // True when the event belongs to the CapsLock correction and must be dropped.
  bool caps_lock_echo();
  // CapsLock found on at its release is clicked off, and the click's own events are dropped.
  void switch_caps_lock_off();
  // What a press or release of `combo` does, CapsLock's correction aside.
  void act_on(const platform::KeyCombo& combo, platform::KeyState state);
  enum class KeyMotion { kPressed, kReleased };
  // Toggle: a press starts, the next press stops. Hold to talk: the release stops.
  enum class KeyStyle { kToggle, kHoldToTalk };
  // A press or release of the shortcut of `mode`, in the given style.
  void recording_key(RecordingKind mode, KeyMotion motion, KeyStyle style);
  void run_dictate(DictateCommand command);

  // Threads: the main loop builds it and forwards the facility's events; handle() and
  // run_dictate() run through `in_order_` (in the program one job at a time on the shortcut queue,
  // a pool thread); the registrations run on the main loop or a command's thread; the Escape
  // registrations on the controller's (the shortcut queue, a recording's task).
  platform::GlobalShortcuts& facility_;  // every thread above; the adapter locks its own state
  platform::Keyboard& keyboard_;         // handle() only (the CapsLock click)
  Guarded<store::Settings>& settings_;   // handle(), a copy under its own lock
  RecordingControl& control_;            // handle() and run_dictate() only
  Clock& clock_;                         // handle(); a clock is safe from any thread
  InOrder in_order_;                     // set in the constructor, then only read
  std::mutex caps_mutex_;                // guards the two below
  std::optional<std::int64_t> caps_ignore_until_;  // handle(), under caps_mutex_
  int caps_click_events_left_ = 0;                 // handle(), under caps_mutex_
};

}  // namespace murmelo::dictation
