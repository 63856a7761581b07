#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters/windows/private_access.h"
#include "adapters/windows/under_wine.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace murmelo::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::under_wine;
using testing::write_file;

// What the DACL of a file or folder says, read back by its name as any other program would.
struct Access {
  bool is_protected = false;
  std::size_t aces = 0;
  bool allows_the_user = false;
  BYTE user_inheritance = 0;
  // Everyone, the users of the computer, or every signed-in user.
  bool allows_others = false;
};

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof known;
  return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

Access access_of(const std::filesystem::path& item) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Access access;
  if (GetNamedSecurityInfoW(item.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no security information for " << item;
    return access;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  access.is_protected = (control & SE_DACL_PROTECTED) != 0;
  std::vector<BYTE> user = current_user_sid();
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ++access.aces;
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || allowed->Mask == 0) continue;
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (EqualSid(sid, user.data())) {
      access.allows_the_user = true;
      access.user_inheritance = allowed->Header.AceFlags;
    }
    if (is_well_known(sid, WinWorldSid) || is_well_known(sid, WinBuiltinUsersSid) ||
        is_well_known(sid, WinAuthenticatedUserSid)) {
      access.allows_others = true;
    }
  }
  LocalFree(descriptor);
  return access;
}

// Wine keeps no DACL of its own: it turns the one given into the Unix mode (rights for the user
// and the Unix group, none for others) and reads back one made from that mode, never protected
// and without inheritance. Only what the mode can say is checked there.
void expect_private(const std::filesystem::path& item, BYTE inheritance) {
  SCOPED_TRACE(item.string());
  const Access access = access_of(item);
  EXPECT_TRUE(access.allows_the_user);
  EXPECT_FALSE(access.allows_others);
  if (under_wine()) return;
  EXPECT_TRUE(access.is_protected);
  EXPECT_EQ(access.aces, 1u);
  EXPECT_EQ(access.user_inheritance & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), inheritance);
}

// A symbolic link at `link`, or false where none can be made: Windows lets only privileged
// users (or developer mode) make one, and wine makes no reparse points at all (its
// CreateSymbolicLinkW reports success but makes nothing).
bool make_link(const std::filesystem::path& link, const std::filesystem::path& target,
               bool folder) {
  const DWORD flags =
      (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(WindowsFiles, APrivateFileIsTheUsersAloneAndNeverTakesATakenName) {
  TempDir dir;
  const auto file = dir / "k\u00e4se.db";
  std::FILE* stream = create_private_file(file);
  ASSERT_NE(stream, nullptr) << errno;
  ASSERT_GE(std::fputs("written", stream), 0);
  EXPECT_TRUE(sync_to_disk(stream).ok());
  std::fclose(stream);
  EXPECT_EQ(read_file(file), "written");
  expect_private(file, 0);

  // A name already taken, by a file or by a link to a file elsewhere: refused, nothing written
  // through the link.
  errno = 0;
  EXPECT_EQ(create_private_file(file), nullptr);
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  EXPECT_EQ(create_private_file(dir / "missing" / "file"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(WindowsFiles, APrivateFolderPassesItsPrivacyToWhatIsMadeInside) {
  TempDir dir;
  const auto folder = dir / "data";
  ASSERT_TRUE(make_private_folder(folder).ok());
  expect_private(folder, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);

  const Status taken = make_private_folder(folder);
  ASSERT_FALSE(taken.ok());
  EXPECT_FALSE(taken.error().empty());
  EXPECT_FALSE(make_private_folder(dir / "missing" / "data").ok());

  // A file made the ordinary way inside inherits the user's ACE alone (wine has no inheritance).
  write_file(folder / "settings.json", "{}");
  if (!under_wine()) expect_private(folder / "settings.json", 0);
}

TEST(WindowsFiles, RestrictingTakesOthersRightsFromOurFolder) {
  TempDir dir;
  const auto own = dir / "made earlier";
  std::filesystem::create_directory(own);
  ASSERT_TRUE(access_of(own).allows_others);
  restrict_own_folder(own);
  restrict_own_folder(own);              // already private: stays so
  restrict_own_folder(dir / "missing");  // nothing to do, no failure
  if (under_wine()) {
    GTEST_SKIP() << "wine accepts a DACL for an existing folder but neither keeps it nor changes "
                    "the folder's Unix mode";
  }
  expect_private(own, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
}

TEST(WindowsFiles, ALinkInTheNamesPlaceIsNeverFollowed) {
  TempDir dir;
  const auto elsewhere = dir / "elsewhere.txt";
  write_file(elsewhere, "theirs");
  const auto behind = dir / "behind a link";
  std::filesystem::create_directory(behind);
  if (!make_link(dir / "file link", elsewhere, false) ||
      !make_link(dir / "folder link", behind, true)) {
    GTEST_SKIP() << "no symbolic links can be made here";
  }
  errno = 0;
  EXPECT_EQ(create_private_file(dir / "file link"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(elsewhere), "theirs");

  restrict_own_folder(dir / "folder link");
  EXPECT_TRUE(access_of(behind).allows_others);
}

TEST(WindowsFiles, OpensWideNamesAndSwapsNoFolders) {
  TempDir dir;
  const auto file = dir / "\u65e5\u672c\u8a9e \u00fc.txt";
  std::FILE* stream = open_file(file, "wb");
  ASSERT_NE(stream, nullptr);
  std::fputs("text", stream);
  EXPECT_TRUE(sync_to_disk(stream).ok());
  std::fclose(stream);
  stream = open_file(file, "rb");
  ASSERT_NE(stream, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, stream), 4u);
  std::fclose(stream);

  // No single step swaps two folders here; nothing moves.
  std::filesystem::create_directory(dir / "a");
  std::filesystem::create_directory(dir / "b");
  write_file(dir / "a" / "mark", "a");
  EXPECT_FALSE(exchange_paths(dir / "a", dir / "b"));
  EXPECT_EQ(read_file(dir / "a" / "mark"), "a");
}

}  // namespace
}  // namespace murmelo::platform
