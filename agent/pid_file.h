// The agent's pid file, "/var/run/<agent>.pid": the library never makes it,
// and removes it at shutdown.
#pragma once

namespace tav {

// Removes the pid file of the agent named agent: nothing without a name, or
// without memory for the file's name.
void remove_pid_file();

}  // namespace tav
