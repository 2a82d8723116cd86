// The agent's working directory: the registry directory, where relative
// object paths resolve.
#pragma once

#include "util/trusted_path.h"

namespace tav {

// Moves into the registry directory, first making each missing component of
// it (owned by the effective user, mode 0755). The directory, and the agent's
// own subdirectory in it (named agent_name) when there is one, must be owned
// by root or the effective user and writable by nobody else, and so must
// every directory above them (trusted_path.h): another user could otherwise
// plant links where the agent writes and removes its files. When any of it
// fails the agent moves to "/" instead of staying where it was started, whose
// owner may not be root, and why says what failed; true when it is in the
// directory.
bool enter_registry_dir(const char *agent_name, PathRefusal &why) noexcept;

}  // namespace tav
