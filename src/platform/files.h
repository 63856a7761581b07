#pragma once

// Opening files by their path and making written bytes durable: what the standard library leaves to
// each system (a path's native form is wide on some, and the C library has no sync).

#include <cstdio>
#include <filesystem>

#include "base/result.h"

namespace murmelo::platform {

// std::fopen for a path in its native form; `mode` as for std::fopen ("rb", "wb", ...).
std::FILE* open_file(const std::filesystem::path& file, const char* mode);

// Hands the stream's buffered bytes to the system and waits until the system has them on the disk.
// Fails with the system's text when either step fails (a full disk may only show up here).
Status sync_to_disk(std::FILE* file);

}  // namespace murmelo::platform

namespace murmelo::platform {

// Swaps two entries of one file system in a single step: each path then names what the other
// named. False when the system cannot (a file system without the exchange) or either is missing;
// then nothing has moved.
bool exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace murmelo::platform
