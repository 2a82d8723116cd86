// Registry objects: the operations behind the object functions of the C
// interface, for the library's own use as well. An object is one heap block
// (header, item records, data area) kept in a list ordered by object id.
#pragma once

#include <cstdint>

#include "tavcommon.h"

namespace tav {

// A new object of item_count items and data_size bytes of data for the
// registry file at path: its name the last two components, its index parsed
// from the name when indexed, its mailbox the one registered. Put into list
// (when not null) in id order unless the list holds its name already; its
// directory made (object_directories.h). Null for a path or name that does
// not fit its field, an index of more components than the record holds, a
// size the record's field cannot hold, a name already listed, or no memory.
RegistryObject *create_object(QNode **list, uint32_t id, const char *path, bool indexed, uint32_t data_size,
                              uint32_t item_count);
// Fills an item record; a null name is empty, a longer one is cut.
void init_item(RegistryItem &item, int item_id, const char *name, int size, int type, int access, int state, void *data,
               ItemHandler handler);
// The object of list with this name, or with this id when name is null.
RegistryObject *find_object(QNode **list, uint32_t id, const char *name);
// delete_obj: without a list the object's tree is removed and the object
// freed; id 0 without an object empties the list, removing every object's
// tree; otherwise the object of that id (or this object) leaves the list, its
// file removed: -1 when the list holds none.
int delete_object(QNode **list, RegistryObject *object, uint32_t id);
// The next object id, from 1.
uint32_t next_object_id();
// The mailbox that new objects carry.
void register_mailbox(int64_t mailbox);
// The position of the item of that name, or -1.
int item_position(const RegistryObject &object, const char *name);

// Comparators of registry objects for the queue operations.
// -1, 0 or 1 as a's object id is below, equal to or above b's (unsigned).
int obj_ncmp(void *a, void *b);
// 0 when name is exactly the object's name, otherwise 1.
int obj_scmp(void *name, void *object);
// The order of the id that key points to and the object's id; null first.
int obj_vcmp(void *key, void *object);

}  // namespace tav
