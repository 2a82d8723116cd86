// The agent's working directory: the registry directory, where relative
// object paths resolve.
#pragma once

namespace tav {

// Moves into the registry directory, first making each missing component of
// it (owned by the effective user, mode 0755). When that fails the agent
// moves to "/" instead of staying where it was started, whose owner may not
// be root, and the error number is returned; 0 when it is in the directory.
int enter_registry_dir();

}  // namespace tav
