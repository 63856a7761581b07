/*
 * Tests the local sign-in: how the browser's callback request is read, the page sent back, the
 * loopback listener on a real socket, the device name, and whole login attempts against the local
 * service. The fixture tests drive login through a fake URL opener whose hook starts a thread
 * playing the browser. Because login returns before the attempt ends, they then wait for a
 * signed-in or signin-failed event. Tests that need time to pass hand the Runtime a FakeClock and
 * move it from a helper thread, either steadily (ClockPump) or for a bounded number of accept
 * polls (ListenerTicks).
 */
#include "api/signin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "fakes/fake_system_paths.h"
#include "fakes/fake_url_opener.h"
#include "platform/tcp_listener.h"
#include "service_fixture.h"
#include "support/fake_clock.h"

namespace murmelo::api {
namespace {

using local_service::Answer;
using testing::eventually;
using testing::FakeClock;
using testing::raw_exchange;
using testing::ServiceFixture;

// A minimal well-formed HTTP/1.1 GET with CRLF line ends, the shape of a browser's callback.
std::string request_for(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

// The code must match exactly, case included, and is not percent-decoded. The grant must be
// present and non-empty, and 99 bytes pass while 100 fail. A dot, a percent escape or non-ASCII
// bytes refuse it. When grant repeats, the last one counts and a bad last one spoils the request,
// and a second code spoils it too.
TEST(SigninCallback, AcceptsOnlyTheRightCodeWithAWellFormedGrant) {
  const std::string code = "AB12cd";
  const std::string grant99(99, 'g');
  const std::string grant100(100, 'g');
  struct Case {
    std::string request;
    std::optional<std::string> grant;
    bool bulgarian;
  };
  // Bulgarian is chosen only by a single lang=bg on the /done path. It still holds when the grant
  // is refused, but not on another path, and a repeated lang falls back to English. Bare line
  // feeds, a tab separator and a missing version are tolerated.
  const Case cases[] = {
      {request_for("/done?code=AB12cd&grant=Xy-_09"), "Xy-_09", false},
      {request_for("/done?grant=Xy&code=AB12cd&lang=bg"), "Xy", true},
      {request_for("/done?code=AB12cd&grant=" + grant99), grant99, false},
      {request_for("/done?code=AB12cd&grant=" + grant100), std::nullopt, false},
      {request_for("/done?code=wrong&grant=Xy"), std::nullopt, false},
      {request_for("/done?code=AB12CD&grant=Xy"), std::nullopt, false},
      {request_for("/done?grant=Xy"), std::nullopt, false},
      {request_for("/done?code=AB12cd&grant="), std::nullopt, false},
      {request_for("/done?code=AB12cd&grant"), std::nullopt, false},
      {request_for("/done?code=AB12cd&grant=a.b"), std::nullopt, false},
      {request_for("/done?code=AB12cd&grant=%41bc"), std::nullopt, false},
      {request_for("/done?code=AB%31%32cd&grant=Xy"), std::nullopt, false},  // no decoding
      {request_for("/done?code=AB12cd&grant=first&grant=second"), "second", false},
      {request_for("/done?code=AB12cd&grant=ok&grant=b.d"), std::nullopt, false},
      {request_for("/done?code=AB12cd&grant=Xy&code=other"), std::nullopt, false},
      {request_for("/done?code=AB12cd&grant=Xy&lang=bg&lang=en"), "Xy", false},
      {request_for("/done?code=AB12cd&grant=Xy&extra=1&flag"), "Xy", false},
      {request_for("/favicon.ico"), std::nullopt, false},
      {request_for("/favicon.ico?lang=bg"), std::nullopt, false},
      {request_for("/done?lang=bg"), std::nullopt, true},
      {request_for("/done"), std::nullopt, false},
      {request_for("/other?code=AB12cd&grant=Xy"), std::nullopt, false},
      {"GET /done?code=AB12cd&grant=Xy HTTP/1.1\n\n", "Xy", false},  // bare line feeds
      {"GET\t/done?code=AB12cd&grant=Xy", "Xy", false},              // no version, tab
      {"GET /done?code=AB12cd&grant=X\xff\xfe HTTP/1.1\r\n\r\n", std::nullopt, false},
      {"", std::nullopt, false},
      {"garbage", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // The language is checked in every case, since even a refused callback gets a page in the
    // chosen language.
    const CallbackCheck check = check_callback(c.request, code);
    EXPECT_EQ(check.grant, c.grant);
    EXPECT_EQ(check.language == PageLanguage::kBulgarian, c.bulgarian);
  }
}

// Every answer carries the same header block, with no-store and Connection: close, followed by a
// page on a single line that holds the shared styling and the heading and paragraph for the
// outcome and language.
TEST(SigninCallback, AnswersWithTheExactHeadersAndTheOneLinePage) {
  struct Case {
    CallbackOutcome outcome;
    PageLanguage language;
    const char* heading;
    const char* paragraph;
  };
  const Case cases[] = {
      {CallbackOutcome::kConnected, PageLanguage::kEnglish, "<h1>Done</h1>",
       "<p>Murmelo is connected. You can close this tab.</p>"},
      {CallbackOutcome::kConnected, PageLanguage::kBulgarian, "<h1>Готово</h1>",
       "<p>Murmelo е свързан. Можете да затворите този раздел.</p>"},
      {CallbackOutcome::kNotCompleted, PageLanguage::kEnglish, "<h1>Murmelo</h1>",
       "<p>Sign-in was not completed. Try again from the app.</p>"},
      {CallbackOutcome::kNotCompleted, PageLanguage::kBulgarian, "<h1>Murmelo</h1>",
       "<p>Връзката не е завършена. Опитайте отново от приложението.</p>"},
  };
  for (const Case& c : cases) {
    const std::string answer = callback_answer(c.outcome, c.language);
    // The headers end at the first blank line. The page is everything after it, and its byte
    // length must match Content-Length: the Bulgarian text is multi-byte UTF-8, so size() counts
    // bytes, not characters.
    const std::size_t split = answer.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    const std::string page = answer.substr(split + 4);
    EXPECT_EQ(answer.substr(0, split + 4),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
              "no-store\r\nContent-Length: " +
                  std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(page.find('\n'), std::string::npos);
    EXPECT_TRUE(page.starts_with("<!doctype html>"));
    EXPECT_NE(page.find("<meta charset=utf-8><title>Murmelo</title>"), std::string::npos);
    EXPECT_NE(page.find("font-family:system-ui,sans-serif;display:grid;place-items:center;"
                        "height:90vh;background:#f6f4ef;color:#1f1d26"),
              std::string::npos);
    EXPECT_NE(page.find("background:#7860e8;color:#fff;font:700 30px system-ui\">M</div>"),
              std::string::npos);
    EXPECT_NE(page.find(std::string(c.heading) + c.paragraph), std::string::npos);
  }
}

// The listener on a real socket: hostile and foreign requests get the failure page and the wait
// goes on; the right callback ends it with its grant.
TEST(SigninListener, KeepsWaitingThroughForeignCallbacksUntilTheRightOne) {
  const auto factory = platform::make_tcp_listener_factory();
  auto listener = factory->listen_loopback(kListenBacklog);
  ASSERT_TRUE(listener.ok()) << listener.error();
  const std::uint16_t port = (*listener)->port();
  // wait_for_grant blocks on its own thread until a callback carrying CODE1 and a good grant
  // arrives; the future must stay unready through every hostile case.
  auto grant = std::async(std::launch::async,
                          [&] { return wait_for_grant(**listener, "CODE1", system_clock()); });

  const std::string failure_en =
      callback_answer(CallbackOutcome::kNotCompleted, PageLanguage::kEnglish);
  const std::string failure_bg =
      callback_answer(CallbackOutcome::kNotCompleted, PageLanguage::kBulgarian);
  struct Case {
    const char* name;
    std::string bytes;
    const std::string* answer;  // null: the peer may reset before the page arrives
  };
  // Code and grant are both right here, yet the padding pushes the request past 4096 bytes, so it
  // must not end the wait and TooLate must never be taken.
  const std::string long_target =
      "/done?code=CODE1&pad=" + std::string(4200, 'p') + "&grant=TooLate";
  const Case hostile[] = {
      {"wrong code", request_for("/done?code=CODE2&grant=abc"), &failure_en},
      {"grant of 100", request_for("/done?code=CODE1&grant=" + std::string(100, 'a')), &failure_en},
      {"grant with a dot", request_for("/done?code=CODE1&grant=a.b"), &failure_en},
      {"grant with an escape", request_for("/done?code=CODE1&grant=%41"), &failure_en},
      {"repeated grant, last bad", request_for("/done?code=CODE1&grant=ok&grant=%41"), &failure_en},
      {"icon", request_for("/favicon.ico"), &failure_en},
      {"Bulgarian failure", request_for("/done?code=CODE2&grant=abc&lang=bg"), &failure_bg},
      {"binary junk", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), &failure_en},
      {"more than 4096 bytes", request_for(long_target), nullptr},
  };
  for (const Case& c : hostile) {
    SCOPED_TRACE(c.name);
    // raw_exchange reads until the listener closes the connection, so each request has been fully
    // handled before the future is checked.
    const std::string answer = raw_exchange(port, c.bytes);
    if (c.answer != nullptr) {
      EXPECT_EQ(answer, *c.answer);
    }
    // A zero wait only peeks, to confirm the hostile request did not complete the grant.
    EXPECT_NE(grant.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  }
  // The last of the two grants wins, so the result is Two_2, and lang=bg selects the Bulgarian
  // success page.
  EXPECT_EQ(raw_exchange(port, request_for("/done?code=CODE1&grant=one&grant=Two_2&lang=bg")),
            callback_answer(CallbackOutcome::kConnected, PageLanguage::kBulgarian));
  ASSERT_EQ(grant.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(grant.get(), "Two_2");
}

// The order is COMPUTERNAME, then HOSTNAME, then the system's host name, and "linux" when that is
// empty. Each stray byte of invalid UTF-8 comes out as one U+FFFD.
TEST(SigninDevice, NamesTheComputerFromTheEnvironmentThenTheSystem) {
  testing::FakeSystemPaths paths;
  paths.host = "system-host";
  struct Case {
    std::optional<std::string> computername, hostname;
    const char* expected;
  };
  const Case cases[] = {
      {"WIN-PC", "linux-box", "WIN-PC"},
      {std::nullopt, "linux-box", "linux-box"},
      {std::nullopt, std::nullopt, "system-host"},
      // A stray byte goes into JSON later: it arrives there as U+FFFD.
      {"PC-\xe9t\xe9", std::nullopt, "PC-\uFFFDt\uFFFD"},
      {std::nullopt, "box\xff", "box\uFFFD"},
  };
  for (const Case& c : cases) {
    const EnvReader env = [&](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "COMPUTERNAME") return c.computername;
      if (std::string(name) == "HOSTNAME") return c.hostname;
      return std::nullopt;
    };
    EXPECT_EQ(device_name(paths, env), c.expected);
  }
  const EnvReader none = [](const char*) { return std::optional<std::string>(); };
  // A lead byte cut off at the end of the string is also replaced by a single U+FFFD.
  paths.host = "h\xc3";
  EXPECT_EQ(device_name(paths, none), "h\uFFFD");
  paths.host = "";
  EXPECT_EQ(device_name(paths, none), "linux");
}

// Advances a fake clock whenever something waits on it, so waits pass as fast as the code under
// test reaches them. Not much faster, though: the listener answers a connection that stays silent
// for five seconds on this clock, and a browser slowed down by a busy machine must not look silent.
class ClockPump {
 public:
  ClockPump(FakeClock& clock, Millis step)
      : thread_([&clock, step](std::stop_token stop) {
          while (!stop.stop_requested()) {
            // The clock moves only while something waits on it, so it never runs ahead between
            // waits. With a 200 ms step every 5 ms of real sleep, fake time runs at most 40 times
            // faster.
            if (clock.waiters() > 0) clock.advance(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}

 private:
  // std::jthread requests stop and joins in its destructor, so the pump ends when it leaves scope.
  std::jthread thread_;
};

// Moves the listener's clock one accept poll at a time while it waits, at most `count` times, so
// that idle connections never reach their limit of silence unless a test lets them.
class ListenerTicks {
 public:
  ListenerTicks(FakeClock& clock, int count)
      : thread_([&clock, count](std::stop_token stop) {
          // Only real advances count against `count`: loops while nothing waits spend no ticks.
          for (int ticks = 0; ticks < count && !stop.stop_requested();) {
            if (clock.waiters() > 0) {
              clock.advance(kAcceptPoll);
              ++ticks;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}

 private:
  std::jthread thread_;
};

// Takes what follows the last '=' of the connect address, its port parameter; std::stoi throws
// when no number is there.
std::uint16_t port_of(const std::string& connect_url) {
  return static_cast<std::uint16_t>(std::stoi(connect_url.substr(connect_url.rfind('=') + 1)));
}

class Signin : public ServiceFixture {
 protected:
  // Bundles the fixture's client, listener factory, fake opener and paths with the given runtime,
  // and its last member counts its calls in `shown`.
  SigninContext context(Runtime& runtime) {
    return SigninContext{*client, *listeners, opener, paths, runtime, [this] { ++shown; }};
  }
  // Lets a thread play the browser: it opens the connect page, which sends it on to the listener.
  void browser_follows_links() {
    // Each opened address starts a new thread. Threads are joined in TearDown or by the test, and
    // browser_page holds the page of whichever finished last.
    opener.on_open([this](const std::string& url) {
      browsers.emplace_back([this, url] { browser_page = testing::browser_get(url); });
    });
  }
  // An attempt has ended once either of the two events has been emitted.
  bool finished() {
    return !events.payloads("signed-in").empty() || !events.payloads("signin-failed").empty();
  }
  // Joins browser threads a test left running before the members they capture are destroyed.
  void TearDown() override {
    for (auto& b : browsers) b.join();
  }

  std::unique_ptr<platform::TcpListenerFactory> listeners = platform::make_tcp_listener_factory();
  testing::FakeUrlOpener opener;
  testing::FakeSystemPaths paths;
  std::atomic<int> shown{0};
  std::vector<std::thread> browsers;
  std::string browser_page;
};

TEST_F(Signin, CompletesThroughTheBrowserAndStoresTheToken) {
  Runtime runtime;
  browser_follows_links();
  JsonResult result = login(context(runtime));
  ASSERT_TRUE(result.ok()) << result.error();
  // login's immediate result is JSON null; the real outcome arrives only as an event.
  EXPECT_EQ(result.value(), json(nullptr));
  ASSERT_TRUE(eventually([&] { return finished(); }, Millis(10'000)));

  EXPECT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.payloads("signed-in").size(), 1u);
  EXPECT_EQ(shown.load(), 1);
  ASSERT_TRUE(credentials.secret());
  EXPECT_TRUE(service->token_valid(*credentials.secret()));
  // Joined here so browser_page is complete before it is read. Clearing the list leaves nothing
  // for TearDown to join.
  for (auto& b : browsers) b.join();
  browsers.clear();
  EXPECT_NE(browser_page.find("<h1>Done</h1>"), std::string::npos);

  const auto opened = opener.opened();
  ASSERT_EQ(opened.size(), 1u);
  const std::string prefix = service->base_url() + "murmelo/connect?code=";
  ASSERT_TRUE(opened[0].starts_with(prefix)) << opened[0];
  // device/start sends an empty JSON object and no Authorization header.
  const auto start = service->requests("device/start");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].body, "{}");
  EXPECT_EQ(start[0].header("Authorization"), "");
  // The opened address must equal the first poll's code followed by the listener port, so the
  // browser carries exactly the code that is polled with. The poll body has four members, one of
  // them the device name.
  const json poll = service->requests("device/poll").at(0).json_body();
  EXPECT_EQ(opened[0], prefix + poll["code"].get<std::string>() +
                           "&port=" + opened[0].substr(opened[0].rfind('=') + 1));
  EXPECT_EQ(poll["device"], device_name(paths));
  EXPECT_EQ(poll.size(), 4u);

  // The listener is closed once the attempt ended.
  const std::uint16_t port =
      static_cast<std::uint16_t>(std::stoi(opened[0].substr(opened[0].rfind('=') + 1)));
  // With the listener closed, the connection yields nothing at all.
  EXPECT_EQ(raw_exchange(port, request_for("/favicon.ico")), "");
}

// A local program that opens connections and sends nothing must not keep the browser waiting: the
// callback that comes after them is answered and the sign-in completes while they are still open,
// well within their limit of silence on the listener's clock, and they are never answered.
TEST_F(Signin, IdleConnectionsDoNotHoldUpTheCallback) {
  FakeClock clock;
  Runtime runtime(clock);
  // On a FakeClock nothing times out unless a test advances it.
  ASSERT_TRUE(login(context(runtime)).ok());
  const std::string connect = opener.opened().at(0);
  std::vector<std::unique_ptr<testing::LoopbackPeer>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<testing::LoopbackPeer>(port_of(connect)));
    ASSERT_TRUE(idle.back()->connected());
  }
  // redirect_of reads where the connect page would send the browser, without going there; the
  // browser's connection then opens after the four idle ones.
  const std::string callback = testing::redirect_of(connect);
  ASSERT_NE(callback.find("/done?"), std::string::npos) << callback;
  testing::LoopbackPeer browser(port_of(connect));
  ASSERT_TRUE(browser.send(request_for(callback.substr(callback.find("/done?")))));

  ListenerTicks ticks(clock, 20);  // four seconds at most: less than the limit of silence
  EXPECT_EQ(browser.receive_until_closed(),
            callback_answer(CallbackOutcome::kConnected, PageLanguage::kEnglish));
  ASSERT_TRUE(eventually([&] { return finished(); }, Millis(10'000)));
  EXPECT_EQ(events.payloads("signed-in").size(), 1u);
  // received_so_far does not wait, so this confirms that none of the idle connections has been
  // answered so far.
  for (auto& peer : idle) EXPECT_EQ(peer->received_so_far(), "");
}

// At most kMaxOpenCallbacks connections wait side by side: beyond that, the one that has waited
// longest gets the failure page and goes, and the callback still gets through.
TEST_F(Signin, PastTheCapTheLongestWaitingConnectionMakesRoom) {
  FakeClock clock;
  Runtime runtime(clock);
  ASSERT_TRUE(login(context(runtime)).ok());
  const std::string connect = opener.opened().at(0);
  std::vector<std::unique_ptr<testing::LoopbackPeer>> idle;
  // Two past the cap, so the two connections that have waited longest must be pushed out.
  for (std::size_t i = 0; i < kMaxOpenCallbacks + 2; ++i) {
    idle.push_back(std::make_unique<testing::LoopbackPeer>(port_of(connect)));
    ASSERT_TRUE(idle.back()->connected());
  }
  const std::string failure =
      callback_answer(CallbackOutcome::kNotCompleted, PageLanguage::kEnglish);
  {
    // The first two must be evicted within a budget of three accept polls. The block ends that
    // ticking thread before the remaining connections are checked.
    ListenerTicks ticks(clock, 3);
    EXPECT_EQ(idle[0]->receive_until_closed(), failure);
    EXPECT_EQ(idle[1]->receive_until_closed(), failure);
  }
  // The others are still waiting and unanswered.
  for (std::size_t i = 2; i < idle.size(); ++i) EXPECT_EQ(idle[i]->received_so_far(), "") << i;

  const std::string callback = testing::redirect_of(connect);
  ASSERT_NE(callback.find("/done?"), std::string::npos) << callback;
  testing::LoopbackPeer browser(port_of(connect));
  ASSERT_TRUE(browser.send(request_for(callback.substr(callback.find("/done?")))));
  // Ten more accept polls give the listener time to read and answer the callback.
  ListenerTicks ticks(clock, 10);
  EXPECT_EQ(browser.receive_until_closed(),
            callback_answer(CallbackOutcome::kConnected, PageLanguage::kEnglish));
  ASSERT_TRUE(eventually([&] { return finished(); }, Millis(10'000)));
  EXPECT_EQ(events.payloads("signed-in").size(), 1u);
}

TEST_F(Signin, FailuresBeforeTheBrowserOpensAreReturnedAsText) {
  Runtime runtime;
  struct Case {
    const char* name;
    Answer answer;
    std::string error;
  };
  Answer refused;
  refused.status = 503;
  refused.body = R"({"error":"Down for maintenance."})";
  Answer no_poll = Answer::json_answer(200, json{{"code", "abc"}});
  Answer odd_code = Answer::json_answer(200, json{{"code", "a&port=1"}, {"poll", "p"}});
  Answer dropped;
  dropped.drop_connection = true;
  // Each case is queued as the next answer to device/start, so the attempt fails before any
  // browser opens. A code containing "&port=" would alter the connect address, so it is refused
  // like a missing poll secret.
  const Case cases[] = {
      {"refused", refused, "Down for maintenance."},
      {"no poll secret", no_poll, "Unexpected server response."},
      {"a code that would change the address", odd_code, "Unexpected server response."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service->queue_answer("device/start", c.answer);
    JsonResult result = login(context(runtime));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  service->queue_answer("device/start", dropped);  // the pooled connection, then a fresh one
  service->queue_answer("device/start", dropped);
  JsonResult offline = login(context(runtime));
  ASSERT_FALSE(offline.ok());
  // Only the start of the message is fixed; the transport detail follows it.
  EXPECT_TRUE(offline.error().starts_with("No connection to Quorvane ("));

  // The opener's own message is returned as is. Nothing is recorded as opened, and once the
  // runtime is idle no event has been emitted.
  opener.fail_with("No browser here.");
  JsonResult no_browser = login(context(runtime));
  ASSERT_FALSE(no_browser.ok());
  EXPECT_EQ(no_browser.error(), "No browser here.");
  EXPECT_TRUE(opener.opened().empty());
  runtime.wait_idle();
  EXPECT_TRUE(events.events().empty());
}

TEST_F(Signin, GivesUpAfterThirtyMinutesWithoutACallback) {
  FakeClock clock;
  Runtime runtime(clock);
  ASSERT_TRUE(login(context(runtime)).ok());
  // The single waiter is the attempt's wait. 1,799,000 ms falls one second short of thirty
  // minutes, and the last 1,000 ms reaches it exactly.
  ASSERT_TRUE(eventually([&] { return clock.waiters() == 1; }));
  clock.advance(Millis(1'799'000));
  EXPECT_FALSE(eventually([&] { return finished(); }, Millis(50)));
  clock.advance(Millis(1'000));
  ASSERT_TRUE(eventually([&] { return finished(); }));
  EXPECT_EQ(events.statuses(),
            std::vector<std::string>{"error/Sign-in was not completed. Try again."});
  EXPECT_EQ(events.payloads("signin-failed").size(), 1u);
  EXPECT_EQ(events.events().back().name, "signin-failed");
  EXPECT_FALSE(credentials.secret());
  // Without a callback there is no grant, so no poll is ever sent.
  EXPECT_TRUE(service->requests("device/poll").empty());
}

// The first poll goes out on the connection that `device/start` left in the pool. When a pooled
// connection turns out to be closed, the HTTP client sends the request once more on a fresh one, so
// the first transport failure takes two dropped connections: `drops` counts them, `polls` the
// requests the service saw.
TEST_F(Signin, RetriesThePollOnlyAfterTransportFailures) {
  Answer dropped;
  dropped.drop_connection = true;
  Answer refused;
  refused.status = 400;
  refused.body = R"({"error":"No."})";
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    bool signed_in;
    std::size_t polls;
  };
  // In the first case, the pooled and the fresh connection make up the first failure and the third
  // drop the second, so the fourth poll, with nothing queued, is approved. In the second, six
  // drops make five failures. A pending status ends the attempt after one poll, and an approval
  // whose token is a number counts as a failure.
  const Case cases[] = {
      {"two transport failures, then approved", {dropped, dropped, dropped}, true, 4},
      {"five transport failures", std::vector<Answer>(6, dropped), false, 6},
      {"pending is final", {Answer::json_answer(200, json{{"status", "pending"}})}, false, 1},
      {"approved without a token",
       {Answer::json_answer(200, json{{"status", "approved"}, {"token", 7}})},
       false,
       1},
      {"refused", {refused}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service and credential store are shared across cases, so the events, recorded requests
    // and stored token are reset for each one.
    events.clear();
    service->clear_requests();
    credentials.set(std::nullopt);
    for (const Answer& a : c.answers) service->queue_answer("device/poll", a);
    FakeClock clock;
    // A fresh clock and runtime for each case, so no wait carries over into the next.
    Runtime runtime(clock);
    ClockPump pump(clock, Millis(200));
    browser_follows_links();
    const std::int64_t started = clock.monotonic_ms();
    ASSERT_TRUE(login(context(runtime)).ok());
    ASSERT_TRUE(eventually([&] { return finished(); }, Millis(10'000)));
    // The runtime is shut down before the checks and before the next case queues its answers.
    runtime.shutdown();
    EXPECT_EQ(events.payloads("signed-in").size(), c.signed_in ? 1u : 0u);
    EXPECT_EQ(credentials.secret().has_value(), c.signed_in);
    EXPECT_EQ(service->requests("device/poll").size(), c.polls);
    if (!c.signed_in) {
      EXPECT_EQ(events.statuses(),
                std::vector<std::string>{"error/Sign-in was not completed. Try again."});
    }
    if (c.polls == 6) {  // four waits of two seconds between five attempts, none after the last
      EXPECT_GE(clock.monotonic_ms() - started, 8000);
    }
  }
}

// A failed write ends the attempt with signin-failed, and the success is never shown.
TEST_F(Signin, AFailedCredentialWriteFailsTheAttempt) {
  Runtime runtime;
  credentials.fail_writes(true);
  browser_follows_links();
  ASSERT_TRUE(login(context(runtime)).ok());
  ASSERT_TRUE(eventually([&] { return finished(); }, Millis(10'000)));
  EXPECT_EQ(events.payloads("signin-failed").size(), 1u);
  EXPECT_EQ(shown.load(), 0);
}

TEST_F(Signin, TwoAttemptsWaitIndependently) {
  Runtime runtime;
  ASSERT_TRUE(login(context(runtime)).ok());
  // Only the second attempt's opening starts a browser, so the first keeps waiting.
  browser_follows_links();
  ASSERT_TRUE(login(context(runtime)).ok());
  ASSERT_TRUE(eventually([&] { return !events.payloads("signed-in").empty(); }, Millis(10'000)));
  const auto opened = opener.opened();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[0], opened[1]);
  // The first one still listens.
  const std::uint16_t first =
      static_cast<std::uint16_t>(std::stoi(opened[0].substr(opened[0].rfind('=') + 1)));
  // The first listener still answers a foreign request with the failure page, and no failure event
  // was emitted for it.
  EXPECT_EQ(raw_exchange(first, request_for("/favicon.ico")),
            callback_answer(CallbackOutcome::kNotCompleted, PageLanguage::kEnglish));
  EXPECT_TRUE(events.payloads("signin-failed").empty());
}

}  // namespace
}  // namespace murmelo::api
