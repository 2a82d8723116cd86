// The Linux distribution, as told by the "distro-id.sh" command found on PATH:
// the operations behind the distroid functions of the C interface.
#pragma once

namespace tav {

// Runs the command once and keeps up to ten "key: value" lines of its output;
// false, with a log line, when it cannot be started. A loaded table is kept.
bool load_distro_id();
// Forgets the table, so that the next load runs the command again.
void release_distro_id();
// The value of a key of the loaded table; null before a load or for a key it
// lacks.
char *distro_id_value(const char *key);

}  // namespace tav
