// What the shared file code of the platform layer asks of each system.
// Internal to platform/.
#ifndef PLATFORM_PLATFORM_FILES_H_
#define PLATFORM_PLATFORM_FILES_H_

#include <cstdio>
#include <string>

namespace platform {

// Creates a new file `path` for binary writing, failing when it exists. On
// POSIX it takes the permission bits of `modelPath` when that file exists.
std::FILE* CreateNewFile(const std::string& path, const std::string& modelPath);
// Moves `from` over `to`, replacing it. False (last error set) on failure.
bool MoveFileOver(const std::string& from, const std::string& to);

}  // namespace platform

#endif  // PLATFORM_PLATFORM_FILES_H_
