#include "adapters/gtk/clipboard_gtk.h"

#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib-xcb.h>
#include <gdk/gdkx.h>
#include <xcb/xcb.h>
#undef Status
#endif

#include <chrono>
#include <condition_variable>
#include <optional>

namespace murmelo::platform {
namespace {

// A healthy owner answers within milliseconds; a hung one must not hold the caller for long.
constexpr auto kAnswerWait = std::chrono::seconds(2);
constexpr char kPasswordHint[] = "x-kde-passwordManagerHint";
enum TargetInfo : guint { kTextTarget = 1, kHintTarget = 2 };

constexpr std::string_view kSecret = "secret";

// What one set_text offers, alive until GTK lets go of it.
struct Offer {
  std::string text;
  std::shared_ptr<GtkTextClipboard::Reads> reads;
  std::uint64_t client_bits;
};

// The window of the application whose selection request GTK is serving now, when it says.
std::optional<std::uint64_t> requestor_window() {
  std::optional<std::uint64_t> window;
#ifdef GDK_WINDOWING_X11
  GdkEvent* event = gtk_get_current_event();
  if (event == nullptr) return window;
  if (event->type == GDK_SELECTION_REQUEST && event->selection.requestor != nullptr &&
      GDK_IS_X11_WINDOW(event->selection.requestor)) {
    window = gdk_x11_window_get_xid(event->selection.requestor);
  }
  gdk_event_free(event);
#endif
  return window;
}

std::uint64_t x11_client_bits() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    xcb_connection_t* connection = XGetXCBConnection(gdk_x11_display_get_xdisplay(display));
    if (connection != nullptr) {
      return ~std::uint64_t{xcb_get_setup(connection)->resource_id_mask} & 0xFFFFFFFFu;
    }
  }
#endif
  return 0;
}

// Whether the X server names a window of ours as the CLIPBOARD's owner. Its answer comes after it
// has handled our claim, so from then on every request of any client (the paste keystroke's, the
// target's read) finds us the owner. Elsewhere GTK's own word stands.
bool owner_confirmed() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    const ::Window owner =
        XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                           gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD"));
    return owner != 0 && gdk_x11_window_lookup_for_display(display, owner) != nullptr;
  }
#endif
  return true;
}

}  // namespace

struct GtkTextClipboard::Reads {
  std::mutex mutex;
  bool expected = false;  // expect_paste came
  std::uint64_t target = 0;
  TextReaders readers = TextReaders::kNobody;

  void note(std::optional<std::uint64_t> requestor, std::uint64_t client_bits) {
    std::lock_guard lock(mutex);
    if (!expected) return;
    // A reader that cannot be named, or a paste whose window is not known, counts as the target.
    const bool target_client =
        !requestor || target == 0 || client_bits == 0 || ((*requestor ^ target) & client_bits) == 0;
    if (target_client) {
      readers = TextReaders::kTarget;
    } else if (readers == TextReaders::kNobody) {
      readers = TextReaders::kOthers;
    }
  }
};

namespace {

void provide(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user_data) {
  const auto* offer = static_cast<Offer*>(user_data);
  if (info == kHintTarget) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(kSecret.data()),
                           static_cast<gint>(kSecret.size()));
    return;
  }
  gtk_selection_data_set_text(data, offer->text.data(), static_cast<gint>(offer->text.size()));
  offer->reads->note(requestor_window(), offer->client_bits);
}

void release(GtkClipboard*, gpointer user_data) {
  delete static_cast<Offer*>(user_data);
}

}  // namespace

GtkTextClipboard::GtkTextClipboard(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())),
      main_thread_(std::this_thread::get_id()),
      clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)),
      client_bits_(x11_client_bits()) {}

GtkTextClipboard::~GtkTextClipboard() {
  g_main_context_unref(context_);
}

template <typename T>
std::optional<T> GtkTextClipboard::on_main_loop(
    std::function<void(std::function<void(T)> answer)> start) {
  struct Call {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<T> value;
  };
  auto call = std::make_shared<Call>();
  std::function<void(T)> answer = [call](T value) {
    std::lock_guard lock(call->mutex);
    if (!call->value) call->value = std::move(value);
    call->answered.notify_all();
  };
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;

  if (std::this_thread::get_id() == main_thread_) {
    start(answer);
    // The answer may need the loop itself (our own selection is served there): turn it until the
    // answer is in, with a timer to wake it at the deadline.
    GSource* timer =
        g_timeout_source_new(static_cast<guint>(std::chrono::milliseconds(kAnswerWait).count()));
    g_source_set_callback(
        timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context_);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(call->mutex);
        if (call->value) break;
      }
      g_main_context_iteration(context_, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
  } else {
    using Work = std::function<void()>;
    auto* work = new Work([start = std::move(start), answer] { start(answer); });
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          (*static_cast<Work*>(data))();
          return G_SOURCE_REMOVE;
        },
        work, [](gpointer data) { delete static_cast<Work*>(data); });
    std::unique_lock lock(call->mutex);
    call->answered.wait_until(lock, deadline, [&] { return call->value.has_value(); });
  }
  std::lock_guard lock(call->mutex);
  return call->value;
}

