/*
 * Tests parse_release_comment: only "murmelo", a version and a platform key, joined by single
 * spaces, read as a release. A capitalised name, extra or missing fields, doubled or trailing
 * spaces, a suffix on the version and minisign's timestamp-and-file comment are each refused.
 */
#include "update/signed_release.h"

#include <gtest/gtest.h>

namespace murmelo::update {
namespace {

TEST(SignedRelease, ReadsOnlyTheCommentReleasesAreSignedWith) {
  const Result<SignedRelease> release = parse_release_comment("murmelo 0.6.0 linux-x86_64");
  ASSERT_TRUE(release.ok()) << release.error();
  EXPECT_EQ(release->version, "0.6.0");
  EXPECT_EQ(release->platform, "linux-x86_64");

  const char* const refused[] = {
      "",
      "murmelo test release",
      "murmelo 0.6.0",
      "murmelo 0.6.0 linux-x86_64 extra",
      "murmelo 0.6.0 ",
      "murmelo  0.6.0 linux-x86_64",
      "murmelo 0.6.0-beta linux-x86_64",
      "Murmelo 0.6.0 linux-x86_64",
      "timestamp:1700000000\tfile:murmelo-0.6.0-linux-x86_64.tar.gz",
  };
  for (const char* comment : refused) EXPECT_FALSE(parse_release_comment(comment).ok()) << comment;
}

}  // namespace
}  // namespace murmelo::update
