// Comparators of registry objects for the queue operations, inside the library.
#pragma once

namespace tav {

// -1, 0 or 1 as a's object id is below, equal to or above b's (unsigned).
int obj_ncmp(void *a, void *b);
// 0 when name is exactly the object's name, otherwise 1.
int obj_scmp(void *name, void *object);

}  // namespace tav
