// A whole local sign-in with the real parts: the local service over TLS (trusted through an extra
// authority file, as MURMELO_CA_FILE gives it), the loopback listener, a client in place of the
// browser, and the token landing in the session's Secret Service.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "api/account.h"
#include "api/signin.h"
#include "fakes/fake_system_paths.h"
#include "fakes/fake_url_opener.h"
#include "platform/credential_store.h"
#include "platform/tcp_listener.h"
#include "service_fixture.h"
#include "support/event_recorder.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace murmelo::api {
namespace {

using testing::in_test_environment;

// The test needs a reachable, unlocked Secret Service: inside the test environment its absence is
// a failure, anywhere else the test is only skipped.
TEST(SigninEndToEnd, LoginThroughTheBrowserStoresTheTokenInTheSecretService) {
  const platform::CredentialStoreHealth health = platform::check_credential_store();
  if (!health.reachable || !health.unlocked) {
    if (in_test_environment()) FAIL() << "no usable Secret Service: " << health.detail;
    GTEST_SKIP() << "no usable Secret Service: " << health.detail;
  }
  const auto store = platform::make_credential_store();
  platform::CredentialStore& credentials = *store;
  // The token already stored for the session is kept aside and the store emptied, so the attempt
  // starts signed out; the last step writes the kept token back.
  const std::optional<std::string> saved = credentials.read();
  ASSERT_TRUE(credentials.remove().ok());

  auto certificates = local_service::make_test_certificates();
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  testing::TempDir dir;
  testing::write_file(dir / "ca.pem", certificates->ca_pem);
  local_service::Options options;
  // The service answers over TLS with the generated certificate, while the matching authority goes
  // to ca.pem so that both the client, through MURMELO_CA_FILE, and the browser thread can trust
  // it.
  options.tls =
      local_service::TlsConfig{certificates->certificate_pem, certificates->private_key_pem};
  auto started = local_service::LocalService::start(options);
  ASSERT_TRUE(started.ok()) << started.error();
  auto service = std::move(started).value();

  // Only these two names are answered; every other variable reads as unset, so the configuration
  // takes nothing from the real environment.
  const EnvReader env = [&](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "MURMELO_SERVICE_URL") return service->base_url();
    if (std::string(name) == "MURMELO_CA_FILE") return (dir / "ca.pem").string();
    return std::nullopt;
  };
  testing::EventRecorder events;
  ServiceClient client(service_config(env), credentials, events);
  ASSERT_TRUE(client.config().problems.empty());

  const auto listeners = platform::make_tcp_listener_factory();
  testing::FakeUrlOpener opener;
  testing::FakeSystemPaths paths;
  std::string page;
  std::thread browser;
  // Opening the connect page starts a thread that plays the browser: it follows the redirects to
  // the loopback listener and keeps the final page.
  opener.on_open([&](const std::string& url) {
    browser =
        std::thread([&, url] { page = testing::browser_get(url, (dir / "ca.pem").string()); });
  });
  int shown = 0;
  Runtime runtime;
  // login returns as soon as the browser is opened; the outcome comes later as an event, hence the
  // wait of up to 15 seconds.
  JsonResult result = login({client, *listeners, opener, paths, runtime, [&] { ++shown; }});
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(testing::eventually([&] { return !events.events().empty(); }, Millis(15'000)));
  browser.join();

  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].name, "signed-in");
  EXPECT_EQ(shown, 1);
  EXPECT_NE(page.find("<h1>Done</h1>"), std::string::npos);
  // A fresh store object reads the token back, so what is checked is what reached the Secret
  // Service.
  const std::optional<std::string> token = platform::make_credential_store()->read();
  ASSERT_TRUE(token);
  EXPECT_TRUE(service->token_valid(*token));
  EXPECT_TRUE(account_check(client, *token).ok());

  // Logging out must both clear the stored token and make the service reject it.
  EXPECT_TRUE(logout(client).ok());
  EXPECT_FALSE(platform::make_credential_store()->read());
  EXPECT_FALSE(service->token_valid(*token));

  if (saved) (void)credentials.write(*saved);
}

}  // namespace
}  // namespace murmelo::api
