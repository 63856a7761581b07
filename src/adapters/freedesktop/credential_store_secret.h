#pragma once

// The device credential in the freedesktop Secret Service (gnome-keyring, KWallet), through
// libsecret: one item with the attributes service="Murmelo" and username="device-token" in the
// default collection. Every failure to read counts as "no credential"; the secret never reaches a
// log or an error text.

#include <string>

#include "platform/credential_store.h"

namespace murmelo::platform {

class SecretServiceCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> read() override;
  Status write(const std::string& secret) override;
  Status remove() override;
};

}  // namespace murmelo::platform
