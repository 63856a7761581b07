#include "adapters/gtk/clipboard_gtk.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <optional>

namespace murmelo::platform {
namespace {

// A healthy owner answers within milliseconds; a hung one must not hold the caller for long.
constexpr auto kAnswerWait = std::chrono::seconds(2);
constexpr char kPasswordHint[] = "x-kde-passwordManagerHint";
enum TargetInfo : guint { kTextTarget = 1, kHintTarget = 2 };

// What one set_text offers, alive until GTK lets go of it.
struct Offer {
  std::string text;
  std::shared_ptr<std::atomic<bool>> taken;
};

void provide(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user_data) {
  const auto* offer = static_cast<Offer*>(user_data);
  if (info == kHintTarget) {
    static constexpr char kSecret[] = "secret";
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(kSecret), sizeof(kSecret) - 1);
    return;
  }
  gtk_selection_data_set_text(data, offer->text.data(), static_cast<gint>(offer->text.size()));
  offer->taken->store(true);
}

void release(GtkClipboard*, gpointer user_data) {
  delete static_cast<Offer*>(user_data);
}

}  // namespace

GtkTextClipboard::GtkTextClipboard(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())),
      main_thread_(std::this_thread::get_id()),
      clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {}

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

Status GtkTextClipboard::set_text(const std::string& text, ClipboardHistory history) {
  auto taken = std::make_shared<std::atomic<bool>>(false);
  // Everything the main loop needs is copied: a call that timed out may still run there later.
  const bool hint = history == ClipboardHistory::kSkip;
  auto set = on_main_loop<bool>([clipboard = clipboard_, text, taken, hint](auto answer) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, kTextTarget);
    if (hint) {
      gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordHint), 0, kHintTarget);
    }
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* offer = new Offer{text, taken};
    const bool owned = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                                   provide, release, offer);
    // Refused, GTK never calls release() for it.
    if (!owned) delete offer;
    gtk_target_table_free(targets, count);
    answer(owned);
  });
  if (!set) return fail("The clipboard did not answer.");
  if (!*set) return fail("The clipboard could not be taken over.");
  std::lock_guard lock(mutex_);
  taken_ = std::move(taken);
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
    taken_.reset();
  }
  if (!cleared) return fail("The clipboard did not answer.");
  if (!*cleared) return fail("The clipboard could not be emptied.");
  return {};
}

bool GtkTextClipboard::text_taken() {
  std::lock_guard lock(mutex_);
  return taken_ && taken_->load();
}

}  // namespace murmelo::platform
