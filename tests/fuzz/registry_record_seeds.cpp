// Writes a starting corpus for the registry record target: records made by
// create_obj and init_info with items of every type, as log_data writes them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "tavcommon.h"

namespace {

// Writes total_size bytes starting at the object itself, so the pointer must not be null.
bool write_record(const std::string &path, RegistryObject *object) {
    return fuzzfiles::write(path, object, object->total_size);
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    bool ok = true;

    // The smallest record: no items and no data. The null check comes first in the chain below, so
    // a failed creation skips the write and ends in exit status 1.
    RegistryObject *empty = create_obj(nullptr, 3, "objA", 0, 0, 0);
    ok = empty != nullptr && write_record(dir + "/no-items", empty) && ok;
    free(empty);

    // The offsets below share out the 64 data bytes: the label has 8 to 23, the raw bytes start at
    // 24 after their own zero-free gap, and the OID text has 32 to 63. A larger item needs a
    // larger data size here.
    RegistryObject *object = create_obj(nullptr, 9, "objB.3.-1", 1, 64, 5);
    if (object == nullptr) return 1;
    unsigned char *data = object->data;
    uint32_t speed = 100;
    int32_t offset = -5;
    memcpy(data, &speed, 4);
    memcpy(data + 4, &offset, 4);
    strcpy(reinterpret_cast<char *>(data + 8), "hello");
    memcpy(data + 24, "\x0a\xff\x00\x7f", 4);
    strcpy(reinterpret_cast<char *>(data + 32), "1.3.6.1.4.1");
    init_info(1, &object->items[0], "speed", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, data, nullptr);
    init_info(2, &object->items[1], "offset", 4, REG_TYPE_SIGNED, 0, REG_STATE_ENABLED, data + 4, nullptr);
    init_info(3, &object->items[2], "label", 16, REG_TYPE_STRING, 1, REG_STATE_ENABLED, data + 8, nullptr);
    init_info(4, &object->items[3], "bytes", 4, REG_TYPE_RAW, 0, REG_STATE_DISABLED, data + 24, nullptr);
    init_info(5, &object->items[4], "where", 32, REG_TYPE_OID, 2, REG_STATE_ENABLED, data + 32, nullptr);
    ok = write_record(dir + "/every-type", object) && ok;
    free(object);
    return ok ? 0 : 1;
}
