#pragma once

// The device credential as a generic credential of the Windows Credential Manager.

#include "platform/credential_store.h"

namespace murmelo::platform {

// The credential's target name: the program and what the secret is, as the Secret Service item's
// "service" and "username" attributes name it on Linux.
inline constexpr wchar_t kCredentialTarget[] = L"Murmelo/device-token";

class CredentialManagerStore final : public CredentialStore {
 public:
  std::optional<std::string> read() override;
  // The secret's UTF-8 bytes are the credential's blob, kept for this user on this computer only.
  Status write(const std::string& secret) override;
  Status remove() override;
};

}  // namespace murmelo::platform
