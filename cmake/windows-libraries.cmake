# The third-party libraries of the Windows build, as static libraries that scripts/build-windows.sh
# cross-built from source into folders it lists in CMAKE_FIND_ROOT_PATH. Each target carries what
# static linking needs: the system libraries it calls and the definitions that stop its headers
# from expecting a DLL.

# Finds the static library `file` (without "lib" and ".a") and makes the imported target `target`.
function(murmelo_static_library target file)
  cmake_parse_arguments(arg "" "HEADER" "DEFINITIONS;LINK" ${ARGN})
  find_library(${target}_path NAMES ${file} REQUIRED NO_CACHE)
  find_path(${target}_include NAMES ${arg_HEADER} REQUIRED NO_CACHE)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${${target}_path}"
    INTERFACE_INCLUDE_DIRECTORIES "${${target}_include}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINITIONS}"
    INTERFACE_LINK_LIBRARIES "${arg_LINK}")
endfunction()

set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED)
# CMake's module adds ws2_32 and crypt32; OpenSSL's own list has gdi32 too.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES gdi32)
find_package(ZLIB REQUIRED)

# ICU with the stub data library: every ICU call the core makes (case mapping, word breaks by rule,
# normalisation) works without the data archive.
murmelo_static_library(ICU::data sicudt HEADER unicode/utypes.h DEFINITIONS U_STATIC_IMPLEMENTATION)
murmelo_static_library(ICU::uc sicuuc HEADER unicode/utypes.h DEFINITIONS U_STATIC_IMPLEMENTATION
                       LINK ICU::data)
murmelo_static_library(ICU::i18n sicuin HEADER unicode/utypes.h DEFINITIONS U_STATIC_IMPLEMENTATION
                       LINK ICU::uc)
murmelo_static_library(Sodium::Sodium sodium HEADER sodium.h DEFINITIONS SODIUM_STATIC)
murmelo_static_library(CURL::libcurl curl HEADER curl/curl.h DEFINITIONS CURL_STATICLIB
                       LINK OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32 bcrypt advapi32)
murmelo_static_library(LibArchive::LibArchive archive HEADER archive.h DEFINITIONS LIBARCHIVE_STATIC
                       LINK ZLIB::ZLIB bcrypt)
