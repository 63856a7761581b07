/*
 * Tests service_config, which builds the service addresses from environment variables, and the
 * ServiceConfig helpers. These derive the endpoint, connect and help addresses and decide which
 * addresses count as service pages. environment turns a map into an EnvReader, so each case
 * controls exactly which variables exist.
 */
#include "api/service_config.h"

#include <gtest/gtest.h>

#include <map>

namespace murmelo::api {
namespace {

// The map is captured by value, so the reader outlives its argument; a name not in it gives
// nullopt, like an unset variable.
EnvReader environment(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ServiceConfig, OverridesReplaceTheBuiltInValuesOrAreReportedAndIgnored) {
  const ServiceConfig built_in = service_config(environment({}));
  EXPECT_TRUE(built_in.base_url.starts_with("https://"));
  EXPECT_TRUE(built_in.base_url.ends_with("/"));
  EXPECT_TRUE(built_in.stt_url.starts_with("wss://"));
  EXPECT_TRUE(built_in.stt_url.ends_with("/transcribe-websocket"));
  EXPECT_TRUE(built_in.problems.empty());

  const ServiceConfig local = service_config(environment({
      {"MURMELO_SERVICE_URL", "http://127.0.0.1:8080"},
      {"MURMELO_STT_URL", "ws://127.0.0.1:8080/transcribe-websocket"},
      {"MURMELO_CA_FILE", "/tmp/ca.pem"},
  }));
  // A missing trailing slash is added to the base address.
  EXPECT_EQ(local.base_url, "http://127.0.0.1:8080/");
  EXPECT_EQ(local.stt_url, "ws://127.0.0.1:8080/transcribe-websocket");
  EXPECT_EQ(local.ca_file, "/tmp/ca.pem");
  EXPECT_EQ(local.endpoint_url("app/session"), "http://127.0.0.1:8080/api/dictation/app/session");
  EXPECT_EQ(local.connect_url("AB12", 4711),
            "http://127.0.0.1:8080/murmelo/connect?code=AB12&port=4711");
  EXPECT_EQ(local.help_url(), "http://127.0.0.1:8080/murmelo/help");

  // These plain http and ws addresses are refused: each override falls back to the built-in value
  // and adds one problem, and the first names its variable.
  const ServiceConfig refused = service_config(environment({
      {"MURMELO_SERVICE_URL", "http://quorvane.example/"},
      {"MURMELO_STT_URL", "ws://stt.example/transcribe-websocket"},
  }));
  EXPECT_EQ(refused.base_url, built_in.base_url);
  EXPECT_EQ(refused.stt_url, built_in.stt_url);
  ASSERT_EQ(refused.problems.size(), 2u);
  EXPECT_NE(refused.problems[0].find("MURMELO_SERVICE_URL"), std::string::npos);

  // An https address with a query string also falls back to the built-in base.
  const ServiceConfig with_query =
      service_config(environment({{"MURMELO_SERVICE_URL", "https://q.example/?x=1"}}));
  EXPECT_EQ(with_query.base_url, built_in.base_url);
}

// Each false case looks like the service host at first glance but uses http, names another host,
// lacks the path slash or has the host only in its path.
TEST(ServiceConfig, OnlyHttpsPagesOfTheServicesHostAreServicePages) {
  ServiceConfig config;
  config.base_url = "https://quorvane.example/";
  EXPECT_TRUE(config.is_service_page("https://quorvane.example/murmelo/help?lang=bg"));
  EXPECT_FALSE(config.is_service_page("http://quorvane.example/murmelo/help"));
  EXPECT_FALSE(config.is_service_page("https://quorvane.example.evil.example/"));
  EXPECT_FALSE(config.is_service_page("https://quorvane.example@evil.example/"));
  EXPECT_FALSE(config.is_service_page("https://quorvane.example"));
  EXPECT_FALSE(config.is_service_page("https://evil.example/https://quorvane.example/"));

  // The host counts, not the base address: its path and a plain http scheme of a local trial
  // neither narrow nor widen what may be opened.
  config.base_url = "http://127.0.0.1:8443/service/";
  // web_prefix keeps host and port, drops the path and always uses https.
  EXPECT_EQ(config.web_prefix(), "https://127.0.0.1:8443/");
  EXPECT_TRUE(config.is_service_page("https://127.0.0.1:8443/murmelo/help"));
  EXPECT_FALSE(config.is_service_page("http://127.0.0.1:8443/murmelo/help"));
  EXPECT_FALSE(config.is_service_page("https://127.0.0.1:8444/"));

  // With no base address, not even an https address with an empty host counts as a service page.
  config.base_url = "";
  EXPECT_FALSE(config.is_service_page("https:///"));
}

}  // namespace
}  // namespace murmelo::api
