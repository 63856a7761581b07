/*
 * Tests Runtime and Channel. Runtime runs posted short jobs on a pool, spawned long tasks that
 * receive a stop_token, and timers that follow an injected clock, and it reports failed jobs to a
 * failure sink. The Runtime tests cover shutdown, long tasks not taking pool threads, timer
 * cancellation, and exceptions that end only their own job. Channel is a closable queue; its tests
 * cover ordering, draining after close, timed receives on a fake clock, and concurrent senders.
 */
#include "base/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "base/channel.h"
#include "support/event_recorder.h"
#include "support/fake_clock.h"

namespace murmelo {
namespace {

using testing::eventually;
using testing::FakeClock;

TEST(Runtime, PostedJobsRunAndShutdownStopsLongTasks) {
  Runtime runtime;
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) runtime.post([&](std::stop_token) { ++ran; });
  std::atomic<bool> long_task_saw_stop{false};
  runtime.spawn([&](std::stop_token stop) {
    Channel<int> never;
    // The channel never gets a value, so this receive returns only because shutdown requests a
    // stop on the token.
    never.receive(stop);  // waits until shutdown asks it to stop
    long_task_saw_stop = stop.stop_requested();
  });
  EXPECT_TRUE(eventually([&] { return ran.load() == 20; }));
  runtime.shutdown();
  EXPECT_TRUE(long_task_saw_stop.load());
  // Once shut down, post refuses new jobs by returning false.
  EXPECT_FALSE(runtime.post([](std::stop_token) {}));
  runtime.shutdown();  // a second call is harmless
}

TEST(Runtime, LongTasksDoNotStarveThePool) {
  Runtime runtime(system_clock(), 1);
  Channel<int> gate;
  // The three tasks block until the gate closes. If spawn used the pool's single thread, the short
  // job below would never run.
  for (int i = 0; i < 3; ++i) runtime.spawn([&](std::stop_token stop) { gate.receive(stop); });
  std::atomic<bool> short_job_ran{false};
  runtime.post([&](std::stop_token) { short_job_ran = true; });
  EXPECT_TRUE(eventually([&] { return short_job_ran.load(); }));
  // Closing the gate ends the three receives, so wait_idle can return.
  gate.close();
  runtime.wait_idle();
}

TEST(Runtime, TimersFollowTheInjectedClockAndCanBeCancelled) {
  FakeClock clock;
  Runtime runtime(clock);
  std::atomic<int> fired{0};
  runtime.after(Millis(120'000), [&] { fired += 1; });
  TaskHandle cancelled = runtime.after(Millis(120'000), [&] { fired += 100; });
  // Both timers must be waiting on the fake clock before it moves. Otherwise an advance could
  // happen before a timer registers and be missed.
  ASSERT_TRUE(eventually([&] { return clock.waiters() == 2; }));
  cancelled.cancel();
  // At 119 999 ms the timers are 1 ms short, so nothing fires within 30 ms of real time. The next
  // 1 ms reaches 120 000 and adds 1; the cancelled timer would have added 100.
  clock.advance(Millis(119'999));
  EXPECT_FALSE(eventually([&] { return fired.load() != 0; }, Millis(30)));
  clock.advance(Millis(1));
  EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
  runtime.wait_idle();
  EXPECT_EQ(fired.load(), 1);
}

TEST(Runtime, AnExceptionEndsOnlyItsJobAndIsReportedWithoutItsText) {
  FakeClock clock;
  testing::EventRecorder events;
  Runtime runtime(clock, 1);
  runtime.set_failure_sink(&events);
  ::testing::internal::CaptureStderr();
  runtime.post([](std::stop_token) { throw std::runtime_error("token sk-secret"); });
  // Parsing "{" throws a JSON parse error, which the log names by its id ("JSON error 101").
  runtime.spawn([](std::stop_token) { json parsed = json::parse("{"); });
  // A thrown int is not a std::exception; the log calls it "unknown type".
  runtime.after(Millis(10), [] { throw 42; });
  ASSERT_TRUE(eventually([&] { return clock.waiters() == 1; }));
  clock.advance(Millis(10));
  // Each of the three failures, whether from a post, a spawn or a timer, yields one status.
  ASSERT_TRUE(eventually([&] { return events.statuses().size() == 3; }));
  runtime.wait_idle();
  // The pool's one thread survived all three.
  std::atomic<bool> ran{false};
  runtime.post([&](std::stop_token) { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
  runtime.shutdown();
  const std::string logged = ::testing::internal::GetCapturedStderr();

  for (const std::string& status : events.statuses()) {
    EXPECT_EQ(status, std::string("error/") + Runtime::kJobFailed);
  }
  EXPECT_NE(logged.find("JSON error 101"), std::string::npos) << logged;
  EXPECT_NE(logged.find("unknown type"), std::string::npos) << logged;
  // The runtime_error's message text must not reach standard error.
  EXPECT_EQ(logged.find("sk-secret"), std::string::npos) << logged;
}

TEST(Channel, DeliversInOrderAndDrainsAfterClose) {
  Channel<int> channel;
  EXPECT_TRUE(channel.send(1));
  EXPECT_TRUE(channel.send(2));
  channel.close();
  EXPECT_FALSE(channel.send(3));
  EXPECT_EQ(channel.receive(), 1);
  EXPECT_EQ(channel.receive(), 2);
  // After close, receive still yields the queued values in order, then nullopt.
  EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(Channel, TimedReceiveTimesOutOnTheInjectedClock) {
  FakeClock clock;
  Channel<int> channel;
  std::atomic<int> outcome{-1};
  // receive_for blocks until the fake clock moves, so it waits on a separate thread.
  std::thread waiter(
      [&] { outcome = static_cast<int>(channel.receive_for(Millis(5'000), clock).outcome); });
  ASSERT_TRUE(eventually([&] { return clock.waiters() == 1; }));
  clock.advance(Millis(5'000));
  waiter.join();
  EXPECT_EQ(outcome.load(), static_cast<int>(Channel<int>::Outcome::kTimeout));

  channel.send(7);
  auto got = channel.receive_for(Millis(5'000), clock);
  EXPECT_EQ(got.outcome, Channel<int>::Outcome::kValue);
  EXPECT_EQ(got.value, 7);
  channel.close();
  // A closed, empty channel answers kClosed at once instead of waiting out the timeout.
  EXPECT_EQ(channel.receive_for(Millis(5'000), clock).outcome, Channel<int>::Outcome::kClosed);
}

TEST(Channel, ManyProducersLoseNothing) {
  Channel<int> channel;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) channel.send(1);
    });
  }
  for (auto& t : producers) t.join();
  channel.close();
  int total = 0;
  while (auto v = channel.receive()) total += *v;
  // 4 producers × 1000 sends of 1 = 4000; any lost send lowers the sum.
  EXPECT_EQ(total, 4000);
}

}  // namespace
}  // namespace murmelo
