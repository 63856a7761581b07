#include "adapters/freedesktop/keyboard_remote_desktop_portal.h"

#include <gio/gio.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "adapters/freedesktop/desktop_portal.h"
#include "adapters/freedesktop/portal_keys.h"

namespace murmelo::platform {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t kKeyboardDevice = 1;
constexpr int kCallTimeoutMs = 2000;

GVariant* options_with_token(const std::string& token, GVariantBuilder* options) {
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(options);
}

GVariantBuilder* new_options() {
  return g_variant_builder_new(G_VARIANT_TYPE_VARDICT);
}

}  // namespace

struct PortalKeyboard::Core : std::enable_shared_from_this<Core> {
  GDBusConnection* bus = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  std::mutex mutex;
  std::string session;  // its handle, once the desktop has started it for a keyboard
  std::string pending;  // its handle while it is being set up
  std::string refusal;  // why the desktop did not start it
  std::set<std::uint32_t> pressed;

  ~Core() {
    if (loop != nullptr) g_main_loop_unref(loop);
    if (context != nullptr) g_main_context_unref(context);
    if (bus != nullptr) g_object_unref(bus);
  }

  void refuse(const std::string& why) {
    std::string handle;
    {
      std::lock_guard lock(mutex);
      refusal = why;
      handle = std::exchange(pending, {});
    }
    if (!handle.empty()) portal::close_session(bus, handle);
    g_printerr("murmelo: %s\n", why.c_str());
  }

  // The steps of setting the session up, each run on the adapter's thread when the portal has
  // answered the one before.
  void create() {
    std::weak_ptr<Core> weak = weak_from_this();
    portal::request(
        bus, kInterface, "CreateSession",
        [](const std::string& token) {
          GVariantBuilder* options = new_options();
          g_variant_builder_add(options, "{sv}", "session_handle_token",
                                g_variant_new_string(portal::new_token().c_str()));
          GVariant* parameters = g_variant_new("(@a{sv})", options_with_token(token, options));
          g_variant_builder_unref(options);
          return parameters;
        },
        [weak](std::uint32_t response, GVariant* results) {
          auto core = weak.lock();
          if (!core) return;
          const gchar* handle = nullptr;
          if (response != 0 || results == nullptr ||
              !(g_variant_lookup(results, "session_handle", "&s", &handle) ||
                g_variant_lookup(results, "session_handle", "&o", &handle))) {
            core->refuse("the desktop did not open a session for simulated keys.");
            return;
          }
          {
            std::lock_guard lock(core->mutex);
            core->pending = handle;
          }
          core->select_devices(handle);
        });
  }

  void select_devices(const std::string& handle) {
    std::weak_ptr<Core> weak = weak_from_this();
    portal::request(
        bus, kInterface, "SelectDevices",
        [&](const std::string& token) {
          GVariantBuilder* options = new_options();
          g_variant_builder_add(options, "{sv}", "types", g_variant_new_uint32(kKeyboardDevice));
          GVariant* parameters =
              g_variant_new("(o@a{sv})", handle.c_str(), options_with_token(token, options));
          g_variant_builder_unref(options);
          return parameters;
        },
        [weak, handle](std::uint32_t response, GVariant*) {
          auto core = weak.lock();
          if (!core) return;
          if (response != 0) {
            core->refuse("the desktop offers no keyboard for simulated keys.");
            return;
          }
          core->start(handle);
        });
  }

  void start(const std::string& handle) {
    std::weak_ptr<Core> weak = weak_from_this();
    portal::request(
        bus, kInterface, "Start",
        [&](const std::string& token) {
          GVariantBuilder* options = new_options();
          GVariant* parameters =
              g_variant_new("(os@a{sv})", handle.c_str(), "", options_with_token(token, options));
          g_variant_builder_unref(options);
          return parameters;
        },
        [weak, handle](std::uint32_t response, GVariant* results) {
          auto core = weak.lock();
          if (!core) return;
          guint32 devices = 0;
          if (results != nullptr) g_variant_lookup(results, "devices", "u", &devices);
          if (response != 0 || (devices & kKeyboardDevice) == 0) {
            core->refuse(response == 1 ? "simulated keys were not allowed on this desktop."
                                       : "the desktop did not start simulated keys.");
            return;
          }
          std::lock_guard lock(core->mutex);
          if (core->pending == handle) core->session = std::exchange(core->pending, {});
        });
  }

  Status notify(const std::string& handle, std::uint32_t code, bool down) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, portal::kBusName, portal::kObjectPath, kInterface, "NotifyKeyboardKeycode",
        g_variant_new("(oa{sv}iu)", handle.c_str(), &options, static_cast<gint32>(code),
                      down ? 1u : 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
      std::string why = error ? error->message : "no answer";
      g_clear_error(&error);
      return fail("The desktop refused a simulated key: " + why);
    }
    g_variant_unref(reply);
    return {};
  }

  // The session's handle, or why keys cannot be sent yet.
  Result<std::string> started() {
    std::lock_guard lock(mutex);
    if (!session.empty()) return session;
    if (!refusal.empty()) return fail("Keys cannot be simulated: " + refusal);
    return fail("Keys cannot be simulated yet: the desktop has not started the session for them.");
  }
};

