/*
 * Serves an in-memory dictation backend over HTTP. handle passes each request to route, which
 * looks up the path in the fixed kRoutes table, checks the method and, where needed, the bearer
 * token, reads POST bodies as JSON objects and calls a member handler. A device signs in in three
 * steps: device_start issues a code and a poll secret, connect_page attaches a grant and sends the
 * browser to the program's local listener, and device_poll trades code, poll and grant for a
 * device token that signed-in routes require. Other methods let the caller steer the service:
 * queue canned answers, publish a release, issue tokens, change session settings, and read or wait
 * for recorded requests.
 */
#include "backend.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>

#include "base/ascii.h"
#include "base/text.h"
#include "text_tools.h"

namespace murmelo::local_service {
namespace {

// A path under this prefix is an API route, and endpoint_of removes the prefix to get the
// endpoint.
constexpr std::string_view kApiPrefix = "/api/dictation/";
// Every endpoint under this prefix is served by the single release_archive route.
constexpr std::string_view kReleasesPrefix = "murmelo/releases/";
// A sign-in waits at most 30 minutes in the program; keep its code a little longer than that.
constexpr std::int64_t kSignInLifetimeMs = 31 * 60 * 1000;
// device_start removes expired sign-ins first, then evicts the oldest until there is room for one
// more.
constexpr std::size_t kMaxSignIns = 1000;
// session_start drops the oldest issued session once this count is exceeded.
constexpr std::size_t kMaxSessions = 10000;
// record drops the oldest recorded request once the log grows past this.
constexpr std::size_t kRequestLogLimit = 10000;

// `bytes` random bytes from the system's generator, written with `alphabet`.
std::string random_text(std::size_t length, std::string_view alphabet) {
  // Each loop draws one byte and adds at most one letter, so rejected bytes only cost extra draws.
  std::string out;
  unsigned char byte = 0;
  while (out.size() < length) {
    if (RAND_bytes(&byte, 1) != 1) std::terminate();  // no randomness means no safe tokens at all
    // Rejection keeps every letter of the alphabet equally likely.
    if (byte >= 256 - 256 % alphabet.size()) continue;
    // For a 10-letter alphabet the cutoff is 256 - 6 = 250, so bytes 250 to 255 are drawn again.
    // All three alphabets below have a power-of-two size, so for them nothing is ever rejected.
    out += alphabet[byte % alphabet.size()];
  }
  return out;
}

constexpr std::string_view kHex = "0123456789abcdef";
// The 32 letters leave out I, O, 0 and 1.
constexpr std::string_view kCodeLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// These 64 letters need no percent-encoding in the redirect query that connect_page builds.
constexpr std::string_view kGrantLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The body pairs a code the client can test with a message it can show, e.g.
// {"code":"not_found","error":"Not found."}.
HttpResponse error_answer(int status, std::string_view code, std::string_view message) {
  return HttpResponse::json_answer(status, json{{"code", code}, {"error", message}});
}

HttpResponse bad_request(std::string_view message) {
  return error_answer(400, "bad_request", message);
}

HttpResponse signed_out() {
  return error_answer(403, "signed_out", "This device is signed out. Sign in again.");
}

HttpResponse not_found() {
  return error_answer(404, "not_found", "Not found.");
}

// The Allow header repeats the route's allow text unchanged, e.g. "HEAD, POST".
HttpResponse method_not_allowed(std::string_view allowed) {
  HttpResponse response = error_answer(405, "method_not_allowed", "Method not allowed.");
  response.headers.emplace_back("Allow", allowed);
  return response;
}

// title and body go into the page as markup without escaping, so callers pass HTML that is already
// escaped.
HttpResponse html_page(int status, std::string_view title, std::string_view body) {
  HttpResponse response;
  response.status = status;
  response.content_type = "text/html; charset=utf-8";
  response.body = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                  std::string(title) +
                  "</title><style>body{font-family:system-ui,sans-serif;max-width:40em;margin:3em "
                  "auto;padding:0 1em;line-height:1.5;color:#1f1d26;background:#f6f4ef}h1{font-"
                  "size:1.6em}code,kbd{background:#e9e5dc;padding:0 .3em;border-radius:4px}</"
                  "style></head><body>" +
                  std::string(body) + "</body></html>\n";
  // Stops the page from being stored; the connect page's link carries a grant.
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

// A missing member and a member that is not a string both give nullopt, and callers treat either
// one as absent.
std::optional<std::string> string_member(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The value of `key` in a query, read as the program's listener reads it: pairs split at "&", each
// at its first "=", nothing decoded, the last of repeated keys counting.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  std::optional<std::string> value;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) {
      // For "a=1&code&code=X" and key "code", the bare "code" first sets an empty value and then
      // "code=X" overwrites it with "X".
      value = std::string(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return value;
}

// Empty text counts as made only of the alphabet.
bool only_of(std::string_view text, std::string_view alphabet) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return alphabet.find(c) != std::string_view::npos; });
}

HttpResponse help_page() {
  return html_page(200, "Murmelo help", R"(<h1>Murmelo help</h1>
<p>Murmelo turns what you say into text in the application you are working in.</p>
<h2>Dictating</h2>
<p>Hold the dictation shortcut, speak, and let go: the words are typed where the cursor is. In
toggle mode, press the shortcut once to start and once more to stop. <kbd>Esc</kbd> cancels a
recording.</p>
<h2>Rewriting and translating</h2>
<p>Select text and use the transform shortcut to say how it should change. The translate shortcut
opens a menu of languages; what you then say is typed in the language you picked.</p>
<h2>Without a connection</h2>
<p>Recordings made while the service cannot be reached are kept and transcribed once it answers
again. Failed recordings can be retried from the history.</p>
<h2>This service</h2>
<p>You are using the local service, a stand-in for the web service that runs on this computer. It
signs any device in without an account, answers text requests with simple local rules, and keeps
everything in memory until it stops.</p>
)");
}

HttpResponse update_manifest() {
  // The running version with no installers: an updater never finds anything to install here.
  return HttpResponse::json_answer(200, json{{"version", MURMELO_VERSION},
                                             {"notes", "Local service: no updates are offered."},
                                             {"pub_date", "2025-01-01T00:00:00Z"},
                                             {"platforms", json::object()}});
}

}  // namespace

