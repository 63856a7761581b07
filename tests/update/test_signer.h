#pragma once

// A minisign key pair made afresh for one test with the minisign tool, and signatures made with it.
// The secret key lives only in the test's temporary folder.

#include <string>

#include "support/temp_dir.h"

namespace murmelo::testing {

class TestSigner {
 public:
  TestSigner();  // fails the running test when minisign is missing or cannot make a key

  // The base64 of the public key file: the form the program carries.
  const std::string& public_key() const { return public_key_; }

  // The signature file of `data` ("ED", or the legacy "Ed" kind), with `trusted_comment`.
  std::string sign(const std::string& data, bool legacy = false,
                   const std::string& trusted_comment = "murmelo test release") const;

 private:
  TempDir dir_;
  std::string public_key_;
};

std::string base64(const std::string& bytes);

}  // namespace murmelo::testing