Result<std::unique_ptr<PortalKeyboard>> PortalKeyboard::open() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string why = error ? error->message : "no session bus";
    g_clear_error(&error);
    return fail("Simulated keys need the session bus: " + why);
  }
  auto core = std::make_shared<Core>();
  core->bus = bus;
  MURMELO_TRY(portal::interface_version(bus, kInterface, "Simulated keys"));
  core->context = g_main_context_new();
  core->loop = g_main_loop_new(core->context, FALSE);
  // The portal's answers come to this thread, so the session is set up whether or not the
  // program's main loop runs, and a keystroke's wait never holds up either.
  core->thread = std::thread([raw = core.get()] {
    g_main_context_push_thread_default(raw->context);
    g_main_loop_run(raw->loop);
    g_main_context_pop_thread_default(raw->context);
  });
  g_main_context_invoke(
      core->context,
      [](gpointer data) -> gboolean {
        static_cast<Core*>(data)->create();
        return G_SOURCE_REMOVE;
      },
      core.get());
  return std::unique_ptr<PortalKeyboard>(new PortalKeyboard(std::move(core)));
}

PortalKeyboard::PortalKeyboard(std::shared_ptr<Core> core) : core_(std::move(core)) {}

PortalKeyboard::~PortalKeyboard() {
  std::string session;
  std::set<std::uint32_t> pressed;
  {
    std::lock_guard lock(core_->mutex);
    session = std::exchange(core_->session, {});
    if (session.empty()) session = std::exchange(core_->pending, {});
    pressed = std::exchange(core_->pressed, {});
  }
  if (!session.empty()) {
    // No key stays down after we go.
    for (std::uint32_t code : pressed) (void)core_->notify(session, code, false);
    portal::close_session(core_->bus, session);
  }
  g_main_loop_quit(core_->loop);
  core_->thread.join();
  g_dbus_connection_flush_sync(core_->bus, nullptr, nullptr);
}

bool PortalKeyboard::ready() {
  return core_->started().ok();
}

Status PortalKeyboard::send_combo(const KeyCombo& combo) {
  const std::string session = MURMELO_TRY(core_->started());
  std::vector<std::uint32_t> modifiers;
  for (const auto& [flag, name] : {std::pair{kControl, "Control"}, std::pair{kShift, "Shift"},
                                   std::pair{kAlt, "Alt"}, std::pair{kSuper, "Super"}}) {
    if ((combo.modifiers & flag) != 0) modifiers.push_back(*portal::input_event_code(name));
  }
  const std::optional<std::uint32_t> key = portal::input_event_code(combo.key);
  if (!key) return fail("\"" + combo.key + "\" is not a key.");
  Status sent;
  std::vector<std::uint32_t> down;
  for (std::uint32_t modifier : modifiers) {
    sent = core_->notify(session, modifier, true);
    if (!sent.ok()) break;
    down.push_back(modifier);
  }
  if (sent.ok()) sent = core_->notify(session, *key, true);
  if (sent.ok()) sent = core_->notify(session, *key, false);
  // The modifiers go up even after a failure, so none is left down.
  for (auto modifier = down.rbegin(); modifier != down.rend(); ++modifier) {
    Status up = core_->notify(session, *modifier, false);
    if (sent.ok()) sent = up;
  }
  return sent;
}

Status PortalKeyboard::press_key(const std::string& key) {
  const std::string session = MURMELO_TRY(core_->started());
  const std::optional<std::uint32_t> code = portal::input_event_code(key);
  if (!code) return fail("\"" + key + "\" is not a key.");
  MURMELO_TRY(core_->notify(session, *code, true));
  std::lock_guard lock(core_->mutex);
  core_->pressed.insert(*code);
  return {};
}

Status PortalKeyboard::release_key(const std::string& key) {
  const std::optional<std::uint32_t> code = portal::input_event_code(key);
  if (!code) return fail("\"" + key + "\" is not a key.");
  {
    std::lock_guard lock(core_->mutex);
    // Letting go of a key nobody pressed here is a no-op, as it is for the user's own keys.
    if (core_->pressed.erase(*code) == 0) return {};
  }
  const std::string session = MURMELO_TRY(core_->started());
  return core_->notify(session, *code, false);
}

bool PortalKeyboard::caps_lock_on() {
  return false;
}

bool PortalKeyboard::any_key_held() {
  return false;
}

Status PortalKeyboard::click_caps_lock() {
  const std::string session = MURMELO_TRY(core_->started());
  const std::uint32_t caps = *portal::input_event_code("CapsLock");
  MURMELO_TRY(core_->notify(session, caps, true));
  return core_->notify(session, caps, false);
}

}  // namespace murmelo::platform
