/*
 * Tests the request path of ServiceClient against the local service. The tests cover the headers,
 * path and compact JSON body it sends, and how each status and body becomes a value or an ApiError
 * with its unreachable, rejected and signed_out classes. They also cover transport failures, time
 * limits, stop tokens, reuse of one pooled connection across threads, and TLS trust through an
 * extra CA file. Most tests queue one answer for an endpoint, make one request, and inspect the
 * result together with the request the service recorded.
 */
#include "api/service_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/account.h"
#include "service_fixture.h"
#include "support/temp_dir.h"

namespace murmelo::api {
namespace {

using local_service::Answer;
using testing::ServiceFixture;

class RequestProcedure : public ServiceFixture {};

TEST_F(RequestProcedure, SendsTheTokenTheCompactBodyAndTheProgramsName) {
  const std::string token = sign_in();
  ApiResult<json> answer =
      client->request(Method::kPost, "app/session", token, json{{"kind", "dictation"}});
  ASSERT_TRUE(answer.ok()) << answer.error().message;

  auto seen = service->wait_for_request("app/session", Millis(2000));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  // The endpoint is named relatively; the client puts api/dictation/ in front, as the recorded
  // path shows.
  EXPECT_EQ(seen->path, "/api/dictation/app/session");
  EXPECT_EQ(seen->header("Authorization"), "Bearer " + token);
  EXPECT_EQ(seen->header("Content-Type"), "application/json");
  EXPECT_EQ(seen->header("User-Agent"), "Murmelo/0.5.4");
  EXPECT_EQ(seen->body, R"({"kind":"dictation"})");

  // Without a token or a body, neither header is sent; the warm-up is a bare HEAD.
  warm_up(*client);
  auto head = service->wait_for_request("device/start", Millis(2000));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "HEAD");
  EXPECT_EQ(head->header("Authorization"), "");
  EXPECT_EQ(head->header("Content-Type"), "");
  EXPECT_EQ(head->body, "");
}

// Byte 0xff is not valid UTF-8; the request must neither throw nor fail, and must send it as
// U+FFFD.
TEST_F(RequestProcedure, TextThatIsNotUtf8GoesOutRepairedInsteadOfEndingTheProcess) {
  // The initial null only gives the assignment inside ASSERT_NO_THROW something to replace.
  ApiResult<json> answer = json(nullptr);
  ASSERT_NO_THROW(answer = client->request(Method::kPost, "device/start", std::nullopt,
                                           json{{"device", "host\xff"}}));
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  auto seen = service->wait_for_request("device/start", Millis(2000));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->body, "{\"device\":\"host\uFFFD\"}");
}

// How each kind of answer reads, and which class of failure it falls in.
TEST_F(RequestProcedure, TurnsAnswersIntoValuesOrErrors) {
  // value is compared only for ok cases; error and the three class flags only for failures.
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool ok;
    json value;      // when ok
    ApiError error;  // when not
    bool unreachable, rejected, signed_out;
  };
  // The table pins these rules: any 2xx succeeds, with an empty or non-JSON body read as null. A
  // blank or wrongly typed error text falls back to Request failed., and a code of the wrong type
  // becomes empty. 4xx is rejected and 5xx unreachable. signed_out needs both that code and a 4xx
  // status, so 499 is a sign-out and 500 is not.
  const Case cases[] = {
      {"200 with an empty body", 200, "", true, nullptr, {}, false, false, false},
      {"200 with a body that is not JSON",
       200,
       "<html>hi</html>",
       true,
       nullptr,
       {},
       false,
       false,
       false},
      {"201 with JSON", 201, R"({"a":[1,2]})", true, json{{"a", {1, 2}}}, {}, false, false, false},
      {"401 without a body", 401, "", false, {}, {"", "Request failed.", 401}, false, true, false},
      {"403 signed out",
       403,
       R"({"code":"signed_out","error":"Sign in again."})",
       false,
       {},
       {"signed_out", "Sign in again.", 403},
       false,
       true,
       true},
      {"404 with a message only",
       404,
       R"({"error":"No such thing."})",
       false,
       {},
       {"", "No such thing.", 404},
       false,
       true,
       false},
      {"422 with an empty message",
       422,
       R"({"code":"invalid","error":" "})",
       false,
       {},
       {"invalid", "Request failed.", 422},
       false,
       true,
       false},
      {"400 with members of the wrong type",
       400,
       R"({"code":7,"error":["x"]})",
       false,
       {},
       {"", "Request failed.", 400},
       false,
       true,
       false},
      {"499 with code signed_out",
       499,
       R"({"code":"signed_out"})",
       false,
       {},
       {"signed_out", "Request failed.", 499},
       false,
       true,
       true},
      {"500 with code signed_out is not a sign-out",
       500,
       R"({"code":"signed_out","error":"x"})",
       false,
       {},
       {"signed_out", "x", 500},
       true,
       false,
       false},
      {"503",
       503,
       "Service Unavailable",
       false,
       {},
       {"", "Request failed.", 503},
       true,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer;
    answer.status = c.status;
    answer.body = c.body;
    service->queue_answer("app/me", answer);
    ApiResult<json> result = client->request(Method::kGet, "app/me", "token");
    ASSERT_EQ(result.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(result.value(), c.value);
      continue;
    }
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(result.error().unreachable(), c.unreachable);
    EXPECT_EQ(result.error().rejected(), c.rejected);
    EXPECT_EQ(result.error().signed_out(), c.signed_out);
  }
}

