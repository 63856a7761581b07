/*
 * Holds one optional secret in memory behind a mutex and counts reads, successful writes and
 * removes. fail_reads makes read report no secret while still counting the read; fail_writes makes
 * write fail and leaves the secret and the count unchanged.
 */
#pragma once

// A credential store in memory, with switches for the failures a real secret store has.

#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.h"

namespace murmelo::testing {

class FakeCredentialStore final : public platform::CredentialStore {
 public:
  // Starts holding the given secret, or none.
  explicit FakeCredentialStore(std::optional<std::string> secret = std::nullopt)
      : secret_(std::move(secret)) {}

  std::optional<std::string> read() override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (fail_reads_) return std::nullopt;
    return secret_;
  }
  Status write(const std::string& secret) override {
    std::lock_guard lock(mutex_);
    if (fail_writes_) return fail("The secret store is locked.");
    secret_ = secret;
    ++writes_;
    return {};
  }
  // Always succeeds and counts, even when nothing was stored.
  Status remove() override {
    std::lock_guard lock(mutex_);
    secret_.reset();
    ++removes_;
    return {};
  }

  // --- set-up
  void set(std::optional<std::string> secret) {
    std::lock_guard lock(mutex_);
    secret_ = std::move(secret);
  }
  void fail_reads(bool fail) {
    std::lock_guard lock(mutex_);
    fail_reads_ = fail;
  }
  void fail_writes(bool fail) {
    std::lock_guard lock(mutex_);
    fail_writes_ = fail;
  }

  // --- what happened
  std::optional<std::string> secret() const {
    std::lock_guard lock(mutex_);
    return secret_;
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  int removes() const {
    std::lock_guard lock(mutex_);
    return removes_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> secret_;
  bool fail_reads_ = false;
  bool fail_writes_ = false;
  int reads_ = 0;
  int writes_ = 0;
  int removes_ = 0;
};

}  // namespace murmelo::testing
