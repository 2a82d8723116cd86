// Printing registry objects and items to the agent log, one log call per
// piece as the log format expects.
#include "registry/registry_print.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "agent/agent_log.h"
#include "registry/record_reader.h"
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

// No limit: the caller answers for the bytes at the value.
constexpr size_t kUnbounded = SIZE_MAX;

// A four-byte number at bytes, "%u" or "%d" after its type; an empty line
// when room cannot hold it.
template <typename Number>
void print_number(FILE *stream, const unsigned char *bytes, size_t room) {
    if (room < sizeof(Number)) {
        tav::agentlog(stream, "\n");
        return;
    }
    Number number;
    memcpy(&number, bytes, sizeof number);
    if constexpr (std::is_signed_v<Number>)
        tav::agentlog(stream, "%d\n", number);
    else
        tav::agentlog(stream, "%u\n", number);
}

// The value at bytes, of which no more than room bytes are read: a text is
// cut there, raw bytes stop there, and a number without its four bytes
// prints as an empty line.
void print_value_within(FILE *stream, const unsigned char *bytes, const RegistryItem *item, size_t room) {
    switch (item->type) {
        case REG_TYPE_UNSIGNED:
            print_number<uint32_t>(stream, bytes, room);
            break;
        case REG_TYPE_STRING:
        case REG_TYPE_OID:
            // The text lies in the item's reserved room and is not read past it.
            tav::agentlog(stream, "%s\n",
                          bounded(reinterpret_cast<const char *>(bytes), std::min<size_t>(item->size, room)).c_str());
            break;
        case REG_TYPE_RAW:
            for (size_t i = 0; i < item->length && i < room; ++i) tav::agentlog(stream, "%X ", bytes[i]);
            tav::agentlog(stream, "\n");
            break;
        default:
            print_number<int32_t>(stream, bytes, room);
            break;
    }
}

// print_item with room bytes readable at the item's value.
void print_item_within(FILE *stream, RegistryItem *item, size_t room) {
    tav::agentlog(stream, "\"%20s\" %9s %7s %5s: ", bounded(item->name, REG_NAME_LEN).c_str(),
                  table_text(type_msgs, item->type).c_str(), table_text(state_msgs, item->state).c_str(),
                  table_text(access_msgs, item->access).c_str());
    if (item->type == REG_TYPE_STRING || item->type == REG_TYPE_RAW || item->type == REG_TYPE_OID)
        tav::agentlog(stream, "\n");
    auto *value = reinterpret_cast<const unsigned char *>(reinterpret_cast<uintptr_t>(item) +
                                                          static_cast<uintptr_t>(item->data_offset));
    print_value_within(stream, value, item, room);
}

// The bytes item number position may read at its value: its reservation when
// that lies inside the record's data area, none when it does not. A record
// read back from a file may hold any data offset, and only its own block is
// known to be there. Items kept outside their record are the caller's own
// affair.
size_t room_in_record(const RegistryObject *object, uint32_t position) {
    auto *own_items = reinterpret_cast<const unsigned char *>(object) + REG_HEADER_LEN;
    if (reinterpret_cast<const unsigned char *>(object->items) != own_items) return kUnbounded;
    auto value = tav::registry::item_value(*object, position, object->items[position]);
    return value ? value->size : 0;
}

}  // namespace

namespace tav {

void print_object(FILE *stream, RegistryObject &object, bool with_items) {
    agentlog(stream, "\n*** %s - %s\n", bounded(object.name, REG_NAME_LEN).c_str(),
             bounded(object.path, REG_PATH_LEN).c_str());
    if (!with_items) return;
    for (uint32_t i = 0; i < object.item_count; ++i)
        print_item_within(stream, &object.items[i], room_in_record(&object, i));
}

void print_item(FILE *stream, RegistryItem &item) { print_item_within(stream, &item, kUnbounded); }

void print_value(FILE *stream, const void *value, const RegistryItem &item) {
    print_value_within(stream, static_cast<const unsigned char *>(value), &item, kUnbounded);
}

}  // namespace tav
