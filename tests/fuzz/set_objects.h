// The agent's objects that the SET request target and its seeds share: two
// objects in obj_Q, with items of every type, one of them read-only, one
// disabled and one with a handler.
#pragma once

#include <cstring>

#include "tavcommon.h"

namespace fuzzset {

// Refuses a RESET, takes a SET with a rewrite and a GET without one; reads
// every byte it is handed, so that a length beyond the message shows.
inline int handler(int opcode, RegistryObject *, RegistryItem *, void *value, uint32_t length) {
    volatile unsigned sum = 0;
    const auto *bytes = static_cast<const unsigned char *>(value);
    for (uint32_t i = 0; i < length; ++i) sum = sum + bytes[i];
    return opcode == REG_OP_RESET ? -1 : (opcode == REG_OP_SET ? 0 : 1);
}

// Makes the objects once; their files go to the working directory.
inline void make_objects() {
    if (obj_Q != nullptr) return;
    RegistryObject *values = create_obj(&obj_Q, 1, "values", 0, 96, 6);
    unsigned char *data = values->data;
    init_info(1, &values->items[0], "count", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, data, nullptr);
    init_info(2, &values->items[1], "delta", 4, REG_TYPE_SIGNED, REG_ACCESS_WR, REG_STATE_ENABLED, data + 4, nullptr);
    init_info(3, &values->items[2], "label", 32, REG_TYPE_STRING, REG_ACCESS_RDWR, REG_STATE_ENABLED, data + 8,
              nullptr);
    init_info(4, &values->items[3], "bytes", 16, REG_TYPE_RAW, REG_ACCESS_RDWR, REG_STATE_ENABLED, data + 40, nullptr);
    init_info(5, &values->items[4], "where", 32, REG_TYPE_OID, REG_ACCESS_RDWR, REG_STATE_ENABLED, data + 56, handler);
    init_info(6, &values->items[5], "fixed", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, data + 88,
              nullptr);
    RegistryObject *other = create_obj(&obj_Q, 2, "other.7", 1, 8, 2);
    init_info(1, &other->items[0], "off", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_DISABLED, other->data,
              nullptr);
    init_info(2, &other->items[1], "hook", 4, REG_TYPE_SIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, other->data + 4,
              handler);
}

}  // namespace fuzzset
