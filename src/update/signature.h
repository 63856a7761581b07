#pragma once

// Minisign signatures, checked with libsodium's Ed25519.
//
// A public key file is a comment line and a line with the base64 of "Ed", the 8-byte key id and
// the 32-byte key; the program carries the base64 of that whole file. A signature file is four
// lines: an untrusted comment; the base64 of the algorithm ("ED": the signature is over the
// BLAKE2b-512 hash of the data; "Ed": over the data itself), the key id and the 64-byte signature;
// "trusted comment: " and a text; and the base64 of a second signature, over the first signature
// followed by that text. Both signatures must hold, and the key ids must match.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace murmelo::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// From the base64 of a public key file (the form the program carries).
Result<PublicKey> read_public_key(std::string_view base64_key_file);

// What a good signature vouches for, besides the data: its trusted comment.
struct VerifiedSignature {
  std::string trusted_comment;
};

// Checks that `signature_file` (the signature file's text) was made with `key` over exactly `data`.
Result<VerifiedSignature> verify_signature(const PublicKey& key, std::string_view signature_file,
                                           std::string_view data);

// Standard base64 (with padding) to bytes; nothing when `text` is not that.
Result<std::string> decode_base64(std::string_view text);

}  // namespace murmelo::update
