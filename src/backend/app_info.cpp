/*
 * Returns constants fixed at build time as macros, and names the target system from the compiler's
 * platform macros.
 */
#include "backend/app_info.h"

namespace murmelo::backend {

const char* version() {
  return MURMELO_VERSION;
}
const char* application_id() {
  return MURMELO_APP_ID;
}
const char* update_public_key() {
  return MURMELO_UPDATE_PUBLIC_KEY;
}

const char* operating_system() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

}  // namespace murmelo::backend