// The name is matched case-insensitively and the first match wins. A missing header returns "",
// the same as an empty one.
std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_equal_ignoring_case(key, name)) return value;
  }
  return "";
}

// The scheme must match exactly, including case and the single space. "Bearer abc" gives "abc",
// while "Bearer " alone or "bearer abc" give "".
std::string HttpRequest::bearer_token() const {
  const std::string value = header("Authorization");
  constexpr std::string_view kScheme = "Bearer ";
  if (value.size() <= kScheme.size() || !value.starts_with(kScheme)) return "";
  return value.substr(kScheme.size());
}

// The JSON is parsed without exceptions. Malformed text becomes a null value, which route then
// rejects because it is not an object.
json HttpRequest::json_body() const {
  json value = json::parse(body, nullptr, false);
  return value.is_discarded() ? json() : value;
}

HttpResponse HttpResponse::json_answer(int status, const json& body) {
  HttpResponse response;
  response.status = status;
  response.body = dump_json(body);
  return response;
}

Answer Answer::json_answer(int status, const json& body) {
  Answer answer;
  answer.status = status;
  answer.body = dump_json(body);
  return answer;
}

Answer Answer::raw(int status, std::string body, std::string content_type) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.content_type = std::move(content_type);
  return answer;
}

Answer Answer::usual() {
  return Answer();
}

Answer Answer::dropped() {
  Answer answer;
  answer.drop_connection = true;
  return answer;
}

// after, cut_after and only_for each return a changed copy, so calls chain:
// Answer::json_answer(200, body).after(wait).only_for("POST").
Answer Answer::after(Millis wait) const {
  Answer answer = *this;
  answer.delay = wait;
  return answer;
}

Answer Answer::cut_after(std::size_t bytes, Millis hold_open) const {
  Answer answer = *this;
  answer.body_bytes_sent = bytes;
  answer.hold = hold_open;
  return answer;
}

// take_answer serves this answer only to requests with this method; an empty method matches any
// request.
Answer Answer::only_for(std::string method_name) const {
  Answer answer = *this;
  answer.method = std::move(method_name);
  return answer;
}

// "/api/dictation/app/me" gives "app/me" and "/murmelo/help" gives "murmelo/help". A path without
// a leading slash is returned unchanged.
std::string endpoint_of(std::string_view path) {
  if (path.starts_with(kApiPrefix)) return std::string(path.substr(kApiPrefix.size()));
  if (path.starts_with('/')) path.remove_prefix(1);
  return std::string(path);
}

