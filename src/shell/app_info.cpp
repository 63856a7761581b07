/*
 * Exposes the build-supplied version and application id macros as functions.
 */
#include "shell/app_info.h"

namespace murmelo::shell {

const char* version() { return MURMELO_VERSION; }
const char* application_id() { return MURMELO_APP_ID; }

}  // namespace murmelo::shell
