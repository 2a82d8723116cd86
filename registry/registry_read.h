// Reading a registry file back into memory: the operation behind get_obj,
// for the library's own use as well.
#pragma once

#include "tavcommon.h"

namespace tav {

// The record of the file at path as one heap block (release with free()), its
// item and data pointers set into the block; null when no consistent record
// could be read.
RegistryObject *read_object(const char *path);

}  // namespace tav