// secure_ records whether TLS options were given; latest_release uses it to pick the scheme of the
// archive address.
Backend::Backend(const Options& options) : secure_(options.tls.has_value()) {
  accounts_.with([&](Accounts& a) {
    a.max_seconds = options.max_seconds;
    a.model = options.model;
  });
}

// Any std::exception thrown while routing becomes a 500 "internal" answer that carries the
// exception's message.
HttpResponse Backend::handle(const HttpRequest& request) {
  try {
    return route(request);
  } catch (const std::exception& e) {
    return error_answer(500, "internal", e.what());
  }
}

// One endpoint: where it is, the methods it takes (as the Allow header names them; "GET" takes HEAD
// as well) and whether it needs a signed-in device.
struct Backend::Route {
  bool api;  // under the API prefix, or a page of the web site
  std::string_view endpoint;
  std::string_view allow;
  // When set, route refuses the call with signed_out unless the bearer token names a registered
  // device.
  bool signed_in;
  Handler handler;
};

// route takes the first entry whose api flag and endpoint both match. device/start names HEAD
// itself because its list has no GET.
const Backend::Route Backend::kRoutes[] = {
    {false, "murmelo/connect", "GET", false, &Backend::connect_page},
    {false, "murmelo/help", "GET", false, &Backend::help},
    {false, "murmelo/latest.json", "GET", false, &Backend::latest_release},
    {false, kReleasesPrefix, "GET", false, &Backend::release_archive},
    {true, "device/start", "HEAD, POST", false, &Backend::device_start},
    {true, "device/poll", "POST", false, &Backend::device_poll},
    {true, "app/me", "GET", true, &Backend::me},
    {true, "app/session", "POST", true, &Backend::session_start},
    {true, "app/session/end", "POST", true, &Backend::session_end},
    {true, "app/accept-terms", "POST", true, &Backend::accept_terms},
    {true, "app/signout", "POST", true, &Backend::sign_out},
    {true, "app/polish", "POST", true, &Backend::polish},
    {true, "app/transform", "POST", true, &Backend::transform_text},
    {true, "app/summarize", "POST", true, &Backend::summarize_transcript},
};

namespace {

// HEAD passes whenever "GET" appears anywhere in the list. Otherwise the list is split at commas,
// leading spaces are trimmed and names must match exactly: "HEAD, POST" yields "HEAD" and "POST".
bool allows(std::string_view allow, std::string_view method) {
  if (method == "HEAD" && allow.find("GET") != std::string_view::npos) return true;
  for (std::size_t start = 0; start < allow.size();) {
    // min turns a missing comma (npos) into the end of the string, so the last name ends there.
    const std::size_t comma = std::min(allow.find(',', start), allow.size());
    std::string_view name = allow.substr(start, comma - start);
    while (name.starts_with(' ')) name.remove_prefix(1);
    if (name == method) return true;
    start = comma + 1;
  }
  return false;
}

}  // namespace

HttpResponse Backend::route(const HttpRequest& request) {
  // The API side is decided from the raw path, while the lookup uses request.endpoint.
  const bool api = request.path.starts_with(kApiPrefix);
  // Every archive is one route.
  const std::string_view endpoint = !api && request.endpoint.starts_with(kReleasesPrefix)
                                        ? kReleasesPrefix
                                        : std::string_view(request.endpoint);
  // "murmelo/releases/a.tar.gz" is looked up as the bare prefix; release_archive later reads the
  // name after it.
  const auto found = std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& r) {
    return r.api == api && r.endpoint == endpoint;
  });
  // An unknown endpoint gets 404 before the method is checked, so only known endpoints ever answer
  // 405.
  if (found == std::end(kRoutes)) return not_found();
  if (!allows(found->allow, request.method)) return method_not_allowed(found->allow);

  const std::string token = found->signed_in ? request.bearer_token() : std::string();
  // The token is checked before the body is read, so a signed-out device gets 403 even when its
  // body is malformed.
  if (found->signed_in && (token.empty() || !token_valid(token))) return signed_out();
  json body;
  // Only POST bodies are parsed. Other methods reach the handler with a null body.
  if (request.method == "POST") {
    body = request.json_body();
    if (!body.is_object()) return bad_request("The request body must be a JSON object.");
  }
  return (this->*found->handler)(Call{request, token, body});
}

HttpResponse Backend::help(const Call&) {
  return help_page();
}

