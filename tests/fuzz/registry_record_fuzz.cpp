// Feeds arbitrary bytes to get_obj as a registry file, then through what a
// reader of the record uses on it: the printer with every item, the item
// lookup by name and the object id comparator. print_info and print_data are
// reached through print_obj only: given an item or a value without its
// record, they cannot know where the record ends, and read what the caller
// points them at.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "tavcommon.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzfiles::quiet_agent_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = fuzzfiles::scratch_dir() + "/record";
    if (!fuzzfiles::write(path, data, size)) abort();
    RegistryObject *object = get_obj(path.c_str());
    if (object == nullptr) return 0;

    print_obj(stderr, object, 1);  // to the quieted log
    print_obj(stderr, object, 0);
    for (uint32_t i = 0; i < object->item_count && i < 64; ++i) {
        char name[REG_NAME_LEN + 1] = {};
        memcpy(name, object->items[i].name, REG_NAME_LEN);
        get_item_num(name, object);
    }
    get_item_num("", object);
    uint32_t key = object->id;
    obj_vcmp(&key, object);
    key = ~key;
    obj_vcmp(&key, object);
    free(object);
    return 0;
}
