/*
 * Serves the program's pages from resources built into the binary, through a custom URI scheme.
 * register_page_assets registers the resource bundle, which must happen before any lookup here can
 * find a file. serve_pages binds answer_page_request to the scheme and marks the scheme secure.
 * Each request's path is looked up under the pages root and answered with its bytes, a type chosen
 * by extension and a Content-Security-Policy header. shell_asset reads other bundled files, by
 * name, from a separate root.
 */
#include "app/linux/page_assets.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "backend/pages.h"

extern "C" void murmelo_pages_register_resource(void);

namespace murmelo::app {

namespace {

// Only URIs with this host are served: a request for path "/index.html" is looked up as
// "/app/murmelo/ui/index.html".
constexpr std::string_view kPageHost = "app";
constexpr std::string_view kPagesRoot = "/app/murmelo/ui";
constexpr std::string_view kShellRoot = "/app/murmelo/shell/";

// The files are UTF-8, as the pages declare. No "nosniff": WebKit then refuses the styles and
// scripts of a custom scheme, and every file served here is our own anyway.
const char* content_type_of(std::string_view path) {
  const auto ends_with = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends_with(".html")) return "text/html";
  if (ends_with(".js")) return "text/javascript";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".json")) return "application/json";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".wav")) return "audio/wav";
  // Any other extension, or none, is sent as plain bytes.
  return "application/octet-stream";
}

void refuse(WebKitURISchemeRequest* request, const char* path) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No page %s", path);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer_page_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  // The comparison with a string_view compares text, not pointers; a URI that fails to parse or
  // has no host is refused.
  const bool our_host = parsed && g_uri_get_host(parsed) && g_uri_get_host(parsed) == kPageHost;
  if (parsed) g_uri_unref(parsed);
  // The leading '/' keeps the path joined to kPagesRoot as a subfolder rather than extending its
  // last name; a null path is reported as empty.
  if (!our_host || !path || path[0] != '/') return refuse(request, path ? path : "");

  const std::string resource = std::string(kPagesRoot) + path;
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  // A path with no bundled file gets a not-found error, not an empty page.
  if (!bytes) return refuse(request, path);

  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type_of(path));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", backend::kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_assets() {
  murmelo_pages_register_resource();
}

void serve_pages(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, backend::kPageScheme, answer_page_request,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, backend::kPageScheme);
}

std::string shell_asset(const char* name) {
  const std::string resource = std::string(kShellRoot) + name;
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  // A missing file gives an empty string, the same as an empty file would.
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The text is copied out, so the bytes can be released at once.
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace murmelo::app