// Until a release is published, the fixed manifest is returned.
HttpResponse Backend::latest_release(const Call& call) {
  const std::optional<Release> release = release_.copy();
  if (!release) return update_manifest();
  // The archive's address on this service as the client reached it.
  const std::string url = std::string(secure_ ? "https://" : "http://") +
                          call.request.header("Host") + "/" + std::string(kReleasesPrefix) +
                          release->archive_name;
  return HttpResponse::json_answer(
      200, json{{"version", release->version},
                {"notes", release->notes},
                {"pub_date", "2026-01-01T00:00:00Z"},
                {"platforms",
                 {{release->platform, {{"url", url}, {"signature", release->signature}}}}}});
}

HttpResponse Backend::release_archive(const Call& call) {
  const std::string_view name =
      std::string_view(call.request.endpoint).substr(kReleasesPrefix.size());
  const std::optional<Release> release = release_.copy();
  // The name must equal the published archive name exactly, so any other name, or a request made
  // before anything is published, gets 404.
  if (!release || name != release->archive_name) return not_found();
  HttpResponse response;
  response.content_type = "application/gzip";
  response.body = release->archive;
  return response;
}

void Backend::publish_release(Release release) {
  // A newly published release replaces the previous one, and its old archive name then returns
  // 404.
  release_.set(std::move(release));
}

HttpResponse Backend::device_start(const Call& call) {
  // HEAD is the program's connection warm-up: it must not start a sign-in.
  if (call.request.method == "HEAD") return HttpResponse::json_answer(200, json::object());
  const std::int64_t now = system_clock().monotonic_ms();
  // The code is what the browser's link carries; the poll secret goes only to the device that
  // polls.
  std::string code = random_text(10, kCodeLetters);
  std::string poll = random_text(32, kHex);
  accounts_.with([&](Accounts& a) {
    // Expired sign-ins are removed before the cap is checked, so eviction touches only sign-ins
    // that are still live.
    std::erase_if(a.sign_ins, [&](const auto& entry) {
      return now - entry.second.started_ms > kSignInLifetimeMs;
    });
    while (a.sign_ins.size() >= kMaxSignIns) {
      const auto oldest = std::min_element(
          a.sign_ins.begin(), a.sign_ins.end(),
          [](auto& x, auto& y) { return x.second.started_ms < y.second.started_ms; });
      a.sign_ins.erase(oldest);
    }
    // An empty grant marks the sign-in as not yet opened in the browser. If a generated code is
    // already present, its entry is replaced.
    a.sign_ins[code] = SignIn{poll, "", now};
  });
  return HttpResponse::json_answer(200, json{{"code", code}, {"poll", poll}});
}

HttpResponse Backend::connect_page(const Call& call) {
  const HttpRequest& request = call.request;
  const auto refused = [] {
    return html_page(400, "Murmelo",
                     "<h1>Murmelo</h1><p>This sign-in link is not valid or has expired. Start the "
                     "sign-in again from the app.</p>");
  };
  const std::string code = query_value(request.query, "code").value_or("");
  const std::string port_text = query_value(request.query, "port").value_or("");
  int port = 0;
  // The port must be all decimal digits in the range 1 to 65535. "", "80x" and "0" are all
  // refused.
  const auto [end, error] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (error != std::errc() || end != port_text.data() + port_text.size() || port < 1 ||
      port > 65535) {
    return refused();
  }
  // Only codes this service issued (and so only its own letters) ever reach the redirect address.
  const std::int64_t now = system_clock().monotonic_ms();
  const std::optional<std::string> grant =
      accounts_.with([&](Accounts& a) -> std::optional<std::string> {
        const auto it = a.sign_ins.find(code);
        if (it == a.sign_ins.end() || now - it->second.started_ms > kSignInLifetimeMs)
          return std::nullopt;
        // The grant is created on the first visit and then reused, so opening the link again leads
        // to the same redirect.
        if (it->second.grant.empty()) it->second.grant = random_text(43, kGrantLetters);
        return it->second.grant;
      });
  if (!grant) return refused();

  // The browser goes straight back to the program's listener, which only ever runs on this machine.
  std::string location =
      "http://127.0.0.1:" + std::to_string(port) + "/done?code=" + code + "&grant=" + *grant;
  const std::string lang = query_value(request.query, "lang").value_or("");
  // lang is passed on only if it is exactly two lowercase ASCII letters; anything else is dropped
  // without a word.
  if (lang.size() == 2 && only_of(lang, "abcdefghijklmnopqrstuvwxyz")) location += "&lang=" + lang;

  std::string link = location;  // the address as HTML text: its "&" written as "&amp;"
  // The search starts again one past the replaced "&", which skips the "&" of the inserted "&amp;"
  // so it is not escaped a second time.
  for (std::size_t at = link.find('&'); at != std::string::npos; at = link.find('&', at + 1)) {
    link.replace(at, 1, "&amp;");
  }
  // The body's link serves clients that do not follow the Location header.
  HttpResponse response =
      html_page(302, "Murmelo",
                "<h1>Murmelo</h1><p>Signing in&hellip; <a href=\"" + link + "\">Continue</a></p>");
  response.headers.emplace_back("Location", location);
  return response;
}

