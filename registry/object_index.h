// The index of obj_Q that lets create_obj refuse a duplicate name and keep the
// list in id order without walking the whole list on every object. Agents may
// change obj_Q with the queue functions at any time; the queue functions
// report such changes here, and the index is built again before its next use.
#pragma once

#include <cstdint>

#include "tavcommon.h"

namespace tav {

// Called by every queue function that changes a ring, before it does.
void note_queue_change(QNode **queue);

// Whether list is obj_Q and the index is up to date for it (brought up to
// date first when the list changed past it). The questions below are only
// asked after a true answer.
bool object_index_ready(QNode **list);
// False only when no object of the list has this name.
bool object_index_may_hold(const char *name);
// True when the ordered insertion of an object with this id would put it at
// the back: the list is in id order and no id in it is above this one.
bool object_index_goes_last(uint32_t id);

// The library's own change of the list that object_index_ready answered for:
// the object put in, or the object taken out (null when the removal found none).
void object_index_added(const RegistryObject *object);
void object_index_removed(const RegistryObject *object);

}  // namespace tav
