// Making the directories of a path, for create_dir. (The agent makes its
// registry directory on its walk through trusted_path.h.)
#pragma once

#include <sys/types.h>

#include <string>

namespace tav {

// mkdir with mode (less the umask) for every component of path above its last
// "/", from the top, and for path itself when whole; components that exist
// are left as they are. Failures show in what the caller does next.
void make_directories(std::string path, bool whole, mode_t mode);

}  // namespace tav
