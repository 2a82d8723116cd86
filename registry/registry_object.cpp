// Registry objects: one heap block per object (header, item records, data
// area) kept in a list ordered by object id. The same bytes are the registry
// file the peer reads, so every field is filled exactly and nothing is ever
// written past one.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mib/index_strings.h"
#include "registry/object_compare.h"
#include "registry/object_directories.h"
#include "registry/object_index.h"
#include "tavcommon.h"
#include "util/files.h"
#include "util/null_argument.h"
#include "util/strings.h"

extern "C" {
QNode *obj_Q;
const char *const opcode_msgs[4] = {"RESET", "GET", "SET", nullptr};
const char *const state_msgs[3] = {"DISABLED", "ENABLED", nullptr};
const char *const access_msgs[4] = {"RD/WR", "WR", "RD", nullptr};
const char *const type_msgs[6] = {"UNSIGNED", "SIGNED", "STRING", "RAW", "OID", nullptr};
const char *const error_msgs[6] = {"OK", "type error", "size error", "access error", "id error", nullptr};
}

namespace {

int64_t registered_mailbox = -1;
uint32_t next_object_id = 1;

// A text field's contents, never read past the field.
std::string_view field_text(const char *field, size_t width) { return {field, strnlen(field, width)}; }

int compare_ids(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Components of the index suffix of name, counted as tav::parse_index would
// split them (runs of dots are one separator).
size_t index_components(const char *name) {
    const char *suffix = tav::index_suffix(name);
    if (suffix == nullptr) return 0;
    size_t count = 0;
    bool in_token = false;
    for (const char *p = suffix; *p != '\0'; ++p) {
        bool dot = *p == '.';
        if (!dot && !in_token) ++count;
        in_token = !dot;
    }
    return count;
}

// Failures of the removal are ignored.
void remove_path(const RegistryObject *object, bool whole_tree) {
    char path[REG_PATH_LEN + 1] = {};
    memcpy(path, object->path, strnlen(object->path, REG_PATH_LEN));
    if (whole_tree)
        tav::remove_tree(path);
    else
        tav::remove_file(path);
}

// Puts a new object into the list unless the list holds its name already.
// The index of obj_Q spares the walks of the list where it can tell their
// outcome; the result is that of the walks, on any list.
bool insert_new(QNode **list, RegistryObject *object) {
    bool indexed = tav::object_index_ready(list);
    if ((!indexed || tav::object_index_may_hold(object->name)) && find_obj(list, 0, object->name) != nullptr)
        return false;
    bool last = indexed && tav::object_index_goes_last(object->id);
    if ((last ? insert_Q(list, object, Q_BACK) : ordinsert_Q(list, object, tav::obj_ncmp)) == nullptr) return false;
    if (indexed) tav::object_index_added(object);
    return true;
}

}  // namespace

namespace tav {

int obj_ncmp(void *a, void *b) {
    return compare_ids(static_cast<RegistryObject *>(a)->id, static_cast<RegistryObject *>(b)->id);
}

int obj_scmp(void *name, void *object) {
    const char *field = static_cast<RegistryObject *>(object)->name;
    return field_text(field, REG_NAME_LEN) == static_cast<const char *>(name) ? 0 : 1;
}

}  // namespace tav

extern "C" {

int obj_vcmp(void *key, void *object) noexcept {
    if (key == nullptr || object == nullptr) return tav::null_order(key, object);
    return compare_ids(*static_cast<uint32_t *>(key), static_cast<RegistryObject *>(object)->id);
}

RegistryObject *create_obj(QNode **list, uint32_t id, const char *path, int indexed, uint32_t data_size,
                           uint32_t item_count) noexcept {
    // Texts that do not fit their fields, and an index with more components
    // than the record holds, are refused: a cut path or name would name
    // another file or object.
    if (tav::null_argument(path)) return nullptr;
    size_t path_length = strlen(path);
    if (path_length >= REG_PATH_LEN) return nullptr;
    uint64_t total = REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * item_count + data_size;
    if (total > UINT32_MAX) return nullptr;  // the total size field could not hold it

    char path_copy[REG_PATH_LEN];
    memcpy(path_copy, path, path_length + 1);
    const char *name = tav::path_end(path_copy, 1);
    size_t name_length = strlen(name);
    if (name_length >= REG_NAME_LEN) return nullptr;
    if (indexed != 0 && index_components(name) > REG_MAX_INDEX) return nullptr;

    auto *object = static_cast<RegistryObject *>(calloc(1, total));
    if (object == nullptr) return nullptr;
    memcpy(object->path, path, path_length + 1);
    memcpy(object->name, name, name_length + 1);
    if (indexed != 0) {
        char name_copy[REG_NAME_LEN];  // the parse cuts up its input
        memcpy(name_copy, name, name_length + 1);
        uint32_t count = 0;
        if (tav::parse_index(name_copy, object->index, count)) object->index_count = count;
    }
    object->mailbox = registered_mailbox;
    object->id = id;
    object->total_size = static_cast<uint32_t>(total);
    object->item_count = item_count;
    object->data_size = data_size;
    auto *bytes = reinterpret_cast<unsigned char *>(object);
    object->items = reinterpret_cast<RegistryItem *>(bytes + REG_HEADER_LEN);
    object->data = bytes + REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * item_count;

    if (list != nullptr && !insert_new(list, object)) {
        free(object);
        return nullptr;
    }
    tav::make_object_directory(object->path);
    return object;
}

int init_info(int item_id, RegistryItem *item, const char *name, int size, int type, int access, int state, void *data,
              ItemHandler handler) noexcept {
    if (tav::null_argument(item)) return -1;
    // An over-long name is cut so that the field always ends in a zero byte.
    memset(item->name, 0, sizeof item->name);
    if (name != nullptr) memcpy(item->name, name, strnlen(name, sizeof item->name - 1));
    item->item_id = static_cast<uint16_t>(item_id);
    item->size = static_cast<uint16_t>(size);
    item->length = static_cast<uint16_t>(size);
    item->type = static_cast<uint8_t>(type);
    item->access = static_cast<uint8_t>(access);
    item->state = static_cast<uint8_t>(state);
    memset(item->reserved1, 0, sizeof item->reserved1);
    memset(item->reserved2, 0, sizeof item->reserved2);
    // Relative to the item record, so that it stays valid in any copy of the record.
    item->data_offset = static_cast<int64_t>(reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(item));
    item->handler = handler;
    return 0;
}

RegistryObject *find_obj(QNode **list, uint32_t id, const char *name) noexcept {
    if (tav::null_argument(list)) return nullptr;
    if (name != nullptr) return static_cast<RegistryObject *>(findkey_Q(list, const_cast<char *>(name), tav::obj_scmp));
    return static_cast<RegistryObject *>(findkey_Q(list, &id, obj_vcmp));
}

int delete_obj(QNode **list, RegistryObject *object, uint32_t id) noexcept {
    if (list == nullptr) {
        if (object != nullptr) {
            remove_path(object, true);
            free(object);
        }
        return 0;
    }
    if (id == 0 && object == nullptr) {
        while (*list != nullptr) {
            auto *each = static_cast<RegistryObject *>(remove_Q(list, Q_FRONT));
            remove_path(each, true);
            free(each);
        }
        return 0;
    }
    bool indexed = tav::object_index_ready(list);
    RegistryObject *taken = id != 0 ? static_cast<RegistryObject *>(keyremove_Q(list, &id, obj_vcmp))
                                    : static_cast<RegistryObject *>(keyremove_Q(list, object, tav::obj_ncmp));
    if (indexed) tav::object_index_removed(taken);
    if (taken == nullptr) return -1;
    remove_path(taken, false);
    free(taken);
    return 0;
}

uint32_t get_id(void) noexcept { return next_object_id++; }

int register_mbox(int64_t mailbox) noexcept {
    registered_mailbox = mailbox;
    return 0;
}

int get_item_num(const char *name, RegistryObject *object) noexcept {
    if (tav::null_argument(name, object)) return -1;
    for (uint32_t i = 0; i < object->item_count && i <= INT32_MAX; ++i) {
        if (field_text(object->items[i].name, REG_NAME_LEN) == name) return static_cast<int>(i);
    }
    return -1;
}

}  // extern "C"
