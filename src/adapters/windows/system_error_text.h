#pragma once

// The system's own words for a Win32 error code, for failure texts.

#include <string>

namespace murmelo::platform {

// FormatMessage's text for `code` (a GetLastError() value) in UTF-8, without the trailing line
// break; "error <code>" when the system has no text for it.
std::string system_error_text(unsigned long code);

// The same for the calling thread's last error.
std::string last_error_text();

}  // namespace murmelo::platform
