/*
 * Runs the browser sign-in. start_signin opens a loopback listener, asks `device/start` for a code
 * and opens the connect page with the listener's port. It then spawns a task that waits in
 * wait_for_grant for the browser's "/done" callback, and exchange swaps code and grant through
 * `device/poll` for the token it writes to the credential store. check_callback reads only the
 * request line, and page and callback_answer build the single reply each connection receives. The
 * task reports its outcome only through events.
 */
#include "api/signin.h"

#include <map>
#include <utility>
#include <vector>

#include "base/events.h"
#include "base/text.h"
#include "base/ui_texts.h"

namespace murmelo::api {
namespace {

bool is_grant_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_valid_grant(std::string_view grant) {
  // Accepts 1 to 99 characters of letters, digits, "-" and "_". A 100-character grant, or one
  // holding "%", is refused.
  if (grant.empty() || grant.size() > 99) return false;
  for (char c : grant) {
    if (!is_grant_char(c)) return false;
  }
  return true;
}

// The device code goes into the connect address as it stands, so it may only hold characters that
// mean nothing special in a query.
bool is_plain_code(std::string_view code) {
  if (code.empty()) return false;
  for (char c : code) {
    // Adds "." and "~", which are also unreserved in a query.
    if (!is_grant_char(c) && c != '.' && c != '~') return false;
  }
  return true;
}

// Split at "&", each pair at its first "="; no percent-decoding; the last of a repeated key wins.
std::map<std::string, std::string, std::less<>> parse_query(std::string_view query) {
  std::map<std::string, std::string, std::less<>> pairs;
  std::size_t start = 0;
  // The `<=` also yields the empty segment after a trailing "&". "code=a&grant=b" (14 bytes) gives
  // the pair "code=a", then "grant=b" with amp clamped to 14, then start becomes 15 and the loop
  // ends. "a=1&" also stores the key "" with an empty value.
  while (start <= query.size()) {
    // find returns npos for the last pair, and min clamps it to the end of the query.
    const std::size_t amp = std::min(query.find('&', start), query.size());
    const std::string_view pair = query.substr(start, amp - start);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      pairs[std::string(pair)] = "";
    } else {
      pairs[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
    }
    start = amp + 1;
  }
  return pairs;
}

std::string page(CallbackOutcome outcome, PageLanguage language) {
  const bool valid = outcome == CallbackOutcome::kConnected;
  const std::string_view code = language == PageLanguage::kBulgarian ? "bg" : "en";
  // Only the connected page gets the done heading; a failed callback shows the name alone.
  const std::string_view heading =
      valid ? ui_text(code, UiText::kSigninPageDone) : std::string_view("Murmelo");
  const std::string_view paragraph =
      ui_text(code, valid ? UiText::kSigninPageConnected : UiText::kSigninPageNotCompleted);
  return std::string(
             "<!doctype html><html><head><meta charset=utf-8><title>Murmelo</title></head>"
             "<body style=\"font-family:system-ui,sans-serif;display:grid;place-items:center;"
             "height:90vh;background:#f6f4ef;color:#1f1d26\"><div style=\"text-align:center\">"
             "<div style=\"width:56px;height:56px;display:inline-grid;place-items:center;"
             "border-radius:14px;background:#7860e8;color:#fff;font:700 30px system-ui\">M</div>"
             "<h1>") +
         std::string(heading) + "</h1><p>" + std::string(paragraph) + "</p></div></body></html>";
}

void report_failure(EventSink& events) {
  // The error status goes out first, then `signin-failed`.
  emit_status(events, "error", kSigninNotCompleted);
  events.emit("signin-failed", nullptr);
}

// Exchanges code and grant for the device token and stores it. True once the token is stored.
bool exchange(ServiceClient& client, const DeviceStart& start, const std::string& grant,
              const std::string& device, Clock& clock, std::stop_token stop) {
  const json body = {
      {"code", start.code}, {"poll", start.poll}, {"device", device}, {"grant", grant}};
  // Only transport failures (status 0) are retried: up to five attempts with 2 seconds between
  // them, which is at most four sleeps. An HTTP error gives up at once. An answer that is not
  // "approved" ends on the first try, because the return below is reached on any success.
  for (int attempt = 1; attempt <= kPollAttempts; ++attempt) {
    ApiResult<json> answer =
        client.request(Method::kPost, "device/poll", std::nullopt, body, kRequestTimeLimit, stop);
    if (!answer.ok()) {
      if (answer.error().status != 0 || attempt == kPollAttempts) return false;
      // A false from sleep_for ends the exchange without another attempt.
      if (!clock.sleep_for(kPollRetryDelay, stop)) return false;
      continue;
    }
    const std::optional<std::string> token = decode_device_poll(answer.value());
    // True only when an approved token was decoded and the store accepted it.
    return token && client.credentials().write(*token).ok();
  }
  return false;
}

// A connection the listener has taken and not answered yet.
struct WaitingConnection {
  std::unique_ptr<platform::TcpConnection> connection;
  std::int64_t accepted_ms = 0;  // on the clock's monotonic scale
};

// Answers one request with its page; the connection is closed when it goes. The grant of the
// expected callback, or nothing.
std::optional<std::string> answer_request(platform::TcpConnection& connection,
                                          std::string_view request, const std::string& code) {
  const CallbackCheck check = check_callback(request, code);
  const CallbackOutcome outcome =
      check.grant ? CallbackOutcome::kConnected : CallbackOutcome::kNotCompleted;
  (void)connection.write_all(callback_answer(outcome, check.language));
  return check.grant;
}

}  // namespace

std::optional<DeviceStart> decode_device_start(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto code = value.find("code");
  auto poll = value.find("poll");
  if (code == value.end() || !code->is_string() || poll == value.end() || !poll->is_string()) {
    return std::nullopt;
  }
  return DeviceStart{code->get<std::string>(), poll->get<std::string>()};
}

std::optional<std::string> decode_device_poll(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto status = value.find("status");
  auto token = value.find("token");
  // Only status "approved" with a non-empty string token yields a token.
  if (status == value.end() || !status->is_string() || *status != "approved") return std::nullopt;
  if (token == value.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return token->get<std::string>();
}

CallbackCheck check_callback(std::string_view request_bytes, std::string_view code) {
  // Stray bytes are made valid UTF-8 before any comparison.
  const std::string request = text::to_valid_utf8(request_bytes);
  std::string_view line = request;
  // Only the request line is read, with its "\r" dropped.
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::vector<std::string_view> words = text::words(line);

  CallbackCheck check;
  // words[1] is the request target. "GET /done?code=abc&grant=g1&lang=bg HTTP/1.1" yields the
  // query "code=abc&grant=g1&lang=bg": Bulgarian, and grant "g1" when `code` is "abc".
  if (words.size() < 2 || !words[1].starts_with("/done?")) return check;
  const auto query = parse_query(words[1].substr(6));
  auto lang = query.find("lang");
  // The language is set even when the grant is refused, so the failure page is localized too.
  if (lang != query.end() && lang->second == "bg") check.language = PageLanguage::kBulgarian;
  auto got_code = query.find("code");
  auto grant = query.find("grant");
  // The code must match exactly, since no percent-decoding takes place.
  if (got_code != query.end() && got_code->second == code && grant != query.end() &&
      is_valid_grant(grant->second)) {
    check.grant = grant->second;
  }
  return check;
}

std::string callback_answer(CallbackOutcome outcome, PageLanguage language) {
  const std::string body = page(outcome, language);
  return "HTTP/1.1 200 OK\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "Cache-Control: no-store\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Connection: close\r\n"
         "\r\n" +
         body;
}

std::optional<std::string> wait_for_grant(platform::TcpListener& listener, const std::string& code,
                                          Clock& clock, std::stop_token stop) {
  // The deadline is fixed once; a monotonic clock is not moved by changes to wall time.
  const std::int64_t deadline = clock.monotonic_ms() + kCallbackDeadline.count();
  std::vector<WaitingConnection> waiting;  // oldest first
  while (!stop.stop_requested() && clock.monotonic_ms() < deadline) {
    // Everything that is waiting is taken and read side by side: a connection that sends nothing
    // must not hold up the browser's callback behind it.
    bool busy = false;
    // At most kMaxOpenCallbacks connections are taken per pass. Taking any of them marks the pass
    // busy, so the loop skips its sleep.
    for (std::size_t taken = 0; taken < kMaxOpenCallbacks; ++taken) {
      std::optional<std::unique_ptr<platform::TcpConnection>> connection = listener.try_accept();
      if (!connection) break;
      waiting.push_back({std::move(*connection), clock.monotonic_ms()});
      busy = true;
    }
    if (listener.failed()) return std::nullopt;
    // One `now` serves every silence check in this pass.
    const std::int64_t now = clock.monotonic_ms();
    for (auto it = waiting.begin(); it != waiting.end();) {
      Result<std::optional<std::string>> bytes = it->connection->try_read(kMaxCallbackBytes);
      // An empty optional means no bytes yet. A failed read counts as arrived, so the connection
      // is answered and removed.
      const bool arrived = !bytes.ok() || bytes->has_value();
      // A connection accepted at 1000 ms is still waited on at 5999 ms; at 6000 ms, 5000 is not
      // below the limit, so it is answered as an empty request.
      if (!arrived && now - it->accepted_ms < kCallbackReadLimit.count()) {
        ++it;
        continue;
      }
      // A failed read, or silence past the limit, is an empty request.
      const std::string request = bytes.ok() && bytes->has_value() ? **bytes : std::string();
      // The first valid callback ends the loop. Connections still waiting are destroyed with the
      // vector, unanswered.
      if (std::optional<std::string> grant = answer_request(*it->connection, request, code)) {
        return grant;
      }
      it = waiting.erase(it);
      busy = true;
    }
    // Past the cap, the connection that has waited longest makes room for the newer ones.
    while (waiting.size() > kMaxOpenCallbacks) {
      (void)answer_request(*waiting.front().connection, "", code);
      waiting.erase(waiting.begin());
    }
    // The loop sleeps only after a pass in which nothing was accepted or answered; a false from
    // sleep_for ends the wait.
    if (!busy && !clock.sleep_for(kAcceptPoll, stop)) return std::nullopt;
  }
  return std::nullopt;
}

std::string device_name(platform::SystemPaths& paths, const EnvReader& env) {
  const EnvReader read = env ? env : EnvReader(process_environment);
  // The name comes from outside and goes into JSON: a stray byte becomes U+FFFD here.
  if (auto name = read("COMPUTERNAME")) return text::to_valid_utf8(*name);
  if (auto name = read("HOSTNAME")) return text::to_valid_utf8(*name);
  if (std::string host = paths.host_name(); !host.empty()) return text::to_valid_utf8(host);
  return "linux";
}

Result<std::string> start_signin(const SigninContext& context, std::stop_token stop) {
  // The listener comes first because its port must be in the connect address. On any early return,
  // it is closed when the unique_ptr goes.
  std::unique_ptr<platform::TcpListener> listener =
      MURMELO_TRY(context.listeners.listen_loopback(kListenBacklog));

  const json started = MURMELO_TRY(context.client
                                       .request(Method::kPost, "device/start", std::nullopt,
                                                json::object(), kRequestTimeLimit, stop)
                                       .to_result());
  std::optional<DeviceStart> start = decode_device_start(started);
  // connect_url inserts the code unescaped, so a code with other characters is treated as an
  // unexpected response.
  if (!start || !is_plain_code(start->code)) return fail(kUnexpectedResponse);

  const std::string address = context.client.config().connect_url(start->code, listener->port());
  MURMELO_TRY(context.opener.open(address));

  const std::string device = device_name(context.paths);
  // The task captures client and clock by reference, so both must outlive it.
  ServiceClient& client = context.client;
  Clock& clock = context.runtime.clock();
  auto show = context.show_main_window;
  // The listener moves into the task through a shared pointer: std::function needs a copyable job.
  auto owned = std::make_shared<std::unique_ptr<platform::TcpListener>>(std::move(listener));
  context.runtime.spawn(
      [&client, &clock, owned, start = *start, device, show](std::stop_token stop) {
        std::optional<std::string> grant = wait_for_grant(**owned, start.code, clock, stop);
        // Closing before the exchange frees the port while `device/poll` may retry for several
        // seconds.
        owned->reset();  // the listener is closed in every outcome
        if (!grant || !exchange(client, start, *grant, device, clock, stop)) {
          report_failure(client.events());
          return;
        }
        client.events().emit("signed-in", nullptr);
        if (show) show();
      });
  return address;
}

JsonResult login(const SigninContext& context, std::stop_token stop) {
  // The connect address is discarded; the command answers null.
  MURMELO_TRY(start_signin(context, std::move(stop)));
  return json(nullptr);
}

}  // namespace murmelo::api
