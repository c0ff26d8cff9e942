// What the shared file code of the platform layer asks of each system.
// Internal to platform/.
#ifndef PLATFORM_PLATFORM_FILES_H_
#define PLATFORM_PLATFORM_FILES_H_

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace platform {

// Creates a new file `path` for binary writing, failing when it exists. On
// POSIX it takes the permission bits of `modelPath` when that file exists.
std::FILE* CreateNewFile(const std::string& path, const std::string& modelPath,
                         PathCharset charset);
// Moves `from` over `to`, replacing it. False (last error set) on failure.
bool MoveFileOver(const std::string& from, const std::string& to, PathCharset charset);
// Removes the file `path`; false when it could not be removed.
bool RemoveFile(const std::string& path, PathCharset charset);

}  // namespace platform

#endif  // PLATFORM_PLATFORM_FILES_H_
