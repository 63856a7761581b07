#include "adapters/windows/credential_store_windows.h"

#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <wincred.h>

#include <string>

namespace murmelo::platform {
namespace {

// Finds the credential by its target name alone, the way any other Credential Manager client
// would.
std::optional<std::string> lookup_by_target() {
  CREDENTIALW* credential = nullptr;
  if (!CredReadW(L"Murmelo/device-token", CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
  std::string value(reinterpret_cast<const char*>(credential->CredentialBlob),
                    credential->CredentialBlobSize);
  const bool kept_locally = credential->Persist == CRED_PERSIST_LOCAL_MACHINE;
  CredFree(credential);
  if (!kept_locally) return "not kept on this computer alone";
  return value;
}

// Against the Credential Manager of the session. A token stored before the test is put back
// afterwards.
class CredentialManager : public ::testing::Test {
 protected:
  void SetUp() override {
    const CredentialStoreHealth health = check_credential_store();
    ASSERT_TRUE(health.reachable && health.unlocked) << health.detail;
    saved_ = store_->read();
  }
  void TearDown() override {
    if (saved_) {
      (void)store_->write(*saved_);
    } else {
      (void)store_->remove();
    }
  }

  std::unique_ptr<CredentialStore> store_ = make_credential_store();
  std::optional<std::string> saved_;
};

TEST_F(CredentialManager, WritesReadsReplacesAndRemovesTheOneEntry) {
  ASSERT_TRUE(store_->remove().ok());
  EXPECT_FALSE(store_->read());
  EXPECT_TRUE(store_->remove().ok());  // removing nothing is fine

  ASSERT_TRUE(store_->write("first-token").ok());
  EXPECT_EQ(store_->read(), "first-token");
  ASSERT_TRUE(store_->write("second token: \u00fcn\u00efc\u00f6d\u00e9").ok());
  EXPECT_EQ(store_->read(), "second token: \u00fcn\u00efc\u00f6d\u00e9");
  EXPECT_EQ(lookup_by_target(), "second token: \u00fcn\u00efc\u00f6d\u00e9");
  // A second instance (another process, a restart) finds the same entry.
  EXPECT_EQ(make_credential_store()->read(), "second token: \u00fcn\u00efc\u00f6d\u00e9");

  ASSERT_TRUE(store_->remove().ok());
  EXPECT_FALSE(store_->read());
  EXPECT_FALSE(lookup_by_target());
}

// A secret larger than the store keeps fails to be stored, and the failure does not show it.
TEST_F(CredentialManager, AFailedWriteDoesNotShowTheSecret) {
  const std::string secret = "hunter2-secret" + std::string(CRED_MAX_CREDENTIAL_BLOB_SIZE, 'x');
  const Status written = store_->write(secret);
  ASSERT_FALSE(written.ok());
  EXPECT_FALSE(written.error().empty());
  EXPECT_EQ(written.error().find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace murmelo::platform