// The message must begin and end with fixed text and never contain the token, even though the
// token was sent.
TEST_F(RequestProcedure, TransportFailuresAreNetworkErrorsWithoutTheToken) {
  const std::string token = "secret-token-4711";
  Answer dropped;
  dropped.drop_connection = true;
  service->queue_answer("app/me", dropped);
  ApiResult<json> result = client->request(Method::kGet, "app/me", token);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "network");
  EXPECT_EQ(result.error().status, 0);
  EXPECT_TRUE(result.error().unreachable());
  EXPECT_TRUE(result.error().message.starts_with("No connection to Quorvane ("));
  EXPECT_TRUE(result.error().message.ends_with(")."));
  EXPECT_EQ(result.error().message.find(token), std::string::npos);

  // Nobody listening at all.
  const std::string base = service->base_url();
  // Destroying the service leaves its address with nothing listening, so the new client below
  // meets a refused connection.
  service.reset();
  ServiceConfig config;
  config.base_url = base;
  ServiceClient offline(config, credentials, events);
  ApiResult<json> refused = offline.request(Method::kGet, "app/me", token);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "network");
  EXPECT_EQ(refused.error().status, 0);
  EXPECT_EQ(refused.error().message.find(token), std::string::npos);
}

TEST_F(RequestProcedure, AnAnswerSlowerThanTheTimeLimitIsATransportFailure) {
  Answer slow = Answer::json_answer(200, json{{"late", true}});
  slow.delay = Millis(1500);
  service->queue_answer("app/me", slow);
  const auto start = std::chrono::steady_clock::now();
  // The 300 ms limit given here must cut short the 1500 ms delay; the 1400 ms bound stays below
  // that delay.
  ApiResult<json> result = client->request(Method::kGet, "app/me", "t", std::nullopt, Millis(300));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "network");
  EXPECT_LT(took, std::chrono::milliseconds(1400));
}

// A task asked to stop (shutdown) must not sit out the two-minute limit.
TEST_F(RequestProcedure, AStopRequestAbandonsAWaitingRequest) {
  Answer slow = Answer::json_answer(200, json::object());
  slow.delay = Millis(5000);
  service->queue_answer("app/me", slow);
  std::stop_source stop;
  // Stop comes 100 ms in, while the request waits on a 5 s answer; finishing under 2.5 s proves it
  // waited out neither.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  ApiResult<json> result = client->request(Method::kGet, "app/me", "t", std::nullopt,
                                           kRequestTimeLimit, stop.get_token());
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before the asserts, because a still-joinable std::thread destroyed by an early return
  // would terminate the process.
  stopper.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "network");
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// The warm-up's connection is the one the next request uses, whichever thread makes it.
TEST_F(RequestProcedure, RequestsReuseOnePooledConnectionAcrossThreads) {
  const std::string token = sign_in();
  warm_up(*client);
  // One connection after the warm-up, and still one after four more requests, shows they all
  // reused it.
  EXPECT_EQ(client->connections_opened(), 1u);
  for (int i = 0; i < 4; ++i) {
    // Each thread is joined before the next starts, so the requests never overlap and can take the
    // same idle connection.
    std::thread([&] { EXPECT_TRUE(client->request(Method::kGet, "app/me", token).ok()); }).join();
  }
  EXPECT_EQ(client->connections_opened(), 1u);
}

// Eight threads run five requests each at the same time; all 40 must succeed.
TEST_F(RequestProcedure, ConcurrentRequestsShareTheClient) {
  const std::string token = sign_in();
  std::vector<std::thread> threads;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        if (client->request(Method::kGet, "app/me", token).ok()) ++succeeded;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(succeeded.load(), 40);
}

// Starts its own TLS service instead of the fixture's. A client given the CA file succeeds, one
// without it fails with a network error, and a CA file that does not exist is reported as one
// config problem when the client is built.
TEST(RequestOverTls, TrustsTheExtraAuthorityAndNothingElse) {
  auto certificates = local_service::make_test_certificates();
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  local_service::Options options;
  options.tls =
      local_service::TlsConfig{certificates->certificate_pem, certificates->private_key_pem};
  auto started = local_service::LocalService::start(options);
  ASSERT_TRUE(started.ok()) << started.error();
  auto service = std::move(started).value();
  ASSERT_TRUE(service->base_url().starts_with("https://"));

  testing::TempDir dir;
  testing::write_file(dir / "ca.pem", certificates->ca_pem);
  testing::FakeCredentialStore credentials;
  testing::EventRecorder events;
  // No fixture here, so the token comes from the service directly rather than from sign_in.
  const std::string token = service->issue_token();

  ServiceConfig trusted;
  trusted.base_url = service->base_url();
  trusted.ca_file = (dir / "ca.pem").string();
  ServiceClient client(trusted, credentials, events);
  EXPECT_TRUE(client.config().problems.empty());
  for (int i = 0; i < 3; ++i) {  // later requests reuse the pooled TLS connection
    ApiResult<json> answer = client.request(Method::kGet, "app/me", token);
    EXPECT_TRUE(answer.ok()) << answer.error().message;
  }

  ServiceConfig untrusted;
  untrusted.base_url = service->base_url();
  ServiceClient stranger(untrusted, credentials, events);
  ApiResult<json> refused = stranger.request(Method::kGet, "app/me", token);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "network");

  ServiceConfig broken = untrusted;
  broken.ca_file = (dir / "missing.pem").string();
  ServiceClient misconfigured(broken, credentials, events);
  EXPECT_EQ(misconfigured.config().problems.size(), 1u);
}

}  // namespace
}  // namespace murmelo::api
