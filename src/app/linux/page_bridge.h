#pragma once

// The bridge between the pages and the backend: each page's `invoke` arrives here as a script
// message whose reply settles the page's promise, and events go out to every page.
//
// Commands are handed to `dispatch` on the main loop; the answer may come from any thread and is
// carried back to the main loop before it reaches the page. Events may be emitted from any thread:
// they are queued in order and delivered on the main loop, so the emitter never waits.

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "base/events.h"
#include "base/json.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace murmelo::app {

class PageBridge final : public EventSink {
 public:
  using Dispatch =
      std::function<void(std::string_view command, const json& args, backend::CommandReply reply)>;

  // `site` is the service's web address ("https://host/"), given to the pages as `murmelo.site`
  // so their links are ones that open_url accepts.
  explicit PageBridge(std::string_view site);
  ~PageBridge() override;
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Where commands go; until it is set every call is refused.
  void set_dispatch(Dispatch dispatch);

  // Shared by every view, so each page gets the same bridge.
  WebKitUserContentManager* content_manager() { return content_manager_; }

  // A view whose pages receive the events.
  void add_view(WebKitWebView* view);

  void emit(std::string_view name, const json& payload) override;

 private:
  static int on_message(WebKitUserContentManager*, void* value, void* reply, void* self);
  static int deliver_queued(void* self);

  WebKitUserContentManager* content_manager_ = nullptr;
  Dispatch dispatch_;
  std::vector<WebKitWebView*> views_;

  std::mutex mutex_;  // guards the two members below
  std::deque<std::pair<std::string, json>> queued_;
  bool delivery_scheduled_ = false;
};

}  // namespace murmelo::app
