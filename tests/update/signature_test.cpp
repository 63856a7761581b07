#include "update/signature.h"

#include <gtest/gtest.h>

#include "test_signer.h"

namespace murmelo::update {
namespace {

using testing::TestSigner;

std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < file.size();) {
    const std::size_t end = std::min(file.find('\n', start), file.size());
    lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The file with line `index` (from 0) replaced.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  std::vector<std::string> lines = lines_of(file);
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Signature, VerifiesRealMinisignSignaturesAndRefusesEveryAlteration) {
  const TestSigner signer;
  const TestSigner stranger;
  const std::string data = std::string("release archive bytes\0\x01\xff", 25);
  const Result<PublicKey> key = read_public_key(signer.public_key());
  ASSERT_TRUE(key.ok()) << key.error();

  const std::string prehashed = signer.sign(data);
  const std::string legacy = signer.sign(data, /*legacy=*/true);
  const std::string forged_comment = with_line(prehashed, 2, "trusted comment: version 9.9.9");
  const std::string other = stranger.sign(data);
  // The other key's signature carried under our key id: only the Ed25519 check can refuse it.
  std::string relabelled = *decode_base64(lines_of(other)[1]);
  relabelled.replace(2, 8, decode_base64(lines_of(prehashed)[1])->substr(2, 8));
  const std::string other_under_our_id = with_line(other, 1, testing::base64(relabelled));
  const std::vector<std::string> parts = lines_of(prehashed);
  const std::string without_global = parts[0] + "\n" + parts[1] + "\n" + parts[2] + "\n";

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    bool good;
  };
  const Case cases[] = {
      {"prehashed", prehashed, data, true},
      {"legacy", legacy, data, true},
      {"prehashed, one byte more", prehashed, data + "x", false},
      {"legacy, one byte changed", legacy, "R" + data.substr(1), false},
      {"empty data", prehashed, "", false},
      {"another key", other, data, false},
      {"another key under our key id", other_under_our_id, data, false},
      {"trusted comment changed", forged_comment, data, false},
      {"global signature missing", without_global, data, false},
      {"not a signature", "hello\n", data, false},
  };
  for (const Case& c : cases) {
    const auto verified = verify_signature(*key, c.signature, c.data);
    EXPECT_EQ(verified.ok(), c.good) << c.name << (verified.ok() ? "" : ": " + verified.error());
  }
  const auto verified = verify_signature(*key, prehashed, data);
  ASSERT_TRUE(verified.ok());
  EXPECT_EQ(verified->trusted_comment, "murmelo test release");
}

TEST(Signature, ReadsTheKeyTextTheProgramCarries) {
  // Usually 152 characters; minisign writes the key id in its comment without leading zeros, so
  // one key in a few hundred gives a shorter text, which must read all the same.
  const TestSigner signer;
  EXPECT_TRUE(read_public_key(signer.public_key()).ok());
  const std::string cases[] = {
      "",
      "not base64!",
      // A key file whose second line is cut short.
      testing::base64("untrusted comment: minisign public key 0000\nRWQjBlok\n"),
      // A signature-shaped line where the key belongs.
      testing::base64("untrusted comment: x\n" +
                      testing::base64(std::string("ED") + std::string(40, 'k')) + "\n"),
  };
  for (const std::string& text : cases) EXPECT_FALSE(read_public_key(text).ok()) << text;
}

}  // namespace
}  // namespace murmelo::update
