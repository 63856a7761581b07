#pragma once

// Security descriptors that open a file or folder to the user we run as and no one else.

#include <windows.h>

#include <memory>
#include <vector>

namespace murmelo::platform {

// The SID of the user the process runs as; empty when the token cannot be read.
std::vector<BYTE> current_user_sid();

// One ACE granting the user every right, in a DACL protected from the parent folder's inheritable
// ACEs. A folder's ACE is inherited by everything later made inside it.
class PrivateAccess {
 public:
  enum class Kind { kFile, kFolder };
  // Null when the user's SID cannot be read.
  static std::unique_ptr<PrivateAccess> make(Kind kind);

  PrivateAccess(const PrivateAccess&) = delete;
  PrivateAccess& operator=(const PrivateAccess&) = delete;

  // For CreateFileW / CreateDirectoryW.
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }
  PSID user() { return user_.data(); }

 private:
  PrivateAccess() = default;

  std::vector<BYTE> user_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace murmelo::platform
