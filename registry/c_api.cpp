// The C interface of the queues, registry objects and registry files: the
// exported list and name tables, and the functions, each checking its
// arguments, converting them and handing them to the functions of registry/.
#include <cstdint>
#include <cstdio>

#include "registry/next_index.h"
#include "registry/queue.h"
#include "registry/registry_files.h"
#include "registry/registry_object.h"
#include "registry/registry_print.h"
#include "registry/registry_read.h"
#include "tavcommon.h"
#include "util/guard.h"
#include "util/null_argument.h"

namespace {

// Only the low 8 bits of a position, a mode or a flag count.
int low_byte(int value) { return value & 0xFF; }

}  // namespace

extern "C" {

QNode *obj_Q;
const char *const opcode_msgs[4] = {"RESET", "GET", "SET", nullptr};
const char *const state_msgs[3] = {"DISABLED", "ENABLED", nullptr};
const char *const access_msgs[4] = {"RD/WR", "WR", "RD", nullptr};
const char *const type_msgs[6] = {"UNSIGNED", "SIGNED", "STRING", "RAW", "OID", nullptr};
const char *const error_msgs[6] = {"OK", "type error", "size error", "access error", "id error", nullptr};

void *insert_Q(QNode **queue, void *data, int position) noexcept {
    if (tav::null_argument(queue)) return nullptr;
    return tav::queue_insert(queue, data, low_byte(position) == Q_FRONT);
}

void *ordinsert_Q(QNode **queue, void *data, QCompare compare) noexcept {
    if (tav::null_argument(queue)) return nullptr;
    return tav::queue_insert_ordered(queue, data, compare);
}

void *remove_Q(QNode **queue, int position) noexcept {
    if (tav::null_argument(queue)) return nullptr;
    return tav::queue_remove(queue, low_byte(position) == Q_FRONT);
}

QNode *findnode(QNode **queue, void *key, QCompare compare) noexcept {
    if (tav::null_argument(queue)) return nullptr;
    return tav::queue_find_node(queue, key, compare);
}

void *keyremove_Q(QNode **queue, void *key, QCompare compare) noexcept {
    if (tav::null_argument(queue)) return nullptr;
    return tav::queue_remove_key(queue, key, compare);
}

void *findkey_Q(QNode **queue, void *key, QCompare compare) noexcept {
    if (tav::null_argument(queue)) return nullptr;
    return tav::queue_find_key(queue, key, compare);
}

void *peek_Q(QNode **queue, QNode **cursor, int mode) noexcept {
    if (tav::null_argument(queue)) return nullptr;
    return tav::queue_peek(queue, cursor, low_byte(mode));
}

void view_Q(QNode **queue, QVisit visit) noexcept {
    if (tav::null_argument(queue, visit)) return;
    tav::queue_visit(queue, visit);
}

RegistryObject *create_obj(QNode **list, uint32_t id, const char *path, int indexed, uint32_t data_size,
                           uint32_t item_count) noexcept {
    if (tav::null_argument(path)) return nullptr;
    return tav::create_object(list, id, path, indexed != 0, data_size, item_count);
}

int init_info(int item_id, RegistryItem *item, const char *name, int size, int type, int access, int state, void *data,
              ItemHandler handler) noexcept {
    if (tav::null_argument(item)) return -1;
    tav::init_item(*item, item_id, name, size, type, access, state, data, handler);
    return 0;
}

int delete_obj(QNode **list, RegistryObject *object, uint32_t id) noexcept {
    return tav::delete_object(list, object, id);
}

RegistryObject *find_obj(QNode **list, uint32_t id, const char *name) noexcept {
    if (tav::null_argument(list)) return nullptr;
    return tav::find_object(list, id, name);
}

uint32_t get_id(void) noexcept { return tav::next_object_id(); }

int register_mbox(int64_t mailbox) noexcept {
    tav::register_mailbox(mailbox);
    return 0;
}

int get_item_num(const char *name, RegistryObject *object) noexcept {
    if (tav::null_argument(name, object)) return -1;
    return tav::item_position(*object, name);
}

RegistryObject *get_obj(const char *path) noexcept {
    if (tav::null_argument(path)) return nullptr;
    return tav::read_object(path);
}

// Without memory for the texts, the print functions print nothing more and give -1.

int print_obj(FILE *stream, RegistryObject *object, int with_items) noexcept {
    if (tav::null_argument(object)) return 0;
    return tav::guarded(-1, [&] {
        tav::print_object(stream, *object, low_byte(with_items) != 0);
        return 0;
    });
}

int print_info(FILE *stream, RegistryItem *item) noexcept {
    if (tav::null_argument(item)) return 0;
    return tav::guarded(-1, [&] {
        tav::print_item(stream, *item);
        return 0;
    });
}

int print_data(FILE *stream, void *value, RegistryItem *item) noexcept {
    if (tav::null_argument(value, item)) return 0;
    return tav::guarded(-1, [&] {
        tav::print_value(stream, value, *item);
        return 0;
    });
}

int obj_vcmp(void *key, void *object) noexcept { return tav::obj_vcmp(key, object); }

int log_data(RegistryObject *object) noexcept {
    if (tav::null_argument(object)) return -1;
    return tav::write_record(*object) ? 0 : -1;
}

// The paths are built in strings; without memory for them the call fails.

void update_all_obj_mbox(const char *directory) noexcept {
    if (tav::null_argument(directory)) return;
    tav::guarded([&] { tav::put_mailbox(directory); });
}

int32_t *get_next_index(const char *name, int32_t *index, int *count) noexcept {
    // Indexes live in arrays of five: a longer (or negative) count has no room.
    if (tav::null_argument(name, count) || *count < 0 || *count > tav::kNextIndexSlots) return nullptr;
    if (*count > 0 && tav::null_argument(index)) return nullptr;
    return tav::guarded<int32_t *>(nullptr, [&] { return tav::find_next_index(name, index, *count); });
}

}  // extern "C"
