// Registry objects: one heap block per object (header, item records, data
// area) kept in a list ordered by object id. The same bytes are the registry
// file the peer reads, so every field is filled exactly and nothing is ever
// written past one.
#include "registry/registry_object.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mib/index_strings.h"
#include "registry/object_directories.h"
#include "registry/object_index.h"
#include "registry/queue.h"
#include "tavcommon.h"
#include "util/files.h"
#include "util/null_argument.h"
#include "util/strings.h"

namespace {

int64_t registered_mailbox = -1;
uint32_t next_id = 1;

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
    if ((!indexed || tav::object_index_may_hold(object->name)) && tav::find_object(list, 0, object->name) != nullptr)
        return false;
    bool last = indexed && tav::object_index_goes_last(object->id);
    if ((last ? tav::queue_insert(list, object, false) : tav::queue_insert_ordered(list, object, tav::obj_ncmp)) ==
        nullptr)
        return false;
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

int obj_vcmp(void *key, void *object) {
    if (key == nullptr || object == nullptr) return null_order(key, object);
    return compare_ids(*static_cast<uint32_t *>(key), static_cast<RegistryObject *>(object)->id);
}

RegistryObject *create_object(QNode **list, uint32_t id, const char *path, bool indexed, uint32_t data_size,
                              uint32_t item_count) {
    // Texts that do not fit their fields, and an index with more components
    // than the record holds, are refused: a cut path or name would name
    // another file or object.
    size_t path_length = strlen(path);
    if (path_length >= REG_PATH_LEN) return nullptr;
    uint64_t total = REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * item_count + data_size;
    if (total > UINT32_MAX) return nullptr;  // the total size field could not hold it

    char path_copy[REG_PATH_LEN];
    memcpy(path_copy, path, path_length + 1);
    const char *name = path_end(path_copy, 1);
    size_t name_length = strlen(name);
    if (name_length >= REG_NAME_LEN) return nullptr;
    if (indexed && index_components(name) > REG_MAX_INDEX) return nullptr;

    auto *object = static_cast<RegistryObject *>(calloc(1, total));
    if (object == nullptr) return nullptr;
    memcpy(object->path, path, path_length + 1);
    memcpy(object->name, name, name_length + 1);
    if (indexed) {
        char name_copy[REG_NAME_LEN];  // the parse cuts up its input
        memcpy(name_copy, name, name_length + 1);
        uint32_t count = 0;
        if (parse_index(name_copy, object->index, count)) object->index_count = count;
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
    make_object_directory(object->path);
    return object;
}

void init_item(RegistryItem &item, int item_id, const char *name, int size, int type, int access, int state, void *data,
               ItemHandler handler) {
    // An over-long name is cut so that the field always ends in a zero byte.
    memset(item.name, 0, sizeof item.name);
    if (name != nullptr) memcpy(item.name, name, strnlen(name, sizeof item.name - 1));
    item.item_id = static_cast<uint16_t>(item_id);
    item.size = static_cast<uint16_t>(size);
    item.length = static_cast<uint16_t>(size);
    item.type = static_cast<uint8_t>(type);
    item.access = static_cast<uint8_t>(access);
    item.state = static_cast<uint8_t>(state);
    memset(item.reserved1, 0, sizeof item.reserved1);
    memset(item.reserved2, 0, sizeof item.reserved2);
    // Relative to the item record, so that it stays valid in any copy of the record.
    item.data_offset = static_cast<int64_t>(reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(&item));
    item.handler = handler;
}

RegistryObject *find_object(QNode **list, uint32_t id, const char *name) {
    if (name != nullptr) return static_cast<RegistryObject *>(queue_find_key(list, const_cast<char *>(name), obj_scmp));
    return static_cast<RegistryObject *>(queue_find_key(list, &id, obj_vcmp));
}

int delete_object(QNode **list, RegistryObject *object, uint32_t id) {
    if (list == nullptr) {
        if (object != nullptr) {
            remove_path(object, true);
            free(object);
        }
        return 0;
    }
    if (id == 0 && object == nullptr) {
        while (*list != nullptr) {
            auto *each = static_cast<RegistryObject *>(queue_remove(list, true));
            remove_path(each, true);
            free(each);
        }
        return 0;
    }
    bool indexed = object_index_ready(list);
    RegistryObject *taken = id != 0 ? static_cast<RegistryObject *>(queue_remove_key(list, &id, obj_vcmp))
                                    : static_cast<RegistryObject *>(queue_remove_key(list, object, obj_ncmp));
    if (indexed) object_index_removed(taken);
    if (taken == nullptr) return -1;
    remove_path(taken, false);
    free(taken);
    return 0;
}

uint32_t next_object_id() { return next_id++; }

void register_mailbox(int64_t mailbox) { registered_mailbox = mailbox; }

int item_position(const RegistryObject &object, const char *name) {
    for (uint32_t i = 0; i < object.item_count && i <= INT32_MAX; ++i) {
        if (field_text(object.items[i].name, REG_NAME_LEN) == name) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace tav
