#include "adapters/windows/global_shortcuts_hook.h"

#include <algorithm>
#include <array>
#include <optional>

#include "adapters/windows/key_codes_windows.h"
#include "adapters/windows/system_error_text.h"

namespace murmelo::platform {
namespace {

using windows_keys::kOwnInputMark;

constexpr UINT kHeardMessage = WM_APP + 1;
constexpr UINT kMaskMenuMessage = WM_APP + 2;
constexpr wchar_t kWindowClass[] = L"MurmeloGlobalShortcuts";
// Any number of the application range does; the trial lasts one call.
constexpr int kTrialHotKey = 0x4D53;

// The thread's one hook and the objects it serves.
struct ThreadHook {
  HHOOK hook = nullptr;
  std::vector<WindowsGlobalShortcuts*> objects;
};
thread_local ThreadHook t_hook;

bool key_down(int virtual_key) {
  return (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

// The modifiers down now, by either of their keys, leaving out `except` (the key going up, which
// the system still counts as down while the hook runs).
std::uint8_t modifiers_down(std::uint8_t except = 0) {
  std::uint8_t modifiers = kNoModifier;
  for (const auto& [virtual_key, bit] :
       {std::pair{VK_LCONTROL, kControl}, std::pair{VK_RCONTROL, kControl},
        std::pair{VK_LSHIFT, kShift}, std::pair{VK_RSHIFT, kShift}, std::pair{VK_LMENU, kAlt},
        std::pair{VK_RMENU, kAlt}, std::pair{VK_LWIN, kSuper}, std::pair{VK_RWIN, kSuper}}) {
    if (virtual_key != except && key_down(virtual_key)) modifiers |= bit;
  }
  return modifiers;
}

void send_menu_mask() {
  std::array<INPUT, 2> inputs{};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = windows_keys::kMenuMaskKey;
    input.ki.dwExtraInfo = kOwnInputMark;
  }
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), static_cast<int>(sizeof(INPUT)));
}

UINT hot_key_modifiers(std::uint8_t modifiers) {
  UINT flags = MOD_NOREPEAT;
  if (modifiers & kControl) flags |= MOD_CONTROL;
  if (modifiers & kShift) flags |= MOD_SHIFT;
  if (modifiers & kAlt) flags |= MOD_ALT;
  if (modifiers & kSuper) flags |= MOD_WIN;
  return flags;
}

}  // namespace

Result<std::unique_ptr<WindowsGlobalShortcuts>> WindowsGlobalShortcuts::open() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &WindowsGlobalShortcuts::window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail("Could not set up global shortcuts: " + last_error_text());
  }
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, nullptr);
  if (window == nullptr) return fail("Could not set up global shortcuts: " + last_error_text());
  if (t_hook.hook == nullptr) {
    t_hook.hook =
        SetWindowsHookExW(WH_KEYBOARD_LL, &WindowsGlobalShortcuts::hook_procedure, instance, 0);
    if (t_hook.hook == nullptr) {
      const std::string reason = last_error_text();
      DestroyWindow(window);
      return fail("Could not watch the keyboard for global shortcuts: " + reason);
    }
  }
  std::unique_ptr<WindowsGlobalShortcuts> shortcuts(new WindowsGlobalShortcuts(window));
  t_hook.objects.push_back(shortcuts.get());
  return shortcuts;
}

WindowsGlobalShortcuts::WindowsGlobalShortcuts(HWND window) : window_(window) {
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WindowsGlobalShortcuts::~WindowsGlobalShortcuts() {
  std::erase(t_hook.objects, this);
  if (t_hook.objects.empty() && t_hook.hook != nullptr) {
    UnhookWindowsHookEx(t_hook.hook);
    t_hook.hook = nullptr;
  }
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

void WindowsGlobalShortcuts::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Status WindowsGlobalShortcuts::free_of_hot_keys(const KeyCombo& combo, std::uint8_t virtual_key) {
  // The hook would see the keys first anyway; a program that holds them as a hot key would lose
  // them, so it counts as their owner. Other refusals (F12 is kept for debuggers) leave the hook
  // free to take the keys.
  if (RegisterHotKey(nullptr, kTrialHotKey, hot_key_modifiers(combo.modifiers), virtual_key)) {
    UnregisterHotKey(nullptr, kTrialHotKey);
    return {};
  }
  if (GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED) {
    return fail("another program already uses " + describe(combo) + ".");
  }
  return {};
}

Status WindowsGlobalShortcuts::register_combo(const KeyCombo& combo) {
  const std::uint8_t virtual_key = windows_keys::virtual_key_of(combo.key);
  if (virtual_key == 0) return fail("\"" + combo.key + "\" is not a key.");
  if (is_registered(combo)) return {};
  MURMELO_TRY(free_of_hot_keys(combo, virtual_key));
  std::lock_guard lock(mutex_);
  if (std::ranges::none_of(registrations_,
                           [&](const Registration& known) { return known.combo == combo; })) {
    registrations_.push_back({combo, virtual_key});
  }
  return {};
}

Status WindowsGlobalShortcuts::can_register(const KeyCombo& combo) {
  const std::uint8_t virtual_key = windows_keys::virtual_key_of(combo.key);
  if (virtual_key == 0) return fail("\"" + combo.key + "\" is not a key.");
  if (is_registered(combo)) return {};
  return free_of_hot_keys(combo, virtual_key);
}

Status WindowsGlobalShortcuts::unregister_combo(const KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [&](const Registration& known) { return known.combo == combo; });
  return {};
}

void WindowsGlobalShortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  registrations_.clear();
}

