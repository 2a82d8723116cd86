// The index of obj_Q: a hash of every object's name, counted, and whether the
// list is in id order. It answers for the list as the list was at its last
// change by the library; any other change of obj_Q through the queue
// functions, and a new value of the handle itself, make it build itself again
// from the list before it answers. Only its "no" is trusted for a name: a
// "maybe" is confirmed by walking the list, so a hash that matches by chance
// costs a walk and never a wrong answer.
#include "registry/object_index.h"

#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_set>

namespace {

struct ObjectIndex {
    std::unordered_multiset<size_t> names;
    bool in_id_order = true;
    bool built = false;
    uint64_t changes_seen = 0;
    QNode *head_seen = nullptr;
};

uint64_t obj_Q_changes = 0;
ObjectIndex obj_Q_index;

size_t name_hash(const char *name) {
    return std::hash<std::string_view>{}(std::string_view(name, strnlen(name, REG_NAME_LEN)));
}

const RegistryObject *object_of(const QNode *node) { return static_cast<const RegistryObject *>(node->data); }

void mark_up_to_date() {
    obj_Q_index.changes_seen = obj_Q_changes;
    obj_Q_index.head_seen = obj_Q;
    obj_Q_index.built = true;
}

bool build() {
    obj_Q_index.built = false;
    obj_Q_index.names.clear();
    obj_Q_index.in_id_order = true;
    QNode *head = obj_Q;
    if (head != nullptr) {
        const QNode *node = head;
        do {
            if (node->data == nullptr) return false;  // not an object: the list is walked as it is
            obj_Q_index.names.insert(name_hash(object_of(node)->name));
            if (node != head && object_of(node->prev)->id > object_of(node)->id) obj_Q_index.in_id_order = false;
            node = node->next;
        } while (node != head);
    }
    mark_up_to_date();
    return true;
}

}  // namespace

namespace tav {

void note_queue_change(QNode **queue) {
    // A copy of the handle names the same ring while it holds the same head.
    if (queue == &obj_Q || (queue != nullptr && *queue != nullptr && *queue == obj_Q)) ++obj_Q_changes;
}

bool object_index_ready(QNode **list) {
    if (list != &obj_Q) return false;
    if (obj_Q_index.built && obj_Q_index.changes_seen == obj_Q_changes && obj_Q_index.head_seen == obj_Q) return true;
    try {
        return build();
    } catch (const std::bad_alloc &) {
        obj_Q_index.built = false;  // without memory for the index the list is walked
        return false;
    }
}

bool object_index_may_hold(const char *name) { return obj_Q_index.names.count(name_hash(name)) != 0; }

bool object_index_goes_last(uint32_t id) {
    return obj_Q_index.in_id_order && (obj_Q == nullptr || object_of(obj_Q->prev)->id <= id);
}

void object_index_added(const RegistryObject *object) {
    // Either insertion keeps a list in id order; one out of order stays so.
    try {
        obj_Q_index.names.insert(name_hash(object->name));
    } catch (const std::bad_alloc &) {
        obj_Q_index.built = false;
        return;
    }
    mark_up_to_date();
}

void object_index_removed(const RegistryObject *object) {
    if (object != nullptr) {
        auto found = obj_Q_index.names.find(name_hash(object->name));
        if (found != obj_Q_index.names.end()) obj_Q_index.names.erase(found);
    }
    mark_up_to_date();
    // A removal may put a list back in id order; the next use finds out.
    if (object != nullptr && !obj_Q_index.in_id_order) obj_Q_index.built = false;
}

}  // namespace tav
