// The local service over real sockets, with libcurl as the client: what the program and the tests
// rely on when they use it as their peer.

#include "local_service.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "text_tools.h"

namespace murmelo::local_service {
namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time from start until now, truncated to whole Millis, for the timing checks below.
Millis since(Clock::time_point start) {
  return std::chrono::duration_cast<Millis>(Clock::now() - start);
}

// Everything one call produced. result is curl's outcome, and status stays 0 when no HTTP answer
// arrived, as with a dropped connection or a timeout.
struct Reply {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case

  // Parsing with exceptions turned off gives a discarded value for an empty or non-JSON body.
  // Comparisons against that value then simply fail, and the test goes on instead of aborting.
  json json_body() const { return json::parse(body, nullptr, false); }
  // Returns "" for an absent header. name must be lower case, because on_header stores every name
  // lower-cased.
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// One request to send: the method word, the full URL, an optional body, and extra raw header lines
// such as "Authorization: Bearer ...".
struct Call {
  Call(std::string method, std::string url, std::optional<std::string> body = std::nullopt,
       std::vector<std::string> headers = {})
      : method(std::move(method)),
        url(std::move(url)),
        body(std::move(body)),
        headers(std::move(headers)) {}

  std::string method;
  std::string url;
  std::optional<std::string> body;
  std::vector<std::string> headers;
  std::string ca_pem;  // trust only this authority; empty uses the system's
  // A ten-second default makes a hung service fail the test instead of blocking it. The delay test
  // lowers it to 300 ms on purpose.
  long timeout_ms = 10000;
};

// One curl handle: calls made with the same Client reuse its kept-alive connection.
class Client {
 public:
  Client() : curl_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Reply send(const Call& call) {
    Reply reply;
    // Resetting clears the options left by the previous call but keeps live connections, so a
    // reused Client still rides its kept-alive connection.
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, call.timeout_ms);
    // Timeouts then work without signals, which matters because several tests send calls from
    // extra threads.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    // HEAD must use NOBODY rather than a custom method word; otherwise curl would wait for a body
    // that never comes.
    if (call.method == "HEAD") {
      curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    } else if (call.method != "GET") {
      curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    }
    if (call.body) {
      // curl does not copy POSTFIELDS, so the body must stay alive until perform returns. It does,
      // because call is held by reference for the whole of send.
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, call.body->c_str());
      // The explicit size sends the body in full, whatever bytes it contains.
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body->size()));
    }
    curl_slist* headers = nullptr;
    for (const std::string& header : call.headers)
      headers = curl_slist_append(headers, header.c_str());
    // Every body is labelled as JSON; the recording test checks that the service saw exactly this
    // header.
    if (call.body) headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    // CURL_BLOB_COPY has curl copy the PEM when the option is set, so the const_cast only
    // satisfies the struct's type and ca_pem is not written to.
    curl_blob authority{const_cast<char*>(call.ca_pem.data()), call.ca_pem.size(), CURL_BLOB_COPY};
    if (!call.ca_pem.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO_BLOB, &authority);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::on_body);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Client::on_header);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply.headers);
    // The result is kept even on failure. Tests read it for the cases without an HTTP answer, such
    // as CURLE_GOT_NOTHING or CURLE_OPERATION_TIMEDOUT.
    reply.result = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
    // The header list must outlive perform, so it is freed only once the transfer is over.
    curl_slist_free_all(headers);
    return reply;
  }

 private:
  // Returning the full byte count tells curl the chunk was taken whole; any smaller number would
  // abort the transfer.
  static size_t on_body(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }
  // Called once per header line. The status line and the final blank line have no colon and are
  // skipped. For "Content-Type: text/plain\r\n" the map gets "content-type" → "text/plain": the
  // name is lower-cased, leading spaces and trailing CR/LF are trimmed, and a repeated name keeps
  // its last value.
  static size_t on_header(char* data, size_t size, size_t count, void* out) {
    const std::string line(data, size * count);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      value.erase(value.find_last_not_of("\r\n") + 1);
      (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * count;
  }

  CURL* curl_;
};

// Each fetch uses its own Client, so separate fetches never share a connection.
Reply fetch(const Call& call) {
  Client client;
  return client.send(call);
}

// Records a failure and returns null when the start fails, so callers follow it with ASSERT_NE on
// the pointer.
std::unique_ptr<LocalService> start_service(Options options = {}) {
  auto started = LocalService::start(std::move(options));
  EXPECT_TRUE(started.ok()) << started.error();
  return started.ok() ? std::move(started).value() : nullptr;
}

class LocalServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = start_service();
    ASSERT_NE(service, nullptr);
  }

  // base_url already ends in "/", so "app/me" becomes base + "api/dictation/app/me", and the
  // service records that path as "/api/dictation/app/me".
  std::string api(const std::string& endpoint) const {
    return service->base_url() + "api/dictation/" + endpoint;
  }

  // The Authorization header is added only for a non-empty token. post(endpoint, body) therefore
  // makes the unauthenticated calls that device/start and device/poll use.
  Reply post(const std::string& endpoint, const json& body, const std::string& token = "") {
    Call call{"POST", api(endpoint), body.dump(), {}};
    if (!token.empty()) call.headers.push_back("Authorization: Bearer " + token);
    return fetch(call);
  }

  Reply get(const std::string& url, const std::string& token = "") {
    Call call{"GET", url, std::nullopt, {}};
    if (!token.empty()) call.headers.push_back("Authorization: Bearer " + token);
    return fetch(call);
  }

  std::unique_ptr<LocalService> service;
};