std::optional<std::string> GtkTextClipboard::text() {
  auto read = on_main_loop<std::optional<std::string>>([clipboard = clipboard_](auto answer) {
    using Answer = std::function<void(std::optional<std::string>)>;
    gtk_clipboard_request_text(
        clipboard,
        [](GtkClipboard*, const gchar* text, gpointer data) {
          auto* answer = static_cast<Answer*>(data);
          (*answer)(text ? std::optional<std::string>(text) : std::nullopt);
          delete answer;
        },
        new Answer(std::move(answer)));
  });
  return read ? *read : std::nullopt;
}

std::optional<ClipboardSnapshot> GtkTextClipboard::snapshot() {
  // The hint first: should the owner change between the two reads, a text is at worst kept out of
  // the managers' history, never a password let into it.
  auto hint = on_main_loop<std::string>([clipboard = clipboard_](auto answer) {
    using Answer = std::function<void(std::string)>;
    gtk_clipboard_request_contents(
        clipboard, gdk_atom_intern_static_string(kPasswordHint),
        [](GtkClipboard*, GtkSelectionData* data, gpointer user_data) {
          auto* answer = static_cast<Answer*>(user_data);
          const gint length = gtk_selection_data_get_length(data);
          const guchar* bytes = gtk_selection_data_get_data(data);
          (*answer)(length > 0 && bytes != nullptr
                        ? std::string(reinterpret_cast<const char*>(bytes),
                                      static_cast<std::size_t>(length))
                        : std::string());
          delete answer;
        },
        new Answer(std::move(answer)));
  });
  std::optional<std::string> read = text();
  if (!read) return std::nullopt;
  return ClipboardSnapshot{std::move(*read), hint && *hint == kSecret};
}

Status GtkTextClipboard::set_text(const std::string& text, ClipboardHistory history) {
  auto reads = std::make_shared<Reads>();
  // Everything the main loop needs is copied: a call that timed out may still run there later.
  const bool hint = history == ClipboardHistory::kSkip;
  auto set = on_main_loop<bool>(
      [clipboard = clipboard_, text, reads, hint, client_bits = client_bits_](auto answer) {
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, kTextTarget);
        if (hint) {
          gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordHint), 0, kHintTarget);
        }
        gint count = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
        gtk_target_list_unref(list);
        auto* offer = new Offer{text, reads, client_bits};
        const bool owned = gtk_clipboard_set_with_data(
            clipboard, targets, static_cast<guint>(count), provide, release, offer);
        // Refused, GTK never calls release() for it.
        if (!owned) delete offer;
        gtk_target_table_free(targets, count);
        answer(owned && owner_confirmed());
      });
  if (!set) return fail("The clipboard did not answer.");
  if (!*set) return fail("The clipboard could not be taken over.");
  std::lock_guard lock(mutex_);
  reads_ = std::move(reads);
  return {};
}

Status GtkTextClipboard::clear() {
  auto cleared = on_main_loop<bool>([clipboard = clipboard_](auto answer) {
    gtk_clipboard_clear(clipboard);
    // Another program's content goes too: the selection then has no owner at all.
    answer(gtk_selection_owner_set_for_display(gdk_display_get_default(), nullptr,
                                               GDK_SELECTION_CLIPBOARD, GDK_CURRENT_TIME));
  });
  {
    std::lock_guard lock(mutex_);
    reads_.reset();
  }
  if (!cleared) return fail("The clipboard did not answer.");
  if (!*cleared) return fail("The clipboard could not be emptied.");
  return {};
}

void GtkTextClipboard::expect_paste(std::uint64_t target) {
  std::shared_ptr<Reads> reads;
  {
    std::lock_guard lock(mutex_);
    reads = reads_;
  }
  if (!reads) return;
  std::lock_guard lock(reads->mutex);
  reads->expected = true;
  reads->target = target;
  reads->readers = TextReaders::kNobody;
}

TextReaders GtkTextClipboard::text_readers() {
  std::shared_ptr<Reads> reads;
  {
    std::lock_guard lock(mutex_);
    reads = reads_;
  }
  if (!reads) return TextReaders::kNobody;
  std::lock_guard lock(reads->mutex);
  return reads->readers;
}

}  // namespace murmelo::platform
