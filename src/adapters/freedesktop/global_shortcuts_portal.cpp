#include "adapters/freedesktop/global_shortcuts_portal.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "adapters/freedesktop/desktop_portal.h"
#include "adapters/freedesktop/portal_keys.h"

namespace murmelo::platform {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
// The session's token names our shortcuts' group in Plasma's settings (for a program outside a
// sandbox), and a group keeps its keys after its session: every session of ours, in this run and
// the next, must use the same one, or the keys of the last would be taken from the new.
constexpr const char* kSessionToken = "murmelo_shortcuts";
// Long enough for the registrations of one change of settings to arrive together.
constexpr guint kSettleMs = 100;

// The a(sa{sv}) the portal takes: each shortcut's id, what it is, and the keys we would like.
GVariant* shortcuts_variant(const std::vector<std::pair<std::string, KeyCombo>>& shortcuts) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& [id, combo] : shortcuts) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "description",
                          g_variant_new_string(("Murmelo: " + describe(combo)).c_str()));
    g_variant_builder_add(&options, "{sv}", "preferred_trigger", g_variant_new_string(id.c_str()));
    g_variant_builder_add(&builder, "(s@a{sv})", id.c_str(), g_variant_builder_end(&options));
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

struct PortalGlobalShortcuts::Core : std::enable_shared_from_this<Core> {
  GDBusConnection* bus = nullptr;
  GMainContext* context = nullptr;
  guint activated = 0;
  guint deactivated = 0;

  std::mutex mutex;
  bool closed = false;
  Handler handler;
  std::vector<KeyCombo> combos;           // registered, in order
  std::map<std::string, KeyCombo> by_id;  // every shortcut id handed out
  std::set<std::string> held;             // ids down now
  bool refresh_scheduled = false;
  bool refresh_after_release = false;
  std::vector<KeyCombo> session_combos;  // what the session names
  std::string session;                   // its handle once the portal has created it
  bool busy = false;                     // a session is being closed or created
  bool refresh_after_step = false;
  std::set<std::string> reported;

  ~Core() {
    g_object_unref(bus);
    g_main_context_unref(context);
  }