HttpResponse Backend::device_poll(const Call& call) {
  const json& body = call.body;
  const auto code = string_member(body, "code");
  const auto poll = string_member(body, "poll");
  const auto device = string_member(body, "device");
  const auto grant = string_member(body, "grant");
  if (!code || !poll || !device || !grant) {
    return bad_request("code, poll, device and grant are required.");
  }

  const std::int64_t now = system_clock().monotonic_ms();
  enum class Outcome { kUnknown, kPending, kDenied, kApproved } outcome = Outcome::kUnknown;
  // The token is created before the lock is taken and is thrown away unless the poll is approved.
  const std::string token = random_text(64, kHex);
  std::string name = text::first_chars(text::trim(*device), 100);
  // The device name is trimmed and cut to 100 characters; a blank name becomes "unnamed device".
  if (name.empty()) name = "unnamed device";
  accounts_.with([&](Accounts& a) {
    const auto it = a.sign_ins.find(*code);
    // An unknown code, a wrong poll secret or an expired sign-in all leave the outcome as
    // kUnknown.
    if (it == a.sign_ins.end() || it->second.poll != *poll ||
        now - it->second.started_ms > kSignInLifetimeMs) {
      return;
    }
    if (it->second.grant.empty()) {
      outcome = Outcome::kPending;
    } else if (it->second.grant != *grant) {
      outcome = Outcome::kDenied;
    } else {
      outcome = Outcome::kApproved;
      a.sign_ins.erase(it);  // a code signs in one device, once
      a.devices[token] = Device{token, name, "", ""};
    }
  });
  switch (outcome) {
    case Outcome::kUnknown:
      return error_answer(400, "invalid_code", "This sign-in has expired. Try again.");
    case Outcome::kPending:
      return HttpResponse::json_answer(200, json{{"status", "pending"}});
    case Outcome::kDenied:
      return HttpResponse::json_answer(200, json{{"status", "denied"}});
    case Outcome::kApproved:
      break;
  }
  return HttpResponse::json_answer(200, json{{"status", "approved"}, {"token", token}});
}

HttpResponse Backend::me(const Call& call) {
  // The device is copied while accounts_ is held, so the answer is built outside with.
  const std::optional<Device> device = accounts_.with([&](Accounts& a) -> std::optional<Device> {
    const auto it = a.devices.find(call.token);
    return it == a.devices.end() ? std::nullopt : std::optional(it->second);
  });
  if (!device) return signed_out();
  return HttpResponse::json_answer(
      200, json{{"signedIn", true}, {"device", device->name}, {"terms", device->terms_version}});
}

HttpResponse Backend::session_start(const Call& call) {
  const std::string kind = string_member(call.body, "kind").value_or("");
  // Any other kind, including a missing one, is refused before anything is stored.
  if (kind != "dictation" && kind != "meeting") {
    return bad_request("kind must be \"dictation\" or \"meeting\".");
  }
  IssuedSession session;
  session.session_id = "ses_" + random_text(24, kHex);
  session.api_key = "lk_" + random_text(48, kHex);
  session.kind = kind;
  session.device_token = call.token;
  accounts_.with([&](Accounts& a) {
    // The session keeps the limits in force when it is issued; later calls to set_max_seconds or
    // set_model do not change it.
    session.max_seconds = a.max_seconds;
    session.model = a.model;
    a.sessions.push_back(session);
    if (a.sessions.size() > kMaxSessions) a.sessions.pop_front();
  });
  return HttpResponse::json_answer(200, json{{"sessionId", session.session_id},
                                             {"apiKey", session.api_key},
                                             {"maxSeconds", session.max_seconds},
                                             {"model", session.model}});
}