// A session takes the limits in force when it is issued: 3600 seconds and model "local" by
// default, then 60 and "tiny" once changed. Every session gets its own sessionId and apiKey.
TEST_F(LocalServiceTest, SessionsCarryTheConfiguredLimitsAndEndWithTheReportedLength) {
  const std::string token = service->issue_token("desk");
  Reply first = post("app/session", {{"kind", "dictation"}}, token);
  ASSERT_EQ(first.status, 200) << first.body;
  const json session = first.json_body();
  EXPECT_EQ(session["maxSeconds"], 3600);
  EXPECT_EQ(session["model"], "local");
  ASSERT_TRUE(session["sessionId"].is_string() && session["apiKey"].is_string());

  service->set_max_seconds(60);
  service->set_model("tiny");
  const json second = post("app/session", {{"kind", "meeting"}}, token).json_body();
  EXPECT_EQ(second["maxSeconds"], 60);
  EXPECT_EQ(second["model"], "tiny");
  EXPECT_NE(second["sessionId"], session["sessionId"]);
  EXPECT_NE(second["apiKey"], session["apiKey"]);

  // session_for_key looks a session up by its apiKey, not its sessionId. A key that was never
  // issued gives an empty optional.
  const auto issued = service->session_for_key(session["apiKey"].get<std::string>());
  ASSERT_TRUE(issued.has_value());
  EXPECT_EQ(issued->kind, "dictation");
  EXPECT_FALSE(issued->ended_seconds.has_value());
  EXPECT_FALSE(service->session_for_key("lk_made_up").has_value());

  // Ending a session stores the reported seconds, 13.0 here, as ended_seconds on the issued
  // session.
  const json end = {{"sessionId", session["sessionId"]}, {"seconds", 13.0}};
  EXPECT_EQ(post("app/session/end", end, token).status, 200);
  EXPECT_EQ(service->session_for_key(session["apiKey"].get<std::string>())->ended_seconds, 13.0);

  // Another device cannot end it, nor can a session that was never issued be ended.
  const std::string other = service->issue_token("other");
  EXPECT_EQ(post("app/session/end", end, other).status, 404);
  EXPECT_EQ(post("app/session/end", {{"sessionId", "ses_nope"}, {"seconds", 1.0}}, token).status,
            404);
  // Negative seconds give 400, not 404, so a bad length is told apart from an unknown or foreign
  // session.
  EXPECT_EQ(
      post("app/session/end", {{"sessionId", session["sessionId"]}, {"seconds", -1}}, token).status,
      400);
  // An unknown kind such as "lecture" is refused with 400.
  EXPECT_EQ(post("app/session", {{"kind", "lecture"}}, token).status, 400);
}

// A token can be unusable in three ways here: never issued, revoked by the service, or signed out
// by the device's own request.
TEST_F(LocalServiceTest, DeviceEndpointsAnswerMissingUnknownAndRevokedTokensAsSignedOut) {
  const std::string revoked = service->issue_token();
  service->revoke_token(revoked);
  const std::string signed_out_by_request = service->issue_token();
  EXPECT_EQ(post("app/signout", json::object(), signed_out_by_request).status, 200);
  EXPECT_FALSE(service->token_valid(signed_out_by_request));

  struct Case {
    std::string method;
    std::string endpoint;
  };
  const std::vector<Case> endpoints = {{"GET", "app/me"},           {"POST", "app/session"},
                                       {"POST", "app/session/end"}, {"POST", "app/accept-terms"},
                                       {"POST", "app/signout"},     {"POST", "app/polish"},
                                       {"POST", "app/transform"},   {"POST", "app/summarize"}};
  // The five header forms run against each of the eight endpoints, 40 requests in all, and every
  // one must answer 403 with code "signed_out".
  const std::vector<std::string> authorizations = {
      "", "Authorization: Bearer not-a-token", "Authorization: Bearer " + revoked,
      "Authorization: Bearer " + signed_out_by_request, "Authorization: Basic " + revoked};
  for (const Case& c : endpoints) {
    for (const std::string& authorization : authorizations) {
      Call call{c.method, api(c.endpoint), std::nullopt, {}};
      // POST calls carry a body with both kind and text, so the refusal depends on the token and
      // not on a missing field.
      if (c.method == "POST") call.body = json{{"kind", "dictation"}, {"text", "x"}}.dump();
      if (!authorization.empty()) call.headers.push_back(authorization);
      const Reply reply = fetch(call);
      SCOPED_TRACE(c.endpoint + " with \"" + authorization + "\"");
      EXPECT_EQ(reply.status, 403);
      EXPECT_EQ(reply.json_body()["code"], "signed_out");
      EXPECT_TRUE(reply.json_body()["error"].is_string());
    }
  }

  const std::string token = service->issue_token("laptop");
  const Reply me = get(api("app/me"), token);
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.json_body()["device"], "laptop");
  // Accepting terms stores the version and language on the device record, which devices() exposes
  // with the token as its key.
  EXPECT_EQ(post("app/accept-terms", {{"version", "2024-05"}, {"language", "bg"}}, token).status,
            200);
  const std::vector<Device> devices = service->devices();
  const auto laptop = std::find_if(devices.begin(), devices.end(),
                                   [&](const Device& d) { return d.token == token; });
  ASSERT_NE(laptop, devices.end());
  EXPECT_EQ(laptop->terms_version, "2024-05");
  EXPECT_EQ(laptop->terms_language, "bg");
}

