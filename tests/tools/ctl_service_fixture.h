#pragma once

// murmeloctl run against the local service on a loopback port, with a scripted recogniser behind
// its recognition endpoint. The user's own device token is put back afterwards: the tests write
// theirs into the system's credential store, where murmeloctl looks for it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "local_service.h"
#include "platform/credential_store.h"
#include "recognition_endpoint.h"
#include "recognizer.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "tools/ctl_runner.h"

namespace murmelo::testing {

class CtlAgainstLocalService : public ::testing::Test {
 protected:
  void SetUp() override {
    const platform::CredentialStoreHealth health = platform::check_credential_store();
    if (!health.reachable || !health.unlocked) {
      if (in_test_environment()) FAIL() << "no usable credential store: " << health.detail;
      GTEST_SKIP() << "no usable credential store: " << health.detail;
    }
    saved_ = credentials_->read();
    auto started = local_service::LocalService::start({});
    ASSERT_TRUE(started.ok()) << started.error();
    service_ = std::move(started).value();
    recognizer_ = std::make_shared<local_service::ScriptedRecognizer>();
    local_service::RecognitionEndpoint::install(*service_, recognizer_);
  }

  void TearDown() override {
    if (!service_) return;
    if (saved_) {
      EXPECT_TRUE(credentials_->write(*saved_).ok());
    } else {
      EXPECT_TRUE(credentials_->remove().ok());
    }
  }

  // Points murmeloctl at the local service, or at `service_url` instead.
  std::vector<std::string> service_env(std::optional<std::string> service_url = {}) const {
    return {"MURMELO_SERVICE_URL=" + service_url.value_or(service_->base_url()),
            "MURMELO_STT_URL=ws://127.0.0.1:" + std::to_string(service_->port()) +
                "/transcribe-websocket"};
  }

  std::vector<std::string> with_data_dir(const std::vector<std::string>& args) const {
    std::vector<std::string> words = {"--data-dir", path_utf8(data_.path())};
    words.insert(words.end(), args.begin(), args.end());
    return words;
  }

  // Runs murmeloctl on this test's data folder.
  CtlRun run(const std::vector<std::string>& args, std::optional<std::string> service_url = {}) {
    return run_murmeloctl(with_data_dir(args), io_.path(), service_env(std::move(service_url)));
  }

  std::unique_ptr<platform::CredentialStore> credentials_ = platform::make_credential_store();
  std::optional<std::string> saved_;
  std::unique_ptr<local_service::LocalService> service_;
  std::shared_ptr<local_service::ScriptedRecognizer> recognizer_;
  TempDir io_;
  TempDir data_;
};

}  // namespace murmelo::testing
