// Registry files: the operations behind log_data and update_all_obj_mbox, for
// the library's own use as well.
#pragma once

#include "tavcommon.h"

namespace tav {

// Writes the object's record to the file at its path, in place and from the
// start, into the agent's own plain file only (mode 02640); a directory made
// by create_obj that went away is made again. False when the file cannot be
// opened, its mode set or the record written (a log line says which, but for
// the mode).
bool write_record(RegistryObject &object);

// Writes the running agent's mailbox into the first 8 bytes of every file of
// the directory that is the agent's own plain file; each failure is logged.
// Throws std::bad_alloc without memory for a path.
void put_mailbox(const char *directory);

}  // namespace tav
