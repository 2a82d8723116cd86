// The general queue: a circular doubly linked ring of nodes, the handle being
// the head node. Every change is reported to the index of obj_Q before it is
// made, whoever makes it.
#include "registry/queue.h"

#include <cstdlib>

#include "registry/object_index.h"
#include "util/null_argument.h"

namespace {

QNode *new_node(void *data) {
    auto *node = static_cast<QNode *>(malloc(sizeof(QNode)));
    if (node == nullptr) return nullptr;
    node->next = node;
    node->prev = node;
    node->data = data;
    return node;
}

// Links node in front of before (which is the head when node becomes the tail).
void link_before(QNode *node, QNode *before) {
    node->next = before;
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
}

// Takes node out of the ring of *queue; the handle moves on when node was the head.
void *unlink_node(QNode **queue, QNode *node) {
    if (node->next == node) {
        *queue = nullptr;
    } else {
        if (node == *queue) *queue = node->next;
        node->prev->next = node->next;
        node->next->prev = node->prev;
    }
    void *data = node->data;
    free(node);
    return data;
}

QNode *find_match(QNode **queue, void *key, QCompare compare) {
    QNode *head = *queue;
    if (head == nullptr || tav::null_argument(compare)) return nullptr;
    QNode *node = head;
    do {
        if (compare(key, node->data) == 0) return node;
        node = node->next;
    } while (node != head);
    return nullptr;
}

}  // namespace

namespace tav {

void *queue_insert(QNode **queue, void *data, bool at_front) {
    note_queue_change(queue);
    QNode *node = new_node(data);
    if (node == nullptr) return nullptr;
    if (*queue == nullptr) {
        *queue = node;
        return data;
    }
    link_before(node, *queue);
    if (at_front) *queue = node;
    return data;
}

void *queue_insert_ordered(QNode **queue, void *data, QCompare compare) {
    note_queue_change(queue);
    QNode *head = *queue;
    if (head == nullptr) return queue_insert(queue, data, false);
    if (null_argument(compare)) return nullptr;
    // The new element goes before the first one it compares below; when the
    // walk comes round to the head without stopping, it goes at the back,
    // which in a ring is also "before the head", only without moving the handle.
    QNode *stop = head;
    bool stopped = false;
    do {
        if (compare(data, stop->data) < 0) {
            stopped = true;
            break;
        }
        stop = stop->next;
    } while (stop != head);
    bool at_front = stopped && stop == head;
    QNode *node = new_node(data);
    if (node == nullptr) return nullptr;
    link_before(node, stop);
    if (at_front) *queue = node;
    return data;
}

void *queue_remove(QNode **queue, bool at_front) {
    note_queue_change(queue);
    QNode *head = *queue;
    if (head == nullptr) return nullptr;
    return unlink_node(queue, at_front ? head : head->prev);
}

QNode *queue_find_node(QNode **queue, void *key, QCompare compare) { return find_match(queue, key, compare); }

void *queue_remove_key(QNode **queue, void *key, QCompare compare) {
    note_queue_change(queue);
    QNode *node = find_match(queue, key, compare);
    return node != nullptr ? unlink_node(queue, node) : nullptr;
}

void *queue_find_key(QNode **queue, void *key, QCompare compare) {
    QNode *node = find_match(queue, key, compare);
    return node != nullptr ? node->data : nullptr;
}

void *queue_peek(QNode **queue, QNode **cursor, int mode) {
    QNode *head = *queue;
    if (head == nullptr) return nullptr;
    switch (mode) {
        case Q_PEEK_TAIL:
            return head->prev->data;
        case Q_PEEK_HEAD:
            return head->data;
        case Q_PEEK_NEXT:
        case Q_PEEK_PREV: {
            if (cursor == nullptr || *cursor == nullptr) return nullptr;
            QNode *node = *cursor;
            QNode *step = mode == Q_PEEK_NEXT ? node->next : node->prev;
            *cursor = (step == node || step == head) ? nullptr : step;
            return node->data;
        }
        case Q_PEEK_HEAD_NEXT:
            return head->next;
        case Q_PEEK_HEAD_PREV:
            return head->prev;
        default:
            return nullptr;  // mode 0, and every mode above 6
    }
}

void queue_visit(QNode **queue, QVisit visit) {
    QNode *head = *queue;
    if (head == nullptr) return;
    QNode *node = head;
    do {
        visit(node->data);
        node = node->next;
    } while (node != head);
}

}  // namespace tav