HttpResponse Backend::session_end(const Call& call) {
  const auto session_id = string_member(call.body, "sessionId");
  const auto seconds = call.body.find("seconds");
  // seconds must be a JSON number and not negative; a number sent as a string is refused.
  if (!session_id || seconds == call.body.end() || !seconds->is_number() ||
      seconds->get<double>() < 0) {
    return bad_request("sessionId and a non-negative number of seconds are required.");
  }
  const bool found = accounts_.with([&](Accounts& a) {
    for (IssuedSession& session : a.sessions) {
      // A session matches only the device that started it; a repeated end overwrites the recorded
      // seconds.
      if (session.session_id == *session_id && session.device_token == call.token) {
        session.ended_seconds = seconds->get<double>();
        return true;
      }
    }
    return false;
  });
  if (!found) return error_answer(404, "unknown_session", "Unknown session.");
  return HttpResponse::json_answer(200, json::object());
}

HttpResponse Backend::accept_terms(const Call& call) {
  const auto version = string_member(call.body, "version");
  const auto language = string_member(call.body, "language");
  if (!version || !language) return bad_request("version and language are required.");
  accounts_.with([&](Accounts& a) {
    const auto it = a.devices.find(call.token);
    // A device that is already gone is skipped, and the answer is still 200.
    if (it == a.devices.end()) return;
    it->second.terms_version = *version;
    it->second.terms_language = *language;
  });
  return HttpResponse::json_answer(200, json::object());
}

HttpResponse Backend::sign_out(const Call& call) {
  // Later calls with this token get 403 signed_out from route.
  revoke_token(call.token);
  return HttpResponse::json_answer(200, json::object());
}

HttpResponse Backend::polish(const Call& call) {
  const auto text = string_member(call.body, "text");
  if (!text) return bad_request("text is required.");
  const std::string translate = text::trim(string_member(call.body, "translate").value_or(""));
  // Any non-blank translate target returns the text unchanged, with a note.
  if (!translate.empty()) {
    return HttpResponse::json_answer(
        200, json{{"text", *text},
                  {"note", "The local service does not translate; the text is unchanged."}});
  }
  std::vector<std::string> dictionary;
  const auto list = call.body.find("dictionary");
  if (list != call.body.end() && list->is_array()) {
    for (const json& entry : *list) {
      // Non-string entries are skipped, and a missing or non-array dictionary counts as empty.
      if (entry.is_string()) dictionary.push_back(entry.get<std::string>());
    }
  }
  return HttpResponse::json_answer(200, json{{"text", clean_up(*text, dictionary)}});
}

HttpResponse Backend::transform_text(const Call& call) {
  const auto text = string_member(call.body, "text");
  const auto command = string_member(call.body, "command");
  if (!text || !command) return bad_request("text and command are required.");
  return HttpResponse::json_answer(200, json{{"text", transform(*text, *command)}});
}

HttpResponse Backend::summarize_transcript(const Call& call) {
  const auto transcript = string_member(call.body, "transcript");
  if (!transcript) return bad_request("transcript is required.");
  // A transcript of only whitespace gets 422 instead of an empty summary.
  if (text::trim(*transcript).empty()) {
    return error_answer(422, "empty_transcript", "There is nothing to summarize.");
  }
  return HttpResponse::json_answer(200, json{{"text", summarize(*transcript)}});
}

void Backend::queue_answer(std::string endpoint, Answer answer) {
  // Answers wait in a queue per endpoint and are served first in, first out.
  answers_.with([&](auto& answers) { answers[std::move(endpoint)].push_back(std::move(answer)); });
}

// Returns the first queued answer whose method is empty or equal to the request's and removes it,
// so each answer is served once. With [POST-only A, any B] queued, a GET takes B and A stays in
// the queue.
std::optional<Answer> Backend::take_answer(std::string_view endpoint, std::string_view method) {
  return answers_.with([&](auto& answers) -> std::optional<Answer> {
    const auto queue = answers.find(endpoint);
    if (queue == answers.end()) return std::nullopt;
    auto& list = queue->second;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Answer& answer) {
      return answer.method.empty() || answer.method == method;
    });
    if (it == list.end()) return std::nullopt;
    Answer answer = std::move(*it);
    list.erase(it);
    return answer;
  });
}

