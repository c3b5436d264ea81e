// SPDX-License-Identifier: Apache-2.0
#pragma once
// Opening a file that must be a regular file. A named pipe, a device or a folder never holds the
// caller up and is never read as a file: the type is looked at before the open, the open itself
// does not wait (O_NONBLOCK), and the type is checked again on the open descriptor, which also
// catches a file swapped between the two. A symbolic link to a regular file is fine.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace halvex {

// Opens `path` with `flags` (O_RDONLY, or a write mode with O_APPEND, O_CREAT, O_NOFOLLOW, ...;
// O_CLOEXEC is always added) and keeps it only when it is a regular file. The descriptor is
// returned blocking again, for the reads and writes that follow; the caller closes it. On failure
// returns -1 and `why` says why in the operator's words ("no such file", "it is a folder, not a
// regular file", ...); the file has then not been read from or written to.
int OpenRegularFile(const std::filesystem::path& path, int flags, std::string& why,
                    mode_t mode = 0600);

// The words for an open of a file that failed with `error` (an errno value); `followLinks` is
// false when the open was made with O_NOFOLLOW.
std::string OpenErrorText(int error, bool followLinks = true);
// The words for a file of type `mode` (st_mode) that is not a regular file.
std::string NotRegularFileText(mode_t mode);

}  // namespace halvex
