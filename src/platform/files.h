#pragma once

// Opening files by their path and making written bytes durable: what the standard library leaves to
// each system (a path's native form is wide on some, and the C library has no sync).

#include <cstdio>
#include <filesystem>

#include "base/result.h"

namespace murmelo::platform {

// std::fopen for a path in its native form; `mode` as for std::fopen ("rb", "wb", ...).
std::FILE* open_file(const std::filesystem::path& file, const char* mode);

// Creates `file` and opens it for writing, readable and writable by its owner alone from the
// moment it exists, whatever the process's default rights for new files. The name must be free:
// anything in its place, a link included (it is never followed), fails with EEXIST. Null with
// errno set when the file cannot be made.
std::FILE* create_private_file(const std::filesystem::path& file);

// Creates the folder `folder` (its parent must exist) open to its owner alone from the moment it
// exists. Fails with the system's text, also when the name is taken.
Status make_private_folder(const std::filesystem::path& folder);

// Takes the rights of everyone else away from `folder` when it is a folder of the user we run as.
// A link in its place is never followed (the folder it leads to may be someone else's business),
// and a folder of another user is left as it is. Does nothing when the folder cannot be opened.
void restrict_own_folder(const std::filesystem::path& folder);

// Whether this process may make, rename and delete entries in `folder` (the updater swaps the
// program's folder only where it can).
bool can_write_in(const std::filesystem::path& folder);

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
