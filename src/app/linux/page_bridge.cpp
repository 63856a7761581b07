/*
 * Connects the pages' script messages to the backend dispatch and sends emitted events back to
 * every view. The constructor registers a reply-capable "murmelo" message handler on its own
 * content manager and injects the site constant followed by the bridge script at document start in
 * the top frame. Each message takes references to its reply and script context in a PendingReply,
 * and the answer callback encodes the result and hands it to send_reply on the default main
 * context. emit queues events under the mutex and schedules at most one idle delivery, which
 * empties the queue into one script per view.
 */
#include "app/linux/page_bridge.h"

#include <webkit2/webkit2.h>

#include "app/linux/page_assets.h"
#include "backend/bridge_message.h"

namespace murmelo::app {

namespace {

// Must match the "::murmelo" signal detail in the constructor, or messages would never reach
// on_message.
constexpr const char* kHandlerName = "murmelo";

// One page call waiting for its answer. The reply and the script context belong to the main loop.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string answer;
};

// Releases the references taken in on_message and deletes the PendingReply, so it must run exactly
// once for each one.
gboolean send_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_string(pending->context, pending->answer.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
  return G_SOURCE_REMOVE;
}

}  // namespace

PageBridge::PageBridge(std::string_view site)
    : content_manager_(webkit_user_content_manager_new()) {
  g_signal_connect(content_manager_, "script-message-with-reply-received::murmelo",
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_,
                                                                         kHandlerName, nullptr);
  const std::string source =
      "const murmeloSite = " + json(std::string(site)).dump() + ";\n" + shell_asset("bridge.js");
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);
}

PageBridge::~PageBridge() {
  // Disconnecting first stops later messages from reaching a destroyed bridge through this
  // pointer.
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  g_object_unref(content_manager_);
}

void PageBridge::set_dispatch(Dispatch dispatch) {
  dispatch_ = std::move(dispatch);
}

void PageBridge::add_view(WebKitWebView* view) {
  views_.push_back(view);
}

int PageBridge::on_message(WebKitUserContentManager*, void* value, void* reply, void* self) {
  auto* bridge = static_cast<PageBridge*>(self);
  auto* message = static_cast<JSCValue*>(value);
  auto* pending = new PendingReply{
      webkit_script_message_reply_ref(static_cast<WebKitScriptMessageReply*>(reply)),
      JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
      {}};
  // Called once, from whichever thread finished the command.
  backend::CommandReply answer = [pending](Result<json> result) {
    pending->answer = backend::encode_reply(result);
    g_main_context_invoke(nullptr, send_reply, pending);
  };

  // Starts as a failure so that a message that is not a string is answered with this error.
  Result<backend::Invocation> invocation = fail("The call is not text.");
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    invocation = backend::decode_invocation(text);
    g_free(text);
  }
  if (!invocation.ok()) {
    answer(fail(invocation.error()));
  } else if (!bridge->dispatch_) {
    answer(fail("Murmelo is still starting."));
  } else {
    bridge->dispatch_(invocation->command, invocation->args, std::move(answer));
  }
  return TRUE;
}

void PageBridge::emit(std::string_view name, const json& payload) {
  std::lock_guard lock(mutex_);
  queued_.emplace_back(std::string(name), payload);
  // An event arriving while a delivery is pending joins that batch. deliver_queued clears the flag
  // under the lock, so anything emitted after the swap schedules a new delivery.
  if (delivery_scheduled_) return;
  delivery_scheduled_ = true;
  g_idle_add_full(G_PRIORITY_DEFAULT, deliver_queued, this, nullptr);
}

int PageBridge::deliver_queued(void* self) {
  auto* bridge = static_cast<PageBridge*>(self);
  std::deque<std::pair<std::string, json>> events;
  {
    std::lock_guard lock(bridge->mutex_);
    // Swapping the events out lets the scripts be built and run without holding the lock.
    events.swap(bridge->queued_);
    bridge->delivery_scheduled_ = false;
  }
  // One script per view for the whole batch keeps a burst of level events cheap.
  std::string script = "if (window.__murmeloDeliver) {";
  for (const auto& [name, payload] : events) {
    script += "window.__murmeloDeliver(" + dump_json(json(name)) + "," + dump_json(payload) + ");";
  }
  script += "}";
  for (WebKitWebView* view : bridge->views_) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace murmelo::app
