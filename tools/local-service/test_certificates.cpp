// Certificates for tests over TLS, made with OpenSSL at run time so no key is ever kept in the
// tree.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "local_service.h"

namespace murmelo::local_service {
namespace {

// Lets unique_ptr call the OpenSSL free function given as the template argument. Each early return
// below then releases everything made so far.
template <auto free_function>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    free_function(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

// Takes the oldest queued OpenSSL error, and reports "unknown error" when the queue is empty.
// Clearing the queue stops a later failure from reporting this stale entry. The message reads, for
// example, "Cannot make test certificates (sign): …".
Error openssl_failure(const char* step) {
  char reason[256] = "unknown error";
  if (const unsigned long code = ERR_get_error(); code != 0) {
    ERR_error_string_n(code, reason, sizeof reason);
  }
  ERR_clear_error();
  return fail(std::string("Cannot make test certificates (") + step + "): " + reason);
}

// Builds the extension from its text form against `context` and appends it at the end, location
// -1. The built extension is freed whether adding succeeds or not. Returns false if either step
// fails.
bool add_extension(X509* certificate, X509V3_CTX* context, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// The signer. `key` is always set; for the self-signed authority it is the authority's own key.
struct Issuer {
  X509* certificate;  // nothing: the certificate signs itself
  EVP_PKEY* key;
};

// A certificate for `key`, valid from an hour ago for a week, signed by `issuer`.
Result<CertificatePtr> make_certificate(EVP_PKEY* key, const char* common_name, bool authority,
                                        Issuer issuer) {
  CertificatePtr certificate(X509_new());
  // Version value 2 means X.509 v3, which the extensions below require.
  if (!certificate || X509_set_version(certificate.get(), 2) != 1) return openssl_failure("new");
  BignumPtr serial(BN_new());
  // At most 63 random bits, so the serial stays a positive integer that fits in eight bytes.
  if (!serial || BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) == nullptr) {
    return openssl_failure("serial");
  }
  // The start lies an hour in the past so that a verifier whose clock runs slightly behind still
  // accepts the certificate; the end is 7 × 24 × 3600 = 604800 seconds from now.
  if (X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600) == nullptr ||
      X509_set_pubkey(certificate.get(), key) != 1) {
    return openssl_failure("validity");
  }
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  const auto* organisation = reinterpret_cast<const unsigned char*>("Murmelo tests");
  const auto* common = reinterpret_cast<const unsigned char*>(common_name);
  if (X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, organisation, -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, common, -1, -1, 0) != 1) {
    return openssl_failure("name");
  }
  // With no issuer certificate, the issuer name is the certificate's own subject.
  X509* signer = issuer.certificate != nullptr ? issuer.certificate : certificate.get();
  if (X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) != 1) {
    return openssl_failure("issuer");
  }

  X509V3_CTX context;
  // Ties the signer and the subject together so that "hash" and "keyid:always" can compute key
  // identifiers from them.
  X509V3_set_ctx(&context, signer, certificate.get(), nullptr, nullptr, 0);
  bool ok = add_extension(certificate.get(), &context, NID_basic_constraints,
                          authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
            add_extension(certificate.get(), &context, NID_key_usage,
                          authority ? "critical,keyCertSign,cRLSign"
                                    : "critical,digitalSignature,keyEncipherment") &&
            add_extension(certificate.get(), &context, NID_subject_key_identifier, "hash");
  // Only issued certificates get an authority key identifier, taken from the signer, which has a
  // subject key identifier because the authority adds one above.
  if (ok && issuer.certificate != nullptr) {
    ok = add_extension(certificate.get(), &context, NID_authority_key_identifier, "keyid:always");
  }
  // The server certificate names both loopback addresses and localhost, and is limited to server
  // authentication.
  if (ok && !authority) {
    ok = add_extension(certificate.get(), &context, NID_subject_alt_name,
                       "IP:127.0.0.1,IP:::1,DNS:localhost") &&
         add_extension(certificate.get(), &context, NID_ext_key_usage, "serverAuth");
  }
  if (!ok) return openssl_failure("extensions");
  // X509_sign returns the signature length, and 0 on failure.
  if (X509_sign(certificate.get(), issuer.key, EVP_sha256()) == 0) return openssl_failure("sign");
  return certificate;
}

// Copies the memory BIO's contents; if nothing was written the result is an empty string.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

Result<std::string> certificate_pem(X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) return openssl_failure("pem");
  return bio_text(bio.get());
}

}  // namespace

// Makes two fresh P-256 keys. The authority is self-signed and the server certificate is issued by
// it. Only the server key is exported, as unencrypted PEM; the authority key is freed on return,
// so nothing more can be signed with it.
Result<TestCertificates> make_test_certificates() {
  KeyPtr authority_key(EVP_EC_gen("P-256"));
  KeyPtr server_key(EVP_EC_gen("P-256"));
  if (!authority_key || !server_key) return openssl_failure("keys");

  // The authority comes first because the server's issuer name and authority key identifier are
  // taken from it.
  const CertificatePtr authority = MURMELO_TRY(make_certificate(
      authority_key.get(), "Murmelo test authority", true, Issuer{nullptr, authority_key.get()}));
  const CertificatePtr server = MURMELO_TRY(make_certificate(
      server_key.get(), "127.0.0.1", false, Issuer{authority.get(), authority_key.get()}));

  TestCertificates out;
  out.ca_pem = MURMELO_TRY(certificate_pem(authority.get()));
  out.certificate_pem = MURMELO_TRY(certificate_pem(server.get()));

  BioPtr key_bio(BIO_new(BIO_s_mem()));
  if (!key_bio || PEM_write_bio_PrivateKey(key_bio.get(), server_key.get(), nullptr, nullptr, 0,
                                           nullptr, nullptr) != 1) {
    return openssl_failure("key pem");
  }
  out.private_key_pem = bio_text(key_bio.get());
  return out;
}

}  // namespace murmelo::local_service
