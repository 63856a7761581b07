/*
 * Keeps the device credential in the Secret Service through libsecret's synchronous password
 * calls. Every lookup, store and clear uses one shared schema and the same service and username
 * attributes. Each call owns its GError through an ErrorHolder, so the error is freed on every
 * return path. check_credential_store works apart from these and reports, for diagnostics, whether
 * the service answers and whether its default collection is unlocked.
 */
#include "adapters/freedesktop/credential_store_secret.h"

#include <libsecret/secret.h>

#include <memory>

namespace murmelo::platform {
namespace {

constexpr const char* kService = "Murmelo";
constexpr const char* kUserName = "device-token";

// Items are found by their two attributes alone, whichever program stored them under which schema
// name, so an entry written by an earlier build is found again.
const SecretSchema* schema() {
  // Built once, on first use. The attribute with a null name ends the list libsecret reads.
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "app.murmelo.Murmelo.DeviceCredential";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

// Frees whatever GError a libsecret call set when the holder leaves scope. message() gives a
// fallback text when none was set.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
  std::string message() const { return error != nullptr ? error->message : "unknown error"; }
};

}  // namespace

std::optional<std::string> SecretServiceCredentialStore::read() {
  ErrorHolder e;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &e.error, "service", kService,
                                              "username", kUserName, nullptr);
  // A lookup error and a missing item both end here as nullopt, and the error text is dropped with
  // the holder.
  if (secret == nullptr) return std::nullopt;
  std::string value(secret);
  secret_password_free(secret);  // wipes the library's copy
  return value;
}

Status SecretServiceCredentialStore::write(const std::string& secret) {
  ErrorHolder e;
  const gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, "Murmelo device credential", secret.c_str(), nullptr,
      &e.error, "service", kService, "username", kUserName, nullptr);
  if (!stored)
    return fail("The sign-in could not be stored in the Secret Service (" + e.message() + ").");
  return {};
}

Status SecretServiceCredentialStore::remove() {
  ErrorHolder e;
  secret_password_clear_sync(schema(), nullptr, &e.error, "service", kService, "username",
                             kUserName, nullptr);
  // The call's return value is not used: only a set error counts as a failure.
  if (e.error != nullptr)
    return fail("The Secret Service could not delete the sign-in (" + e.message() + ").");
  return {};
}

CredentialStoreHealth check_credential_store() {
  CredentialStoreHealth health;
  ErrorHolder e;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
  if (service == nullptr) {
    health.detail = e.message();
    return health;
  }
  // From here on reachable stays true, even when the collection lookup below fails.
  health.reachable = true;
  ErrorHolder e2;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e2.error);
  // Only detail records why the collection is missing; the error text is preferred when the lookup
  // set one.
  if (collection == nullptr) {
    health.detail = e2.error != nullptr ? e2.message() : "there is no default collection";
  } else {
    health.unlocked = !secret_collection_get_locked(collection);
    if (!health.unlocked) health.detail = "the default collection is locked";
    g_object_unref(collection);
  }
  g_object_unref(service);
  return health;
}

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<SecretServiceCredentialStore>();
}

}  // namespace murmelo::platform
