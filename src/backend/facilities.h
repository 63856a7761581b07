#pragma once

// The system's facilities that the backend works through, each an interface of src/platform/ that
// the desktop program fills with the adapters of the system it runs on (tests pass fakes).

#include <memory>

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

namespace murmelo::backend {

// The caller owns them; they outlive the backend.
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

}  // namespace murmelo::backend