void Backend::record(const HttpRequest& request) {
  {
    std::lock_guard lock(requests_mutex_);
    // next_sequence_ is never reset, even by clear_requests, so sequence numbers only grow and
    // wait_for_request's marks stay valid.
    requests_.push_back(Recorded{next_sequence_++, request});
    if (requests_.size() > kRequestLogLimit) requests_.pop_front();
  }
  // Waiters are woken after the lock is released.
  requests_changed_.notify_all();
}

// Copies the log under the lock. Without an endpoint, every recorded request is returned.
std::vector<HttpRequest> Backend::requests(std::optional<std::string_view> endpoint) const {
  std::lock_guard lock(requests_mutex_);
  std::vector<HttpRequest> out;
  for (const Recorded& recorded : requests_) {
    if (!endpoint || recorded.request.endpoint == *endpoint) out.push_back(recorded.request);
  }
  return out;
}

std::optional<HttpRequest> Backend::wait_for_request(std::string_view endpoint, Millis timeout) {
  std::unique_lock lock(requests_mutex_);
  std::optional<HttpRequest> found;
  const auto next = [&] {
    // after is the sequence of the last request handed out for this endpoint; 0 if none has been.
    const std::uint64_t after = taken_.contains(endpoint) ? taken_.find(endpoint)->second : 0;
    for (const Recorded& recorded : requests_) {
      if (recorded.sequence > after && recorded.request.endpoint == endpoint) {
        // Marking the request taken makes the next call return the following one. With requests 5
        // and 8 recorded for "app/me", the first call returns 5, the second 8, and the third
        // waits.
        taken_.insert_or_assign(std::string(endpoint), recorded.sequence);
        found = recorded.request;
        return true;
      }
    }
    return false;
  };
  // The predicate is checked before any waiting, so a request already recorded is returned at
  // once. found stays empty if the timeout passes.
  requests_changed_.wait_for(lock, timeout, next);
  return found;
}

void Backend::clear_requests() {
  std::lock_guard lock(requests_mutex_);
  requests_.clear();
  // With the marks cleared, every request recorded later counts as not yet taken.
  taken_.clear();
}

void Backend::add_websocket_route(std::string endpoint, WebSocketRoute route) {
  // Registering an endpoint again replaces its route.
  websocket_routes_.with([&](auto& routes) { routes[std::move(endpoint)] = std::move(route); });
}

std::optional<WebSocketRoute> Backend::websocket_route(std::string_view endpoint) const {
  return websocket_routes_.with([&](const auto& routes) -> std::optional<WebSocketRoute> {
    const auto it = routes.find(endpoint);
    return it == routes.end() ? std::nullopt : std::optional(it->second);
  });
}

// Registers a device directly, without the code, grant and poll steps.
std::string Backend::issue_token(std::string device_name) {
  std::string token = random_text(64, kHex);
  accounts_.with([&](Accounts& a) {
    a.devices[token] = Device{token, std::move(device_name), "", ""};
  });
  return token;
}

void Backend::revoke_token(const std::string& token) {
  // An unknown token is simply ignored.
  accounts_.with([&](Accounts& a) { a.devices.erase(token); });
}

bool Backend::token_valid(const std::string& token) const {
  return accounts_.with([&](const Accounts& a) { return a.devices.contains(token); });
}

std::vector<Device> Backend::devices() const {
  return accounts_.with([](const Accounts& a) {
    std::vector<Device> out;
    for (const auto& [token, device] : a.devices) out.push_back(device);
    return out;
  });
}

// Affects only sessions started afterwards.
void Backend::set_max_seconds(std::uint64_t seconds) {
  accounts_.with([&](Accounts& a) { a.max_seconds = seconds; });
}

void Backend::set_model(std::string model) {
  accounts_.with([&](Accounts& a) { a.model = std::move(model); });
}

std::vector<IssuedSession> Backend::sessions() const {
  return accounts_.with([](const Accounts& a) {
    return std::vector<IssuedSession>(a.sessions.begin(), a.sessions.end());
  });
}

std::optional<IssuedSession> Backend::session_for_key(std::string_view api_key) const {
  return accounts_.with([&](const Accounts& a) -> std::optional<IssuedSession> {
    // Sessions already dropped under kMaxSessions can no longer be found by their key.
    for (const IssuedSession& session : a.sessions) {
      if (session.api_key == api_key) return session;
    }
    return std::nullopt;
  });
}

}  // namespace murmelo::local_service