bool WindowsGlobalShortcuts::is_registered(const KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(registrations_,
                             [&](const Registration& known) { return known.combo == combo; });
}

LRESULT CALLBACK WindowsGlobalShortcuts::hook_procedure(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION) {
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    bool swallow = false;
    for (WindowsGlobalShortcuts* shortcuts : t_hook.objects)
      swallow |= shortcuts->on_key(key, down);
    if (swallow) return 1;
  }
  return CallNextHookEx(nullptr, code, message, data);
}

bool WindowsGlobalShortcuts::on_key(const KBDLLHOOKSTRUCT& key, bool down) {
  if (key.vkCode > 0xFF) return false;
  const auto virtual_key = static_cast<std::uint8_t>(key.vkCode);
  const bool own = (key.flags & LLKHF_INJECTED) != 0 && key.dwExtraInfo == kOwnInputMark;
  if (own) {
    // The click that puts Caps Lock's toggle back is heard, so that the dictation shortcut can
    // drop it; it must reach the system to flip the toggle.
    if (virtual_key == VK_CAPITAL && is_registered({kNoModifier, "CapsLock"})) {
      post({kNoModifier, "CapsLock"}, down ? KeyState::kPressed : KeyState::kReleased);
    }
    return false;
  }

  if (down) {
    // A repeat of a key held for a combination.
    if (swallowed_[virtual_key]) return true;
    std::optional<KeyCombo> matched;
    {
      std::lock_guard lock(mutex_);
      const std::uint8_t modifiers = modifiers_down();
      for (const Registration& registration : registrations_) {
        if (registration.virtual_key == virtual_key && registration.combo.modifiers == modifiers) {
          matched = registration.combo;
          break;
        }
      }
    }
    if (!matched) return false;
    swallowed_[virtual_key] = true;
    held_.push_back({*matched, virtual_key});
    // With the key swallowed, the release of Alt or the Windows key would follow its press with
    // nothing between, as if tapped alone. Sent from the loop, not from the hook itself.
    if (matched->modifiers & (kAlt | kSuper)) PostMessageW(window_, kMaskMenuMessage, 0, 0);
    post(*matched, KeyState::kPressed);
    return true;
  }

  const bool swallow = swallowed_[virtual_key];
  swallowed_[virtual_key] = false;
  const Modifier modifier = windows_keys::modifier_of(virtual_key);
  // Letting go of one side of a modifier ends nothing while the other side is still down.
  const bool modifier_gone = modifier != kNoModifier && !(modifiers_down(virtual_key) & modifier);
  std::erase_if(held_, [&](const Held& held) {
    const bool ends =
        held.virtual_key == virtual_key || (modifier_gone && (held.combo.modifiers & modifier));
    if (ends) post(held.combo, KeyState::kReleased);
    return ends;
  });
  return swallow;
}

void WindowsGlobalShortcuts::post(const KeyCombo& combo, KeyState state) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({combo, state});
  }
  PostMessageW(window_, kHeardMessage, 0, 0);
}

LRESULT CALLBACK WindowsGlobalShortcuts::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                          LPARAM lparam) {
  if (message == kHeardMessage) {
    auto* shortcuts =
        reinterpret_cast<WindowsGlobalShortcuts*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shortcuts != nullptr) shortcuts->dispatch();
    return 0;
  }
  if (message == kMaskMenuMessage) {
    send_menu_mask();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void WindowsGlobalShortcuts::dispatch() {
  std::deque<Event> events;
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    events.swap(events_);
    handler = handler_;
  }
  if (!handler) return;
  for (const Event& event : events) handler(event.combo, event.state);
}

}  // namespace murmelo::platform
