/*
 * Decodes base64 and checks minisign public keys and signatures with libsodium. read_public_key
 * decodes the carried file, then its second line, into key id and key. verify_signature splits the
 * signature file into lines, decodes the signature and the second signature over the trusted
 * comment, checks algorithm and key id, verifies the data or its hash, and only then the comment.
 * Both go through decode_base64, which starts libsodium once via sodium_ready.
 */
#include "update/signature.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace murmelo::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Algorithm, key id, signature.
constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;
// 2 + 8 + 32 = 42 bytes: "Ed", key id, key.
constexpr std::size_t kKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;

bool sodium_ready() {
  // A function-local static is set once even when threads race; sodium_init returns 0, or 1 when
  // already done, and -1 on failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a small text file, without their "\n" or "\r\n"; a last empty line is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // For "a\r\nb\n": the first pass pushes "a", the second "b", and the text is then empty, so the
  // trailing empty line is never pushed.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return fail("the signature library cannot start");
  // Four characters give at most three bytes; the extra three cover a length that is not a
  // multiple of four.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // With no characters to ignore, decoding stops at the first one it cannot read; requiring `end`
  // at the text's end refuses anything trailing.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("not base64");
  }
  out.resize(length);
  return out;
}

Result<PublicKey> read_public_key(std::string_view base64_key_file) {
  const Result<std::string> file = decode_base64(base64_key_file);
  if (!file.ok()) return fail("the update key is not base64");
  const std::vector<std::string_view> lines = split_lines(*file);
  // Exactly a comment line and a key line; a final newline in the file adds no third line.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail("the update key is not a minisign public key");
  }
  const Result<std::string> raw = decode_base64(lines[1]);
  // The key line must decode to 42 bytes starting with "Ed": bytes 2 to 9 are the key id, 10 to 41
  // the key.
  if (!raw.ok() || raw->size() != kKeyBytes || raw->compare(0, 2, "Ed") != 0) {
    return fail("the update key is not a minisign public key");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
  return key;
}

Result<VerifiedSignature> verify_signature(const PublicKey& key, std::string_view signature_file,
                                           std::string_view data) {
  if (!sodium_ready()) return fail("the signature library cannot start");
  const std::vector<std::string_view> lines = split_lines(signature_file);
  // Exactly four lines: untrusted comment, signature, trusted comment, and the signature over it.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail("the signature is not a minisign signature");
  }
  const Result<std::string> signature = decode_base64(lines[1]);
  const Result<std::string> global = decode_base64(lines[3]);
  if (!signature.ok() || signature->size() != kSignatureBytes || !global.ok() ||
      global->size() != crypto_sign_BYTES) {
    return fail("the signature is not a minisign signature");
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return fail("the signature's algorithm is unknown");
  // The key id is bytes 2 to 9 of the signature line, as in the key.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return fail("the signature was made with another key");
  }
  const auto* sig = bytes_of(*signature) + 10;

  bool good = false;
  if (prehashed) {
    // crypto_generichash_BYTES_MAX is 64, a BLAKE2b-512 hash, the form a prehashed signature
    // covers.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes_of(data), data.size(), nullptr, 0);
    good = crypto_sign_verify_detached(sig, hash.data(), hash.size(), key.key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(sig, bytes_of(data), data.size(), key.key.data()) == 0;
  }
  if (!good) return fail("the signature does not match the data");

  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // The second signature covers the 64 signature bytes followed by the comment after its prefix,
  // so a comment changed after signing fails even when the data's signature held.
  std::string signed_comment(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
  signed_comment.append(comment);
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_comment),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail("the signature's trusted comment was changed");
  }
  // The comment is copied, since it views the caller's `signature_file`.
  return VerifiedSignature{std::string(comment)};
}

}  // namespace murmelo::update
