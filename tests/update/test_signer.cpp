/*
 * Provides base64 encoding and TestSigner, which runs the minisign command inside its temporary
 * folder. The constructor makes a key pair there and keeps the base64 of the public key file. sign
 * writes the data to a new file there and returns the signature file minisign writes beside it.
 */
#include "test_signer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/shell_command.h"

namespace murmelo::testing {

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes becomes four characters; "Man" gives "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  // A trailing single byte gives two characters and "==", and two trailing bytes give three
  // characters and "=".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

TestSigner::TestSigner() {
  const std::string dir = dir_.path().string();
  const CommandOutput made =
      run_command("minisign -G -W -p '" + dir + "/key.pub' -s '" + dir + "/key.sec' 2>&1");
  EXPECT_TRUE(made.ok) << "minisign (Debian package minisign) cannot make a key: " << made.text;
  public_key_ = base64(read_file(dir_ / "key.pub"));
}

std::string TestSigner::sign(const std::string& data, bool legacy,
                             const std::string& trusted_comment) const {
  // Shared by every signer and thread, so each signed file gets its own name.
  static std::atomic<int> counter{0};
  const std::string name = "signed-" + std::to_string(counter++);
  write_file(dir_ / name, data);
  const std::string dir = dir_.path().string();
  const CommandOutput signed_ = run_command(
      std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + dir + "/key.sec' -m '" + dir +
      "/" + name + "' -x '" + dir + "/" + name + ".minisig' -t '" + trusted_comment + "' 2>&1");
  EXPECT_TRUE(signed_.ok) << signed_.text;
  return read_file(dir_ / (name + ".minisig"));
}

}  // namespace murmelo::testing