// Queued answers for an endpoint are used one per request, in the order they were queued. Once the
// queue is empty, the service's own answer returns.
TEST_F(LocalServiceTest, QueuedAnswersComeFirstInOrderThenTheServiceAnswersAgain) {
  const std::string token = service->issue_token();
  service->queue_answer("app/me", Answer::json_answer(503, {{"error", "Down for a moment."}}));
  // The connection is closed without any answer, which curl reports as CURLE_GOT_NOTHING with
  // status 0.
  service->queue_answer("app/me", Answer::dropped());
  service->queue_answer("app/me", Answer::raw(401, "", ""));
  service->queue_answer("app/me", Answer::raw(200, "not json", "text/plain"));

  const Reply unavailable = get(api("app/me"), token);
  EXPECT_EQ(unavailable.status, 503);
  EXPECT_EQ(unavailable.json_body()["error"], "Down for a moment.");
  const Reply dropped = get(api("app/me"), token);
  EXPECT_EQ(dropped.result, CURLE_GOT_NOTHING);
  const Reply empty = get(api("app/me"), token);
  EXPECT_EQ(empty.status, 401);
  EXPECT_EQ(empty.body, "");
  const Reply raw = get(api("app/me"), token);
  EXPECT_EQ(raw.body, "not json");
  EXPECT_EQ(raw.header("content-type"), "text/plain");
  EXPECT_EQ(get(api("app/me"), token).status, 200);
  // All five requests are recorded, the dropped one included.
  EXPECT_EQ(service->requests("app/me").size(), 5u);

  // An answer meant for one method waits for it: the warm-up HEAD does not take the sign-in's 503.
  service->queue_answer("device/start", Answer::raw(503, "{}").only_for("POST"));
  EXPECT_EQ(fetch({"HEAD", api("device/start")}).status, 200);
  EXPECT_EQ(post("device/start", json::object()).status, 503);
  EXPECT_EQ(post("device/start", json::object()).status, 200);
}

