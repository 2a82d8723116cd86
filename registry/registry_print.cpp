// Printing registry objects and items to the agent log, one log call per
// piece as the log format expects.
#include <cstring>
#include <new>
#include <string>

#include "tavcommon.h"

namespace {

// The table's text for a code, or the code in decimal when the table has none.
std::string code_text(const char *const *table, size_t entries, unsigned code) {
    return code < entries - 1 ? std::string(table[code]) : std::to_string(code);
}

template <size_t N>
std::string table_text(const char *const (&table)[N], unsigned code) {
    return code_text(table, N, code);
}

std::string bounded(const char *field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

extern "C" {

// Without memory for the texts, the print functions print nothing more and give -1.

int print_obj(FILE *stream, RegistryObject *object, int with_items) try {
    if (object == nullptr) return 0;
    agentlog_fprintf(stream, "\n*** %s - %s\n", bounded(object->name, REG_NAME_LEN).c_str(),
                     bounded(object->path, REG_PATH_LEN).c_str());
    if ((with_items & 0xFF) == 0) return 0;
    for (uint32_t i = 0; i < object->item_count; ++i) print_info(stream, &object->items[i]);
    return 0;
} catch (const std::bad_alloc &) {
    return -1;
}

int print_info(FILE *stream, RegistryItem *item) try {
    if (item == nullptr) return 0;
    agentlog_fprintf(stream, "\"%20s\" %9s %7s %5s: ", bounded(item->name, REG_NAME_LEN).c_str(),
                     table_text(type_msgs, item->type).c_str(), table_text(state_msgs, item->state).c_str(),
                     table_text(access_msgs, item->access).c_str());
    if (item->type == REG_TYPE_STRING || item->type == REG_TYPE_RAW || item->type == REG_TYPE_OID)
        agentlog_fprintf(stream, "\n");
    auto *value = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(item) + static_cast<uintptr_t>(item->data_offset));
    return print_data(stream, value, item);
} catch (const std::bad_alloc &) {
    return -1;
}

int print_data(FILE *stream, void *value, RegistryItem *item) try {
    if (item == nullptr || value == nullptr) return 0;
    const auto *bytes = static_cast<const unsigned char *>(value);
    switch (item->type) {
    case REG_TYPE_UNSIGNED: {
        uint32_t number;
        memcpy(&number, bytes, sizeof number);
        agentlog_fprintf(stream, "%u\n", number);
        break;
    }
    case REG_TYPE_STRING:
    case REG_TYPE_OID:
        // The text lies in the item's reserved room and is not read past it.
        agentlog_fprintf(stream, "%s\n", bounded(reinterpret_cast<const char *>(bytes), item->size).c_str());
        break;
    case REG_TYPE_RAW:
        for (uint16_t i = 0; i < item->length; ++i) agentlog_fprintf(stream, "%X ", bytes[i]);
        agentlog_fprintf(stream, "\n");
        break;
    default: {
        int32_t number;
        memcpy(&number, bytes, sizeof number);
        agentlog_fprintf(stream, "%d\n", number);
        break;
    }
    }
    return 0;
} catch (const std::bad_alloc &) {
    return -1;
}

}  // extern "C"
