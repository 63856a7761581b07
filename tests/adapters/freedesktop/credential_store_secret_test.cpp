#include "adapters/freedesktop/credential_store_secret.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "support/test_environment.h"

namespace murmelo::platform {
namespace {

using testing::in_test_environment;

// Finds the item by its two attributes alone, the way any other Secret Service client would.
std::optional<std::string> lookup_by_attributes() {
  SecretSchema schema{};
  schema.name = "org.example.AnyClient";
  schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  gchar* secret = secret_password_lookup_sync(&schema, nullptr, nullptr, "service", "Murmelo",
                                              "username", "device-token", nullptr);
  if (secret == nullptr) return std::nullopt;
  std::string value(secret);
  secret_password_free(secret);
  return value;
}

// Against the real Secret Service of the session (gnome-keyring in the test environment). A token
// stored before the test is put back afterwards.
class SecretServiceStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const CredentialStoreHealth health = check_credential_store();
    if (!health.reachable || !health.unlocked) {
      if (in_test_environment()) FAIL() << "no usable Secret Service: " << health.detail;
      GTEST_SKIP() << "no usable Secret Service: " << health.detail;
    }
    saved_ = store_.read();
  }
  void TearDown() override {
    if (saved_) {
      (void)store_.write(*saved_);
    } else if (!IsSkipped()) {
      (void)store_.remove();
    }
  }

  SecretServiceCredentialStore store_;
  std::optional<std::string> saved_;
};

TEST_F(SecretServiceStore, WritesReadsReplacesAndRemovesTheOneEntry) {
  ASSERT_TRUE(store_.remove().ok());
  EXPECT_FALSE(store_.read());
  EXPECT_TRUE(store_.remove().ok());  // removing nothing is fine

  ASSERT_TRUE(store_.write("first-token").ok());
  EXPECT_EQ(store_.read(), "first-token");
  ASSERT_TRUE(store_.write("second token: ünïcödé").ok());
  EXPECT_EQ(store_.read(), "second token: ünïcödé");
  EXPECT_EQ(lookup_by_attributes(), "second token: ünïcödé");
  // A second instance (another process, a restart) finds the same entry.
  EXPECT_EQ(SecretServiceCredentialStore().read(), "second token: ünïcödé");

  ASSERT_TRUE(store_.remove().ok());
  EXPECT_FALSE(store_.read());
  EXPECT_FALSE(lookup_by_attributes());
}

// Without a Secret Service the program reads as signed out, and a failed store says so without the
// secret. Runs in a child process, whose session bus address points nowhere.
TEST(SecretServiceMissing, ReadsAsNoTokenAndFailsWritesWithoutTheSecret) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/murmelo-test-bus", 1);
        unsetenv("DISPLAY");
        SecretServiceCredentialStore store;
        const bool no_token = !store.read().has_value();
        const Status written = store.write("hunter2-secret");
        const bool write_failed = !written.ok() && !written.error().empty() &&
                                  written.error().find("hunter2") == std::string::npos;
        (void)store.remove();
        const CredentialStoreHealth health = check_credential_store();
        std::exit(no_token && write_failed && !health.reachable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace murmelo::platform
