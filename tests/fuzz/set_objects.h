// The agent's objects that the SET request target and its seeds share: two
// objects in obj_Q, the object with an item of every type (its OID item with a
// handler) and a small indexed one with a disabled item and a handler.
#pragma once

#include <cstring>

#include "registry_record.h"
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
    tavtest::every_item_type("values").id(1).handler("where", handler).create(&obj_Q);
    tavtest::RegistryRecord("other.7")
        .id(2)
        .index({7})
        .item({.name = "off", .state = REG_STATE_DISABLED})
        .item({.name = "hook", .type = REG_TYPE_SIGNED, .handler = handler})
        .create(&obj_Q);
}

}  // namespace fuzzset
