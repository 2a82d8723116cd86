// Small helpers of the registry tests: fields read at raw offsets, as the peer
// reads them, and a list emptied without touching files.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "tavcommon.h"

namespace regtest {

template <typename T>
T at(const void *base, size_t offset) {
    T value;
    memcpy(&value, static_cast<const char *>(base) + offset, sizeof value);
    return value;
}

inline std::string text_at(const void *base, size_t offset, size_t width) {
    const char *field = static_cast<const char *>(base) + offset;
    return std::string(field, strnlen(field, width));
}

inline void free_list(QNode **list) {
    while (*list != nullptr) free(remove_Q(list, Q_FRONT));
}

}  // namespace regtest
