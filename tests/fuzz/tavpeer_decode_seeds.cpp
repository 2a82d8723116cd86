// Writes a starting corpus for tavpeer's decoders: a trap and a compound trap
// as agents send them, and a registry record with items of every type.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "registry_record.h"
#include "tavcommon.h"

namespace {

// Copies the object's memory as it stands, padding and host byte order included, so Record must
// hold no pointers. An array keeps its type here: varbinds adds 8 bytes, varbinds[1] only 4.
template <class Record>
void append(std::string &out, const Record &record) {
    out.append(reinterpret_cast<const char *>(&record), sizeof record);
}

ObjectBlock block(const char *name, uint32_t trap_id, uint32_t count) {
    ObjectBlock b{};
    strcpy(b.name, name);
    b.trap_id = trap_id;
    b.index[0] = 3;
    // Stored as 0xFFFFFFFF, the -1 that ends agentA/objB.3.-1.
    b.index[1] = static_cast<uint32_t>(-1);
    b.index_count = 2;
    // Takes in the 4-byte varbinds, so the caller must append exactly count of them right after
    // the block: 2 give sizeof b + 8.
    b.length = sizeof b + 4 * count;
    b.count = count;
    return b;
}

MailHeader header(uint64_t cmd) {
    MailHeader h{};
    h.mtype = 1;
    h.src_mbox = 4242;
    h.seq_id = 5;
    h.cmd = cmd;
    return h;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const uint32_t varbinds[] = {0, 2};
    const char text[] = "Trap-ID=12\n\nfan failed";

    std::string trap;
    TrapMessage simple{header(MAIL_TRAP), block("agentA/objB.3.-1", 12, 2)};
    append(trap, simple);
    append(trap, varbinds);
    // sizeof includes the closing zero byte, so the text goes out terminated.
    trap.append(text, sizeof text);
    bool ok = fuzzfiles::write(dir + "/trap", trap);

    std::string compound;
    // Two blocks follow, with 2 + 1 = 3 varbinds between them.
    CompoundTrapMessage head{header(MAIL_COMPOUND_TRAP), 2, 3, 0, 0};
    append(compound, head);
    append(compound, block("agentA/objB.3.-1", 12, 2));
    append(compound, varbinds);
    append(compound, block(TRAP_NO_OBJECT, 12, 1));
    append(compound, varbinds[1]);
    compound.append(text, sizeof text);
    // The write comes before && so that an earlier failure does not skip it.
    ok = fuzzfiles::write(dir + "/compound-trap", compound) && ok;

    // The name the file has where it lies.
    const std::string record = tavtest::every_item_type("objB.3.-1").id(9).index({3, -1}).name("agentA/objB").bytes();
    ok = fuzzfiles::write(dir + "/record", record) && ok;
    return ok ? 0 : 1;
}
