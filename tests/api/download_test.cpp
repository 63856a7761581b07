// Downloads through the service client's connection cache, against the local service.

#include <gtest/gtest.h>

#include "api/service_fixture.h"

namespace murmelo::api {
namespace {

using local_service::Answer;

class DownloadTest : public testing::ServiceFixture {};

// Each case queues one answer for the help address, and the cases run in order on the same client.
TEST_F(DownloadTest, GivesTheWholeBodyOnlyWhenItArrivesCompleteAndWithinTheLimits) {
  const std::string body(200'000, 'b');
  // The cases show the first value as a byte ceiling: the 200000-byte body fits under 300000 but
  // is refused under 100000.
  const DownloadLimits limits{300'000, Millis(30'000), Millis(1'000)};
  const std::string url = service->base_url() + "murmelo/help";
  struct Case {
    const char* name;
    std::optional<Answer> answer;
    DownloadLimits limits;
    bool ok;
  };
  // A dropped connection comes first: curl retries a request once when a pooled connection turns
  // out to be closed.
  const Case cases[] = {
      {"connection dropped", Answer::dropped(), limits, false},
      {"whole", Answer::raw(200, body, "application/gzip"), limits, true},
      {"announced larger than the limit", Answer::raw(200, body),
       DownloadLimits{100'000, Millis(30'000), Millis(1'000)}, false},
      {"shorter than announced", Answer::raw(200, body).cut_after(150'000), limits, false},
      {"stalls part way", Answer::raw(200, body).cut_after(1'000, Millis(20'000)), limits, false},
      {"not found", Answer::raw(404, "missing"), limits, false},
  };
  for (const Case& c : cases) {
    if (c.answer) service->queue_answer("murmelo/help", *c.answer);
    const auto got = client->download(url, c.limits);
    EXPECT_EQ(got.ok(), c.ok) << c.name << (got.ok() ? "" : ": " + got.error().message);
    // The body is compared only when success was both expected and achieved, so an unexpected
    // failure is reported once.
    if (c.ok && got.ok()) {
      EXPECT_EQ(*got, body) << c.name;
    }
  }
}

TEST_F(DownloadTest, RefusesPlainHttpAwayFromThisComputer) {
  // Nothing reached the local service, so the address was refused without any request.
  const auto got = client->download("http://example.com/murmelo.tar.gz",
                                    DownloadLimits{1000, Millis(1000), Millis(1000)});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(service->requests().empty());
}

}  // namespace
}  // namespace murmelo::api
