#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "adapters/windows/private_access.h"
#include "adapters/windows/system_error_text.h"
#include "platform/files.h"

namespace murmelo::platform {
namespace {

int errno_for(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// Whether the folder's DACL is already the private one: protected, one ACE allowing `user`.
bool already_private(PACL dacl, SECURITY_DESCRIPTOR_CONTROL control, PSID user) {
  if (dacl == nullptr || (control & SE_DACL_PROTECTED) == 0) return false;
  ACL_SIZE_INFORMATION size{};
  if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation) || size.AceCount != 1) {
    return false;
  }
  void* ace = nullptr;
  if (!GetAce(dacl, 0, &ace)) return false;
  const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  return allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
         EqualSid(const_cast<DWORD*>(&allowed->SidStart), user);
}

}  // namespace

std::FILE* open_file(const std::filesystem::path& file, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(file.c_str(), wide_mode.c_str());
}

std::FILE* create_private_file(const std::filesystem::path& file) {
  // The DACL is given at creation, so the file is never open to others, not even for a moment.
  // Only the user: SYSTEM and the administrators reach a user's files through their privileges
  // (backup, taking ownership) whatever the DACL says, so naming them grants nothing a user's
  // private file needs. CREATE_NEW refuses any name already taken, and a reparse point there
  // (a symbolic link, a junction) is taken as the name, never followed.
  const auto access = PrivateAccess::make(PrivateAccess::Kind::kFile);
  if (!access) {
    errno = EACCES;
    return nullptr;
  }
  // Shared for reading and deleting as files are elsewhere: a recording is read while it grows
  // (what a crash leaves is adopted from the file as it stands) and may be renamed or removed
  // while its writer still holds it.
  const HANDLE handle = CreateFileW(
      file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, access->attributes(),
      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_for(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = errno;
    _close(fd);
    errno = error;
  }
  return stream;
}

Status make_private_folder(const std::filesystem::path& folder) {
  const auto access = PrivateAccess::make(PrivateAccess::Kind::kFolder);
  if (!access) return fail("Could not read the user's identity: " + last_error_text());
  if (CreateDirectoryW(folder.c_str(), access->attributes())) return {};
  return fail(last_error_text());
}

void restrict_own_folder(const std::filesystem::path& folder) {
  // Checked and changed through one handle opened on the name itself (a reparse point is not
  // followed), so the folder cannot be swapped for a link or another folder in between.
  const HANDLE handle =
      CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION information{};
  const auto access = PrivateAccess::make(PrivateAccess::Kind::kFolder);
  if (access && GetFileInformationByHandle(handle, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
      SECURITY_DESCRIPTOR_CONTROL control = 0;
      DWORD revision = 0;
      GetSecurityDescriptorControl(descriptor, &control, &revision);
      // The new DACL also reaches what the folder holds that inherited the old one; anything
      // with a DACL of its own keeps it.
      if (owner != nullptr && EqualSid(owner, access->user()) &&
          !already_private(dacl, control, access->user())) {
        (void)SetSecurityInfo(handle, SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, access->acl(), nullptr);
      }
      LocalFree(descriptor);
    }
  }
  CloseHandle(handle);
}

Status sync_to_disk(std::FILE* file) {
  if (std::fflush(file) != 0)
    return fail("Could not write the file: " + std::string(std::strerror(errno)));
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return fail("Could not write the file: not a file");
  if (!FlushFileBuffers(handle))
    return fail("Could not write the file to the disk: " + last_error_text());
  return {};
}

// NTFS has no single step that swaps two folders (a rename only replaces an empty folder or a
// file, and transacted NTFS is on its way out), so the caller's two renames are the way.
bool exchange_paths(const std::filesystem::path&, const std::filesystem::path&) {
  return false;
}

}  // namespace murmelo::platform
