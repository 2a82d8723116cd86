// Feeds arbitrary bytes to tavpeer's decoders: as trap mail to the trap
// decoder and the AgentX side's notification built on it, and as a registry file to the record view, its value printer,
// the AgentX side's reader and its directory scan.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fuzz_files.h"
#include "registry_reader.h"
#include "registry_view.h"
#include "trap_decode.h"
#include "trap_notification.h"

namespace {

void view_record(const std::vector<unsigned char> &bytes) {
    tavpeer::ObjectResult result = tavpeer::parse_object(bytes);
    if (!result.object) return;
    const tavpeer::ObjectView &view = *result.object;
    for (const tavpeer::ItemView &item : view.items) {
        tavpeer::format_value(view, item);
        tavpeer::type_name(item.record.type);
        tavpeer::access_name(item.record.access);
        tavpeer::state_name(item.record.state);
        view.item(item.name);
    }
    view.item("0");
    view.item("4294967295");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);

    tavpeer::TrapResult trap = tavpeer::decode_trap(bytes);
    if (trap.ok) {
        tavpeer::format_trap(trap.trap);
        tavpeer::agentx::notification_of(trap.trap);
    }

    view_record(bytes);
    static const std::string dir = fuzzfiles::scratch_dir();
    static const std::string file = [] {
        mkdir((dir + "/agentA").c_str(), 0700);
        return dir + "/agentA/objB";
    }();
    if (!fuzzfiles::write(file, data, size)) abort();
    tavpeer::load_object_file(file);
    tavpeer::agentx::RegistryReader::load_file(file);
    // One reader for the whole run, as the subagent has: its listing reads the
    // file again because the write above changed it (and making a directory
    // watch anew for every input would cost milliseconds each).
    static tavpeer::agentx::RegistryReader reader(dir);
    for (const tavpeer::agentx::RegEntry &entry : reader.list()) reader.load(entry.name);
    return 0;
}
