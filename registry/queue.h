// The general queue: a circular doubly linked ring of nodes, the handle being
// the head node (null for an empty queue). The operations behind the queue
// functions of the C interface, for the library's own use as well; queue is
// never null. The queue stores the callers' data addresses and never looks
// into them or releases them. A search with a null comparison finds nothing
// (errno EINVAL), once the queue holds anything.
#pragma once

#include "tavcommon.h"

namespace tav {

// Puts data at the back, or at the front (the new head); null without memory.
void *queue_insert(QNode **queue, void *data, bool at_front);
// Puts data before the first element it compares below, or at the back.
void *queue_insert_ordered(QNode **queue, void *data, QCompare compare);
// Takes the element at the front or at the back out; null when empty.
void *queue_remove(QNode **queue, bool at_front);
// The first node, from the head, whose data compares equal to key.
QNode *queue_find_node(QNode **queue, void *key, QCompare compare);
// Takes that node's element out, or finds it.
void *queue_remove_key(QNode **queue, void *key, QCompare compare);
void *queue_find_key(QNode **queue, void *key, QCompare compare);
// The element that a peek_Q mode names, cursor as peek_Q takes it.
void *queue_peek(QNode **queue, QNode **cursor, int mode);
// Calls visit with every element from the head.
void queue_visit(QNode **queue, QVisit visit);

}  // namespace tav
