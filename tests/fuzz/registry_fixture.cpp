/*
 * Builds registry records in memory, turns each into a byte string and lays three of them out as
 * files under a scratch directory. The directory routine aborts if any step fails, so a caller
 * that gets the path back has the complete tree.
 */
#include "registry_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "fuzz_files.h"
#include "tavcommon.h"

namespace fuzzfiles {

std::string registry_record(const std::string &name, int64_t mailbox) {
    // The 112 data bytes are filled by the items without overlap: 0, 4, 8 to 39, 40, 48 to 79, 80
    // to 99 and 100 to 111. A text and its terminator must fit its item: "enterprises.9047.1"
    // takes 19 of 20 bytes.
    RegistryObject *object = create_obj(nullptr, 9, "object.3.-1", 1, 112, 7);
    if (object == nullptr) abort();
    unsigned char *data = object->data;
    const uint32_t speed = 100;
    const int32_t offset = -7;
    memcpy(data, &speed, 4);
    memcpy(data + 4, &offset, 4);
    strcpy(reinterpret_cast<char *>(data + 8), "hello");
    memcpy(data + 40, "\x0a\xff\x00\x7f", 4);
    strcpy(reinterpret_cast<char *>(data + 48), "1.3.6.1.4.1.9047");
    strcpy(reinterpret_cast<char *>(data + 80), "enterprises.9047.1");
    strcpy(reinterpret_cast<char *>(data + 100), "3.1");
    init_info(1, &object->items[0], "speed", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, data, nullptr);
    init_info(2, &object->items[1], "offset", 4, REG_TYPE_SIGNED, REG_ACCESS_WR, REG_STATE_ENABLED, data + 4, nullptr);
    init_info(3, &object->items[2], "label", 32, REG_TYPE_STRING, REG_ACCESS_RDWR, REG_STATE_ENABLED, data + 8,
              nullptr);
    init_info(4, &object->items[3], "bytes", 4, REG_TYPE_RAW, REG_ACCESS_RDWR, REG_STATE_ENABLED, data + 40, nullptr);
    init_info(5, &object->items[4], "where", 32, REG_TYPE_OID, REG_ACCESS_RDWR, REG_STATE_ENABLED, data + 48, nullptr);
    init_info(6, &object->items[5], "short", 20, REG_TYPE_OID, REG_ACCESS_RD, REG_STATE_ENABLED, data + 80, nullptr);
    init_info(7, &object->items[6], "nooid", 12, REG_TYPE_OID, REG_ACCESS_RDWR, REG_STATE_DISABLED, data + 100,
              nullptr);
    object->mailbox = mailbox;
    strncpy(object->name, name.c_str(), sizeof object->name - 1);
    // The length is passed because the record holds zero bytes, and the copy must be made before
    // the free.
    std::string bytes(reinterpret_cast<const char *>(object), object->total_size);
    free(object);
    return bytes;
}

const std::string &registry_dir(int64_t mailbox) {
    // Runs once, so only the first call's mailbox takes effect; later calls get the same directory
    // whatever they pass.
    static const std::string dir = [mailbox] {
        std::string path = scratch_dir() + "/registry";
        bool ok = mkdir(path.c_str(), 0700) == 0;
        for (const char *agent : {"agentA", "agentB", "agentF"})
            ok = mkdir((path + "/" + agent).c_str(), 0700) == 0 && ok;
        ok = write(path + "/agentA/objB", registry_record("agentA/objB", mailbox)) && ok;
        ok = write(path + "/agentA/objC.3", registry_record("agentA/objC.3", mailbox)) && ok;
        ok = write(path + "/agentB/x", registry_record("agentB/x", 1)) && ok;
        if (!ok) abort();
        return path;
    }();
    return dir;
}

bool write_file(const std::string &path, const std::string &bytes) { return write(path, bytes); }

}  // namespace fuzzfiles