TEST_F(LocalServiceTest, DelayedAnswersArriveLateAndDoNotHoldUpTheStop) {
  const std::string token = service->issue_token();
  // usual() keeps the service's normal answer, and after() only holds it back for 400 ms.
  service->queue_answer("app/me", Answer::usual().after(Millis(400)));
  const auto start = Clock::now();
  const Reply late = get(api("app/me"), token);
  // Only the lower bound on the time is checked.
  EXPECT_GE(since(start), Millis(400));
  EXPECT_EQ(late.status, 200);  // a delay alone keeps the service's own answer

  // A client with a shorter limit than the delay gives up first.
  service->queue_answer("app/me", Answer::raw(200, "{}").after(Millis(60'000)));
  Call impatient("GET", api("app/me"), std::nullopt, {"Authorization: Bearer " + token});
  impatient.timeout_ms = 300;
  // curl's 300 ms limit fires long before the 60-second delay ends.
  EXPECT_EQ(fetch(impatient).result, CURLE_OPERATION_TIMEDOUT);

  // A request still waiting for its delayed answer when the service stops fails at once.
  service->queue_answer("app/session", Answer::raw(200, "{}").after(Millis(60'000)));
  Reply abandoned;
  // The post blocks for the delay, so it runs on another thread. abandoned is written there and
  // read only after the join.
  std::thread waiting([&] { abandoned = post("app/session", {{"kind", "dictation"}}, token); });
  // Waiting until the service has the request makes sure the reset below meets a request that is
  // really held.
  ASSERT_TRUE(service->wait_for_request("app/session", Millis(5000)).has_value());
  const auto stop = Clock::now();
  // Destroying the LocalService stops it. The held request must end at once, within 2 s, instead
  // of after its 60-second delay.
  service.reset();
  waiting.join();
  EXPECT_LT(since(stop), Millis(2000));
  EXPECT_NE(abandoned.result, CURLE_OK);
}

// wait_for_request hands out an endpoint's recorded requests one at a time in arrival order, each
// only once. It returns at once for requests already recorded and waits up to the limit otherwise.
TEST_F(LocalServiceTest, RecordsEveryRequestAndWalksAnEndpointsRequestsInOrder) {
  const std::string token = service->issue_token();
  // Nothing has been sent yet, so the 50 ms wait comes back empty.
  EXPECT_FALSE(service->wait_for_request("app/polish", Millis(50)).has_value());
  post("app/polish", {{"text", "one"}}, token);
  fetch({"GET", service->base_url() + "murmelo/help?lang=bg&x"});
  post("app/polish", {{"text", "two"}}, token);

  const auto first = service->wait_for_request("app/polish", Millis(1000));
  const auto second = service->wait_for_request("app/polish", Millis(1000));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->json_body()["text"], "one");
  EXPECT_EQ(second->json_body()["text"], "two");
  // Both polish requests were already handed out, so a third wait finds none.
  EXPECT_FALSE(service->wait_for_request("app/polish", Millis(50)).has_value());
  EXPECT_EQ(first->method, "POST");
  EXPECT_EQ(first->path, "/api/dictation/app/polish");
  EXPECT_EQ(first->bearer_token(), token);
  EXPECT_EQ(first->header("content-type"), "application/json");

  // requests() holds every endpoint in arrival order: polish, help, polish.
  const std::vector<HttpRequest> all = service->requests();
  ASSERT_EQ(all.size(), 3u);
  // endpoint drops the leading "/" and any "api/dictation/" prefix; query is the text after "?",
  // and target is the path with its query. For "/murmelo/help?lang=bg&x" that gives
  // "murmelo/help", "lang=bg&x" and the whole string.
  EXPECT_EQ(all[1].endpoint, "murmelo/help");
  EXPECT_EQ(all[1].query, "lang=bg&x");
  EXPECT_EQ(all[1].target, "/murmelo/help?lang=bg&x");

  // A request that arrives while the test waits wakes it.
  std::thread later([&] {
    // The pause lets the wait below start before the request exists, so it must be woken rather
    // than find the request already there.
    std::this_thread::sleep_for(Millis(100));
    post("app/transform", {{"text", "a"}, {"command", "b"}}, token);
  });
  EXPECT_TRUE(service->wait_for_request("app/transform", Millis(5000)).has_value());
  later.join();
  // Clearing empties the log for every endpoint at once.
  service->clear_requests();
  EXPECT_TRUE(service->requests().empty());
}

// clean_up drops the fillers seen here ("um", "uh", "er", and "like" together with its comma). It
// collapses spaces, capitalises the first letter and ends with a full stop unless a "?" is already
// there. Words in the dictionary take the dictionary's spelling, as "murmelo" becomes "Murmelo".
// Input made only of fillers, or nothing at all, gives "".
TEST(LocalServiceText, CleanUpRemovesFillersAndFinishesTheSentence) {
  struct Case {
    std::string in;
    std::vector<std::string> dictionary;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"um so I think we should uh ship it", {}, "So I think we should ship it."},
      {"Um, I was, like, going to er call him", {}, "I was, going to call him."},
      {"we agreed, um.  then er we left", {}, "We agreed. Then we left."},
      {"I like apples", {}, "I like apples."},
      {"is it done?", {}, "Is it done?"},
      {"  über   alles  ", {}, "Über alles."},
      {"ask murmelo about kubernetes,", {"Murmelo", "Kubernetes"}, "Ask Murmelo about Kubernetes."},
      {"um uh er", {}, ""},
      {"", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_up(c.in, c.dictionary), c.out) << c.in;
}

// transform picks its action from words in the command: upper case, lower case, a bullet list of
// sentences, or keeping only the first sentence for "shorter". Any other command gives the
// clean_up result, and blank text gives "".
TEST(LocalServiceText, TransformAndSummarizeAreDeterministic) {
  EXPECT_EQ(transform("make it loud", "upper case please"), "MAKE IT LOUD");
  EXPECT_EQ(transform("Quiet Now", "lower case"), "quiet now");
  EXPECT_EQ(transform("First one. Second one!", "make a bullet list"),
            "- First one.\n- Second one!");
  EXPECT_EQ(transform("Keep this. Drop this.", "make it shorter"), "Keep this.");
  EXPECT_EQ(transform("um hello there", "something else"), "Hello there.");
  EXPECT_EQ(transform("   ", "upper case"), "");

  const std::string transcript =
      "Speaker 1: The budget review is due on Friday.\n"
      "Speaker 2: Lunch was good.\n"
      "Speaker 1: The budget needs the travel numbers before the review. We also need new chairs. "
      "Travel numbers come from finance!";
  // The summary is a "## Summary" heading followed by one "- " bullet per kept sentence. A speaker
  // prefix stays only on the first sentence of its line, so "Travel numbers come from finance!"
  // has none. Text without a full stop is kept as one bullet as it stands.
  EXPECT_EQ(summarize(transcript),
            "## Summary\n\n"
            "- Speaker 1: The budget review is due on Friday.\n"
            "- Speaker 1: The budget needs the travel numbers before the review.\n"
            "- Travel numbers come from finance!\n");
  EXPECT_EQ(summarize("One line only"), "## Summary\n\n- One line only\n");
}

// Over HTTP, polish answers with a JSON object holding only "text". The dictionary is applied here
// too, turning "plan" into "Plan", and an empty translate counts as no translation.
TEST_F(LocalServiceTest, PolishTransformAndSummarizeOverHttp) {
  const std::string token = service->issue_token();
  const Reply cleaned = post("app/polish",
                             {{"text", "um this is uh the plan"},
                              {"style", "casual"},
                              {"app", "Mail"},
                              {"dictionary", {"Plan"}},
                              {"level", "high"},
                              {"translate", ""}},
                             token);
  ASSERT_EQ(cleaned.status, 200);
  EXPECT_EQ(cleaned.json_body(), json({{"text", "This is the Plan."}}));

  const Reply translated =
      post("app/polish", {{"text", "um hallo"}, {"translate", " de "}, {"level", "light"}}, token);
  EXPECT_EQ(translated.json_body()["text"], "um hallo");
  EXPECT_TRUE(translated.json_body()["note"].is_string());

  // A polish request without text is refused with 400.
  EXPECT_EQ(post("app/polish", {{"style", "casual"}}, token).status, 400);
  EXPECT_EQ(post("app/transform", {{"text", "abc"}, {"command", "upper case"}}, token)
                .json_body()["text"],
            "ABC");
  const Reply summary =
      post("app/summarize", {{"transcript", "We met. We agreed."}, {"language", ""}}, token);
  EXPECT_EQ(summary.json_body()["text"], "## Summary\n\n- We met.\n- We agreed.\n");
  const Reply nothing = post("app/summarize", {{"transcript", "  "}, {"language", "en"}}, token);
  // A blank transcript gets 422 with a message, not an empty summary.
  EXPECT_EQ(nothing.status, 422);
  EXPECT_EQ(nothing.json_body()["error"], "There is nothing to summarize.");

  // A large body the client offers with "Expect: 100-continue" is taken at once, not after
  // the client's own one-second wait for permission.
  json dictionary = json::array();
  for (int i = 0; i < 300; ++i) dictionary.push_back("word" + std::to_string(i));
  Call big{"POST",
           api("app/polish"),
           json{{"text", "word7 is it"}, {"dictionary", dictionary}}.dump(),
           {"Authorization: Bearer " + token, "Expect: 100-continue"}};
  const auto start = Clock::now();
  const Reply answered = fetch(big);
  // 900 ms stays under curl's one-second Expect wait, so a service that never sent "100 Continue"
  // would fail this check.
  EXPECT_LT(since(start), Millis(900));
  EXPECT_EQ(answered.json_body()["text"], "Word7 is it.");
}

// The sign-in flow: device/start gives a code and a poll secret. The browser's visit to connect
// redirects to the local listener with a grant. A poll carrying the right code, poll secret and
// grant then gets a token exactly once.
TEST_F(LocalServiceTest, BrowserSignInReturnsToTheListenerAndThePollApprovesOnce) {
  const json started = post("device/start", json::object()).json_body();
  const std::string code = started["code"];
  const std::string poll = started["poll"];
  json exchange = {{"code", code}, {"poll", poll}, {"device", "desk"}, {"grant", "early"}};
  // Before the browser has come back, any grant, even a made-up one, is only "pending".
  EXPECT_EQ(post("device/poll", exchange).json_body()["status"], "pending");

  const Reply connect = get(service->base_url() + "murmelo/connect?code=" + code + "&port=4711");
  EXPECT_EQ(connect.status, 302);
  const std::string location = connect.header("location");
  // The redirect goes to loopback on the port from the query, at /done, carrying the code and then
  // the grant.
  const std::string prefix = "http://127.0.0.1:4711/done?code=" + code + "&grant=";
  ASSERT_TRUE(location.starts_with(prefix)) << location;
  const std::string grant = location.substr(prefix.size());
  // The grant passes the listener's rule: 1 to 99 letters, digits, "-" or "_".
  EXPECT_TRUE(!grant.empty() && grant.size() < 100);
  EXPECT_TRUE(std::all_of(grant.begin(), grant.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  })) << grant;
  // The browser coming back twice gets the same grant.
  EXPECT_EQ(
      get(service->base_url() + "murmelo/connect?code=" + code + "&port=4711").header("location"),
      location);
  // A later visit uses that visit's port and passes lang through, while the grant stays the same.
  EXPECT_EQ(get(service->base_url() + "murmelo/connect?code=" + code + "&port=5000&lang=bg")
                .header("location"),
            "http://127.0.0.1:5000/done?code=" + code + "&grant=" + grant + "&lang=bg");

  // A wrong grant is "denied", and a wrong poll secret is refused with 400. Neither spends the
  // code, because the right pair still approves below.
  exchange["grant"] = grant + "x";
  EXPECT_EQ(post("device/poll", exchange).json_body()["status"], "denied");
  exchange["poll"] = "wrong";
  exchange["grant"] = grant;
  EXPECT_EQ(post("device/poll", exchange).status, 400);

  exchange["poll"] = poll;
  const Reply approved = post("device/poll", exchange);
  ASSERT_EQ(approved.status, 200);
  EXPECT_EQ(approved.json_body()["status"], "approved");
  const std::string token = approved.json_body()["token"];
  EXPECT_TRUE(service->token_valid(token));
  EXPECT_EQ(get(api("app/me"), token).json_body()["device"], "desk");
  // The code is spent: polling again, or connecting with it, fails.
  EXPECT_EQ(post("device/poll", exchange).json_body()["code"], "invalid_code");
  EXPECT_EQ(get(service->base_url() + "murmelo/connect?code=" + code + "&port=4711").status, 400);
  // A poll without its poll secret is refused with 400.
  EXPECT_EQ(post("device/poll", {{"code", code}}).status, 400);
}

TEST_F(LocalServiceTest, ConnectRefusesUnknownCodesAndPortsThatAreNotPorts) {
  const std::string code = post("device/start", json::object()).json_body()["code"];
  // The port must be digits only, from 1 to 65535, with nothing after it, and the code must match
  // exactly with nothing appended. Each refusal is a 400 page with no Location header.
  const std::vector<std::string> queries = {"code=" + code,
                                            "code=" + code + "&port=0",
                                            "code=" + code + "&port=65536",
                                            "code=" + code + "&port=80x",
                                            "code=" + code + "&port=-1",
                                            "code=" + code + "&port=",
                                            "code=NOPE&port=4711",
                                            "port=4711",
                                            "code=" + code + "%41&port=4711",
                                            "code=" + code + "&port=4711@evil.example"};
  for (const std::string& query : queries) {
    const Reply reply = get(service->base_url() + "murmelo/connect?" + query);
    EXPECT_EQ(reply.status, 400) << query;
    EXPECT_EQ(reply.header("location"), "") << query;
    EXPECT_NE(reply.body.find("not valid"), std::string::npos) << query;
  }
}

TEST_F(LocalServiceTest, HeadOnDeviceStartOnlyWarmsUp) {
  // HEAD on device/start answers 200 with no body and is recorded as a HEAD, while a GET there
  // gets 405.
  const Reply warm = fetch({"HEAD", api("device/start")});
  EXPECT_EQ(warm.result, CURLE_OK);
  EXPECT_EQ(warm.status, 200);
  EXPECT_EQ(warm.body, "");
  EXPECT_EQ(service->requests("device/start").at(0).method, "HEAD");
  // A HEAD of a page has the page's headers and no body.
  const Reply head = fetch({"HEAD", service->base_url() + "murmelo/help"});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // The length header describes the page, so it is not "0" even though no body is sent.
  EXPECT_NE(head.header("content-length"), "0");
  EXPECT_EQ(fetch({"GET", api("device/start")}).status, 405);
}

TEST_F(LocalServiceTest, PagesManifestAndUnknownAddresses) {
  const Reply help = get(service->base_url() + "murmelo/help");
  EXPECT_EQ(help.status, 200);
  EXPECT_EQ(help.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(help.body.find("<h1>Murmelo help</h1>"), std::string::npos);

  const json manifest = get(service->base_url() + "murmelo/latest.json").json_body();
  EXPECT_EQ(manifest["version"], "0.5.4");
  EXPECT_EQ(manifest["platforms"], json::object());
  EXPECT_TRUE(manifest["notes"].is_string() && manifest["pub_date"].is_string());

  // A valid token is passed so that the 404 comes from the unknown address and not from a
  // signed-out 403.
  EXPECT_EQ(get(api("app/nothing"), service->issue_token()).status, 404);
  EXPECT_EQ(get(service->base_url() + "elsewhere").json_body()["code"], "not_found");
  EXPECT_EQ(fetch({"DELETE", api("app/me")}).status, 405);
  // The argument becomes a JSON string, which is valid JSON but not an object, and is refused with
  // 400.
  EXPECT_EQ(post("device/start", "not an object").status, 400);
}

TEST(LocalServiceTls, ServesHttpsThatTrustsOnlyTheGeneratedAuthority) {
  const Result<TestCertificates> certificates = make_test_certificates();
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  Options options;
  // options is kept so the mismatched-key start at the end can reuse it with only the key swapped.
  options.tls = TlsConfig{certificates->certificate_pem, certificates->private_key_pem};
  auto service = start_service(options);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(service->base_url().starts_with("https://127.0.0.1:"));

  Call call{"GET", service->base_url() + "murmelo/latest.json"};
  call.ca_pem = certificates->ca_pem;
  const Reply trusted = fetch(call);
  EXPECT_EQ(trusted.result, CURLE_OK) << curl_easy_strerror(trusted.result);
  EXPECT_EQ(trusted.json_body()["version"], "0.5.4");

  // "localhost" is on the certificate too.
  call.url = "https://localhost:" + std::to_string(service->port()) + "/murmelo/help";
  EXPECT_EQ(fetch(call).status, 200);

  // Another authority's certificate is not trusted, and plain HTTP gets no answer.
  const Result<TestCertificates> strangers = make_test_certificates();
  ASSERT_TRUE(strangers.ok());
  call.ca_pem = strangers->ca_pem;
  // Each make_test_certificates call makes its own authority, so the second authority cannot
  // verify the first one's certificate.
  EXPECT_EQ(fetch(call).result, CURLE_PEER_FAILED_VERIFICATION);
  const Reply plain =
      fetch({"GET", "http://127.0.0.1:" + std::to_string(service->port()) + "/murmelo/help"});
  // Only "not 200" is checked: the TLS port may answer plain HTTP with an error status or with no
  // HTTP answer at all.
  EXPECT_NE(plain.status, 200);

  // A key that does not belong to the certificate is refused at start.
  options.tls->private_key_pem = strangers->private_key_pem;
  const auto mismatched = LocalService::start(options);
  ASSERT_FALSE(mismatched.ok());
  EXPECT_NE(mismatched.error().find("private key"), std::string::npos);
}

TEST(LocalServiceLifecycle, StartsAndStopsManyTimesQuicklyWithConnectionsOpen) {
  // Thirty quick rounds. In rounds 1, 4, 7 and so on (round % 3 == 1), a help request is also held
  // for 60 seconds when the stop comes.
  for (int round = 0; round < 30; ++round) {
    auto service = start_service();
    ASSERT_NE(service, nullptr);
    Client client;  // keeps its connection open across the stop
    EXPECT_EQ(client.send({"GET", service->base_url() + "murmelo/help"}).status, 200);
    if (round % 3 == 1)
      service->queue_answer("murmelo/help", Answer::usual().after(Millis(60'000)));
    std::thread pending;
    if (round % 3 == 1) {
      // The URL is copied into the thread because service is reset while the thread's request is
      // still waiting.
      pending = std::thread([&, url = service->base_url()] {
        fetch({"GET", url + "murmelo/help"});
      });
      // Two waits are needed. The first returns the client's help request, which is already
      // recorded; the second waits for the thread's delayed one.
      ASSERT_TRUE(service->wait_for_request("murmelo/help", Millis(5000)).has_value());
      ASSERT_TRUE(service->wait_for_request("murmelo/help", Millis(5000)).has_value());
    }
    const auto stop = Clock::now();
    service.reset();
    // The stop must take under a second despite the kept-alive connection and any held request.
    EXPECT_LT(since(stop), Millis(1000)) << "round " << round;
    // The join comes after the reset, because only the stop lets the held request end.
    if (pending.joinable()) pending.join();
  }
}

// A taken port is refused with an error that names the port. Hosts that are not loopback, and text
// that is not an address, are refused too.
TEST(LocalServiceLifecycle, RefusesAddressesOffThisMachineAndPortsInUse) {
  auto first = start_service();
  ASSERT_NE(first, nullptr);
  Options same_port;
  same_port.port = first->port();
  const auto taken = LocalService::start(same_port);
  ASSERT_FALSE(taken.ok());
  EXPECT_NE(taken.error().find(std::to_string(first->port())), std::string::npos);

  for (const char* host : {"0.0.0.0", "192.0.2.1", "not-an-address"}) {
    Options options;
    options.host = host;
    EXPECT_FALSE(LocalService::start(options).ok()) << host;
  }
  Options six;
  six.host = "::1";
  // ::1 is tried only if it can start; when it does, the URL puts the address in brackets and
  // serves requests.
  if (auto service = LocalService::start(six); service.ok()) {
    EXPECT_TRUE((*service)->base_url().starts_with("http://[::1]:"));
    EXPECT_EQ(fetch({"GET", (*service)->base_url() + "murmelo/help"}).status, 200);
  }  // a machine without IPv6 on loopback is not a fault of the service
}

// A WebSocket client written out by hand over a raw connection: enough to see frames come and go.
class RawWebSocket {
 public:
  // CONNECT_ONLY makes curl open the TCP connection and stop, so the raw send and recv calls below
  // carry the HTTP and WebSocket bytes. When the connect fails, connected_ stays false.
  explicit RawWebSocket(std::uint16_t port) : curl_(curl_easy_init()), port_(port) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CONNECT_ONLY, 1L);
    connected_ = curl_easy_perform(curl_) == CURLE_OK;
  }
  ~RawWebSocket() { curl_easy_cleanup(curl_); }

  // Sends the upgrade request; returns the status line of the answer.
  std::string upgrade(const std::string& path, const std::string& key) {
    // Without a connection, the empty status line makes the caller's status check fail.
    if (!connected_) return "";
    // The session key travels as the Authorization bearer token, which the route's check reads.
    // Sec-WebSocket-Key is a fixed value.
    send_bytes("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               "Authorization: Bearer " +
               key + "\r\n\r\n");
    // Reads until the blank line that ends the answer's headers. Those headers are removed from
    // buffer_, and any bytes after them stay there for read_frame.
    while (buffer_.find("\r\n\r\n") == std::string::npos && read_more()) {
    }
    const std::size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return "";
    const std::string status_line = buffer_.substr(0, buffer_.find("\r\n"));
    buffer_.erase(0, end + 4);
    return status_line;
  }

  // Sends one masked frame, as a client must.
  void send_frame(int opcode, const std::string& payload) {
    // 0x80 sets FIN, so every message goes as one unfragmented frame; opcode 0x1 is text and 0x2
    // is binary.
    std::string frame(1, static_cast<char>(0x80 | opcode));
    // Lengths under 126 fit in the second byte beside the mask bit. Longer payloads use the value
    // 126 followed by a two-byte big-endian length, so 300 bytes are sent as 0xFE, 0x01, 0x2C.
    if (payload.size() < 126) {
      frame += static_cast<char>(0x80 | payload.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(payload.size() >> 8);
      frame += static_cast<char>(payload.size() & 0xff);
    }
    // Payload byte i is XORed with mask[i % 4], as the mask key that follows the length requires.
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
      frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    send_bytes(frame);
  }

  struct Frame {
    int opcode = -1;  // -1: the connection ended first
    std::string payload;
  };
  // Reads one frame from the server, with no mask key. Lengths in the two-byte form up to 65535
  // are handled. Opcode -1 comes back when the connection ends, or a 5-second read wait runs out,
  // before the frame is complete.
  Frame read_frame() {
    while (buffer_.size() < 2 && read_more()) {
    }
    if (buffer_.size() < 2) return {};
    // The low seven bits of the second byte give the length, or 126 when a two-byte length
    // follows.
    std::size_t length = static_cast<unsigned char>(buffer_[1]) & 0x7f;
    std::size_t header = 2;
    if (length == 126) {
      while (buffer_.size() < 4 && read_more()) {
      }
      if (buffer_.size() < 4) return {};
      length =
          (static_cast<unsigned char>(buffer_[2]) << 8) | static_cast<unsigned char>(buffer_[3]);
      header = 4;
    }
    while (buffer_.size() < header + length && read_more()) {
    }
    if (buffer_.size() < header + length) return {};
    // The opcode is the low nibble of the first byte; the FIN and reserved bits are ignored.
    Frame frame{buffer_[0] & 0x0f, buffer_.substr(header, length)};
    buffer_.erase(0, header + length);
    return frame;
  }

 private:
  // curl_easy_send may take only part of the bytes. The loop resends the rest, pausing 1 ms on
  // CURLE_AGAIN, and stops on another error or after 5 seconds.
  void send_bytes(const std::string& bytes) {
    std::size_t sent_total = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (sent_total < bytes.size() && Clock::now() < deadline) {
      size_t sent = 0;
      const CURLcode result =
          curl_easy_send(curl_, bytes.data() + sent_total, bytes.size() - sent_total, &sent);
      if (result == CURLE_AGAIN) {
        std::this_thread::sleep_for(Millis(1));
      } else if (result != CURLE_OK) {
        return;
      }
      sent_total += sent;
    }
  }

  // Waits (at most 5 seconds) for more bytes; false when the connection ended.
  bool read_more() {
    // The five-second limit applies to each call, not to a whole frame.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    char chunk[4096];
    while (Clock::now() < deadline) {
      size_t received = 0;
      const CURLcode result = curl_easy_recv(curl_, chunk, sizeof chunk, &received);
      // CURLE_AGAIN only means no bytes have arrived yet, so the loop polls again every
      // millisecond.
      if (result == CURLE_AGAIN) {
        std::this_thread::sleep_for(Millis(1));
        continue;
      }
      // CURLE_OK with zero bytes means the peer closed the connection.
      if (result != CURLE_OK || received == 0) return false;
      buffer_.append(chunk, received);
      return true;
    }
    return false;
  }

  CURL* curl_;
  std::uint16_t port_;
  bool connected_ = false;
  std::string buffer_;
};

TEST_F(LocalServiceTest, WebSocketRoutesShareThePortAndEndWithTheService) {
  // Shared with the handler thread, which may outlive this test body when an assertion fails.
  auto handler_saw_the_end = std::make_shared<std::atomic<bool>>(false);
  // check runs on the upgrade request: nullopt accepts it, and a response refuses the upgrade with
  // that answer. run then owns the connection until it returns.
  WebSocketRoute echo;
  // Only bearer tokens that are issued session apiKeys pass, so "lk_wrong" gets 401.
  echo.check = [&](const HttpRequest& upgrade) -> std::optional<HttpResponse> {
    if (service->session_for_key(upgrade.bearer_token())) return std::nullopt;
    return HttpResponse::json_answer(401, {{"error", "Unknown key."}});
  };
  echo.run = [handler_saw_the_end](const HttpRequest&, WebSocketPeer& peer) {
    while (auto message = peer.receive()) {
      // Returning on "bye" skips the flag, so the flag is set only when receive yields nothing,
      // which here is the service stop below.
      if (message->data == "bye") return;
      if (message->binary) {
        // A binary message is answered with its length as text in a binary frame: 300 bytes give
        // "300".
        peer.send_binary(std::to_string(message->data.size()));
      } else {
        peer.send_text(transform(message->data, "upper case"));
      }
    }
    *handler_saw_the_end = true;
  };
  service->add_websocket_route("transcribe-websocket", echo);
  const std::string key =
      post("app/session", {{"kind", "dictation"}}, service->issue_token()).json_body()["apiKey"];

  RawWebSocket refused(service->port());
  EXPECT_EQ(refused.upgrade("/transcribe-websocket", "lk_wrong"), "HTTP/1.1 401 Unauthorized");
  RawWebSocket nowhere(service->port());
  EXPECT_EQ(nowhere.upgrade("/other-websocket", key), "HTTP/1.1 404 Not Found");

  RawWebSocket socket(service->port());
  ASSERT_EQ(socket.upgrade("/transcribe-websocket", key), "HTTP/1.1 101 Switching Protocols");
  socket.send_frame(0x1, "hello");
  // 300 bytes take the two-byte length form on the way in.
  socket.send_frame(0x2, std::string(300, '\x01'));
  const RawWebSocket::Frame text = socket.read_frame();
  EXPECT_EQ(text.opcode, 0x1);
  EXPECT_EQ(text.payload, "HELLO");
  const RawWebSocket::Frame binary = socket.read_frame();
  EXPECT_EQ(binary.opcode, 0x2);
  EXPECT_EQ(binary.payload, "300");
  // When the handler returns, the service closes the connection.
  socket.send_frame(0x1, "bye");
  // Once run has returned, the service closes the connection itself, and a close frame (0x8)
  // arrives.
  EXPECT_EQ(socket.read_frame().opcode, 0x8);
  // Both upgrades to this path are recorded, the refused one too. The one to /other-websocket is
  // not counted here.
  EXPECT_EQ(service->requests("transcribe-websocket").size(), 2u);  // the refused one and this

  // A handler still waiting for a message when the service stops is woken, and the stop is quick.
  RawWebSocket waiting(service->port());
  ASSERT_EQ(waiting.upgrade("/transcribe-websocket", key), "HTTP/1.1 101 Switching Protocols");
  waiting.send_frame(0x1, "ping");
  EXPECT_EQ(waiting.read_frame().payload, "PING");
  const auto stop = Clock::now();
  // The stop wakes the handler's receive, so the flag proves the handler ran to its end. The
  // client then sees the connection end as opcode -1.
  service.reset();
  EXPECT_LT(since(stop), Millis(1000));
  EXPECT_TRUE(handler_saw_the_end->load());
  EXPECT_EQ(waiting.read_frame().opcode, -1);
}

}  // namespace
}  // namespace murmelo::local_service
