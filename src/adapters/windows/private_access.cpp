/*
 * Builds the SECURITY_ATTRIBUTES that PrivateAccess hands out. The user's SID is read from the
 * process token and placed in a one-ACE DACL, which goes into a security descriptor. The
 * attributes point at descriptor_, and descriptor_ points into acl_, so the object must outlive
 * every call that uses them.
 */
#include "adapters/windows/private_access.h"

namespace murmelo::platform {

std::vector<BYTE> current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // A call with no buffer only reports, in size, how many bytes the TOKEN_USER needs.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::vector<BYTE> sid;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* begin = static_cast<const BYTE*>(user);
    // The SID is copied out because it lies inside buffer, which is freed on return.
    sid.assign(begin, begin + GetLengthSid(user));
  }
  CloseHandle(token);
  return sid;
}

std::unique_ptr<PrivateAccess> PrivateAccess::make(Kind kind) {
  std::unique_ptr<PrivateAccess> access(new PrivateAccess());
  access->user_ = current_user_sid();
  if (access->user_.empty()) return nullptr;
  const DWORD acl_size =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(access->user_.data());
  access->acl_.resize(acl_size);
  // Both flags pass the ACE on to files and to subfolders made inside the folder.
  const DWORD inheritance = kind == Kind::kFolder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
  if (!InitializeAcl(access->acl(), acl_size, ACL_REVISION) ||
      !AddAccessAllowedAceEx(access->acl(), ACL_REVISION, inheritance, FILE_ALL_ACCESS,
                             access->user()) ||
      !InitializeSecurityDescriptor(&access->descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&access->descriptor_, TRUE, access->acl(), FALSE) ||
      !SetSecurityDescriptorControl(&access->descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return nullptr;
  }
  access->attributes_.nLength = sizeof access->attributes_;
  access->attributes_.lpSecurityDescriptor = &access->descriptor_;
  access->attributes_.bInheritHandle = FALSE;
  return access;
}

}  // namespace murmelo::platform
