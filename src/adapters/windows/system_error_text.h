#pragma once

// The system's own words for a Win32 error code (GetLastError()) or an HRESULT, in UTF-8, for the
// failure texts: "Could not ...: <this>".

#include <string>

namespace murmelo::platform {

std::string system_error_text(unsigned long code);

}  // namespace murmelo::platform