  // With mutex held.
  void schedule_refresh() {
    if (refresh_scheduled || closed) return;
    refresh_scheduled = true;
    GSource* timer = g_timeout_source_new(kSettleMs);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<Core>*>(data))->refresh();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Core>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<Core>*>(data); });
    g_source_attach(timer, context);
    g_source_unref(timer);
  }

  void report(const std::string& text) {
    {
      std::lock_guard lock(mutex);
      if (!reported.insert(text).second) return;
    }
    g_printerr("murmelo: %s\n", text.c_str());
  }

  // On the main context: brings the session in line with the registered combinations, one step
  // at a time (the old session closed, then the new one created under the same token).
  void refresh() {
    std::vector<std::pair<std::string, KeyCombo>> shortcuts;
    std::string old;
    {
      std::lock_guard lock(mutex);
      refresh_scheduled = false;
      if (closed) return;
      if (!held.empty()) {
        refresh_after_release = true;
        return;
      }
      if (busy) {
        refresh_after_step = true;
        return;
      }
      if (session_combos == combos && (!session.empty() || combos.empty())) return;
      busy = true;
      if (!session.empty()) {
        old = std::exchange(session, {});
      } else {
        session_combos = combos;
        for (const KeyCombo& combo : combos) {
          for (const auto& [id, known] : by_id) {
            if (known == combo) shortcuts.emplace_back(id, combo);
          }
        }
      }
    }
    if (!old.empty()) {
      close_then_refresh(old);
    } else if (shortcuts.empty()) {
      step_done();
    } else {
      create(shortcuts);
    }
  }

  void step_done() {
    bool again = false;
    {
      std::lock_guard lock(mutex);
      busy = false;
      again = std::exchange(refresh_after_step, false);
    }
    if (again) refresh();
  }

  void close_then_refresh(const std::string& handle) {
    g_main_context_push_thread_default(context);
    g_dbus_connection_call(
        bus, portal::kBusName, handle.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Core>> core(static_cast<std::shared_ptr<Core>*>(data));
          if (GVariant* reply =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
            g_variant_unref(reply);
          }
          {
            std::lock_guard lock((*core)->mutex);
            (*core)->busy = false;
            (*core)->refresh_after_step = false;
          }
          (*core)->refresh();
        },
        new std::shared_ptr<Core>(shared_from_this()));
    g_main_context_pop_thread_default(context);
  }

  void create(const std::vector<std::pair<std::string, KeyCombo>>& shortcuts) {
    g_main_context_push_thread_default(context);
    std::weak_ptr<Core> weak = weak_from_this();
    portal::request(
        bus, kInterface, "CreateSession",
        [&](const std::string& token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&options, "{sv}", "handle_token",
                                g_variant_new_string(token.c_str()));
          g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                g_variant_new_string(kSessionToken));
          // Plasma 5.27 binds only the shortcuts named here.
          g_variant_builder_add(&options, "{sv}", "shortcuts", shortcuts_variant(shortcuts));
          return g_variant_new("(a{sv})", &options);
        },
        [weak, shortcuts](std::uint32_t response, GVariant* results) {
          if (auto core = weak.lock()) core->created(shortcuts, response, results);
        });
    g_main_context_pop_thread_default(context);
  }

  void created(const std::vector<std::pair<std::string, KeyCombo>>& shortcuts,
               std::uint32_t response, GVariant* results) {
    std::string handle;
    if (results != nullptr) {
      if (GVariant* value = g_variant_lookup_value(results, "session_handle", nullptr)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
          handle = g_variant_get_string(value, nullptr);
        }
        g_variant_unref(value);
      }
    }
    bool gone = false;
    {
      std::lock_guard lock(mutex);
      gone = closed;
      if (!gone && response == 0) session = handle;
    }
    if (gone) {
      if (!handle.empty()) portal::close_session(bus, handle);
      return;
    }
    step_done();
    if (response != 0 || handle.empty()) {
      report("the desktop did not take the global shortcuts.");
      return;
    }
    GVariant* bound = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (bound != nullptr) {
      check_bound(bound);
      g_variant_unref(bound);
      return;
    }
    // Desktops that bind later, and may ask the user which keys to use.
    std::weak_ptr<Core> weak = weak_from_this();
    g_main_context_push_thread_default(context);
    portal::request(
        bus, kInterface, "BindShortcuts",
        [&](const std::string& token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&options, "{sv}", "handle_token",
                                g_variant_new_string(token.c_str()));
          return g_variant_new("(o@a(sa{sv})sa{sv})", handle.c_str(), shortcuts_variant(shortcuts),
                               "", &options);
        },
        [weak](std::uint32_t response, GVariant* results) {
          auto core = weak.lock();
          if (!core) return;
          GVariant* bound =
              results ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                      : nullptr;
          if (response != 0 || bound == nullptr) {
            core->report("the desktop did not bind the global shortcuts.");
          } else {
            core->check_bound(bound);
          }
          if (bound != nullptr) g_variant_unref(bound);
        });
    g_main_context_pop_thread_default(context);
  }

  // The desktop names the keys it gave each shortcut; one without keys is taken by something else.
  void check_bound(GVariant* bound) {
    GVariantIter iter;
    g_variant_iter_init(&iter, bound);
    const gchar* id = nullptr;
    GVariant* options = nullptr;
    while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &options)) {
      const gchar* trigger = nullptr;
      if (!g_variant_lookup(options, "trigger_description", "&s", &trigger) || trigger == nullptr ||
          *trigger == '\0') {
        std::string name = id;
        {
          std::lock_guard lock(mutex);
          if (auto known = by_id.find(id); known != by_id.end()) name = describe(known->second);
        }
        report("the desktop gave no keys to the shortcut " + name +
               " (another shortcut may use them).");
      }
    }
  }

  void on_signal(const gchar* signal, GVariant* parameters) {
    const gchar* session_handle = nullptr;
    const gchar* id = nullptr;
    guint64 timestamp = 0;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&o&st@a{sv})", &session_handle, &id, &timestamp, &options);
    g_variant_unref(options);
    const bool pressed = std::string_view(signal) == "Activated";
    KeyCombo combo;
    Handler call;
    {
      std::lock_guard lock(mutex);
      auto known = by_id.find(id);
      if (closed || known == by_id.end()) return;
      // A shortcut we gave up may still be bound in the desktop's settings.
      if (pressed && std::ranges::find(combos, known->second) == combos.end()) return;
      // Two sessions may both report a key while one replaces the other: each press and each
      // release reaches the handler once.
      if (pressed ? !held.insert(id).second : held.erase(id) == 0) return;
      if (!pressed && held.empty() && std::exchange(refresh_after_release, false)) {
        schedule_refresh();
      }
      combo = known->second;
      call = handler;
    }
    if (call) call(combo, pressed ? KeyState::kPressed : KeyState::kReleased);
  }
};

