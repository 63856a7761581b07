#include "adapters/windows/credential_store_windows.h"

#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include <string>

#include "adapters/windows/system_error_text.h"

namespace murmelo::platform {

std::optional<std::string> CredentialManagerStore::read() {
  CREDENTIALW* credential = nullptr;
  if (!CredReadW(kCredentialTarget, CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
  std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                     credential->CredentialBlobSize);
  // The system's copy is wiped before it is given back.
  SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  CredFree(credential);
  return secret;
}

Status CredentialManagerStore::write(const std::string& secret) {
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
    return fail("The sign-in is too large for the Credential Manager.");
  }
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(kCredentialTarget);
  credential.Comment = const_cast<wchar_t*>(L"Murmelo device credential");
  credential.UserName = const_cast<wchar_t*>(L"device-token");
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
  credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()));
  // Not CRED_PERSIST_ENTERPRISE: the device credential belongs to this computer and must not
  // roam with the profile to another one.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!CredWriteW(&credential, 0)) {
    return fail("The sign-in could not be stored in the Credential Manager (" + last_error_text() +
                ").");
  }
  return {};
}

Status CredentialManagerStore::remove() {
  if (CredDeleteW(kCredentialTarget, CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND) {
    return {};
  }
  return fail("The Credential Manager could not delete the sign-in (" + last_error_text() + ").");
}

CredentialStoreHealth check_credential_store() {
  CredentialStoreHealth health;
  DWORD persist[CRED_TYPE_MAXIMUM] = {};
  if (!CredGetSessionTypes(CRED_TYPE_MAXIMUM, persist)) {
    // No credentials for this logon session at all (a service's or a network logon).
    health.detail = last_error_text();
    return health;
  }
  health.reachable = true;
  health.unlocked = persist[CRED_TYPE_GENERIC] >= CRED_PERSIST_LOCAL_MACHINE;
  if (!health.unlocked) {
    health.detail = "this logon session cannot keep credentials on this computer";
  }
  return health;
}

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<CredentialManagerStore>();
}

}  // namespace murmelo::platform
