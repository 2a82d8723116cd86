// Full paths of commands: the operations behind which and find_command_path.
#pragma once

namespace tav {

// The path of a command along PATH (a name starting with '/' as it is), found
// by a status query of each place; null for the empty name or none. The text
// stays until the next call.
char *which(const char *name);

// The path that the system's which, or else one of the fixed directories,
// gives for name, asked of a shell (release with free()); the empty text for
// the empty name, null for none or an answer too long. Throws std::bad_alloc
// without memory for the script.
char *find_command_path(const char *name);

}  // namespace tav