Result<std::unique_ptr<PortalGlobalShortcuts>> PortalGlobalShortcuts::open(GMainContext* context) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string why = error ? error->message : "no session bus";
    g_clear_error(&error);
    return fail("Global shortcuts need the session bus: " + why);
  }
  auto core = std::make_shared<Core>();
  core->bus = bus;
  core->context = g_main_context_ref(context ? context : g_main_context_default());
  MURMELO_TRY(portal::interface_version(bus, kInterface, "Global shortcuts"));

  g_main_context_push_thread_default(core->context);
  for (const char* signal : {"Activated", "Deactivated"}) {
    guint id = g_dbus_connection_signal_subscribe(
        bus, portal::kBusName, kInterface, signal, portal::kObjectPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
           GVariant* parameters, gpointer data) {
          (*static_cast<std::shared_ptr<Core>*>(data))->on_signal(signal, parameters);
        },
        new std::shared_ptr<Core>(core),
        [](gpointer data) { delete static_cast<std::shared_ptr<Core>*>(data); });
    (std::string_view(signal) == "Activated" ? core->activated : core->deactivated) = id;
  }
  g_main_context_pop_thread_default(core->context);
  return std::unique_ptr<PortalGlobalShortcuts>(new PortalGlobalShortcuts(std::move(core)));
}

PortalGlobalShortcuts::PortalGlobalShortcuts(std::shared_ptr<Core> core) : core_(std::move(core)) {}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
  std::string session;
  {
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    session = std::exchange(core_->session, {});
  }
  g_dbus_connection_signal_unsubscribe(core_->bus, core_->activated);
  g_dbus_connection_signal_unsubscribe(core_->bus, core_->deactivated);
  if (!session.empty()) portal::close_session(core_->bus, session);
}

void PortalGlobalShortcuts::set_handler(Handler handler) {
  std::lock_guard lock(core_->mutex);
  core_->handler = std::move(handler);
}

namespace {

// The desktop's trigger of a combination it can bind, or why it cannot.
Result<std::string> bindable_trigger(const KeyCombo& combo) {
  // The desktop toggles the lock on every press of a Caps Lock shortcut too, and we cannot read
  // the lock's state to click it back off: it would stay on after every other dictation.
  if (combo.key == "CapsLock") {
    return fail("Caps Lock would stay locked after dictating, since this desktop handles the key.");
  }
  std::optional<std::string> trigger = portal::shortcut_trigger(combo);
  if (!trigger) return fail("\"" + combo.key + "\" cannot be a shortcut of the desktop.");
  return std::move(*trigger);
}

}  // namespace

Status PortalGlobalShortcuts::register_combo(const KeyCombo& combo) {
  const std::string trigger = MURMELO_TRY(bindable_trigger(combo));
  std::lock_guard lock(core_->mutex);
  core_->by_id.emplace(trigger, combo);
  if (std::ranges::find(core_->combos, combo) != core_->combos.end()) return {};
  core_->combos.push_back(combo);
  core_->schedule_refresh();
  return {};
}

Status PortalGlobalShortcuts::unregister_combo(const KeyCombo& combo) {
  std::lock_guard lock(core_->mutex);
  if (std::erase(core_->combos, combo) != 0) core_->schedule_refresh();
  return {};
}

void PortalGlobalShortcuts::unregister_all() {
  std::lock_guard lock(core_->mutex);
  if (core_->combos.empty()) return;
  core_->combos.clear();
  core_->schedule_refresh();
}

bool PortalGlobalShortcuts::is_registered(const KeyCombo& combo) {
  std::lock_guard lock(core_->mutex);
  return std::ranges::find(core_->combos, combo) != core_->combos.end();
}

// The desktop settles clashes itself when it binds (the user picks in its own dialog), so what
// can be known beforehand is whether it can bind the combination at all.
Status PortalGlobalShortcuts::can_register(const KeyCombo& combo) {
  MURMELO_TRY(bindable_trigger(combo));
  return {};
}

}  // namespace murmelo::platform
