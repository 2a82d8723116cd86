// Writes a starting corpus for the agent mail target: what follows mtype in
// each command the peer sends an agent, and a SET for every item.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "set_objects.h"

namespace {

// The 44 bytes of a command after mtype, with value at byte 40 of the message.
std::string command(uint64_t cmd, int32_t value = 0) {
    MailHeader header{};
    header.dest_mbox = 3;
    header.src_mbox = 1;
    header.seq_id = 9;
    header.cmd = cmd;
    std::string body(MAIL_REPLY_LEN, '\0');
    memcpy(body.data(), reinterpret_cast<const char *>(&header) + sizeof(int64_t), sizeof header - sizeof(int64_t));
    memcpy(body.data() + sizeof header - sizeof(int64_t), &value, sizeof value);
    return body;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    bool ok = fuzzfiles::write(dir + "/ping", command(MAIL_PING));
    ok = fuzzfiles::write(dir + "/debug", command(MAIL_DEBUG)) && ok;
    ok = fuzzfiles::write(dir + "/ack", command(MAIL_ACK)) && ok;
    ok = fuzzfiles::write(dir + "/drop", command(MAIL_DROP)) && ok;
    ok = fuzzfiles::write(dir + "/sets-off", command(MAIL_SET_STATE, 0)) && ok;
    ok = fuzzfiles::write(dir + "/traps-on", command(MAIL_TRAP_STATE, 1)) && ok;

    fuzzset::make_objects();  // in memory only: no file is written here
    int n = 0;
    for (QNode *node = obj_Q; node != nullptr;) {
        auto *object = static_cast<RegistryObject *>(node->data);
        for (uint32_t i = 0; i < object->item_count; ++i) {
            const RegistryItem &item = object->items[i];
            SetRequest request{};
            request.header.src_mbox = 1;
            request.header.seq_id = static_cast<uint32_t>(n);
            request.header.cmd = MAIL_SET;
            memcpy(request.name, object->name, strnlen(object->name, REG_NAME_LEN));
            request.opcode = REG_OP_SET;
            request.item_index = i;
            request.value_length = item.size;
            std::string body(reinterpret_cast<const char *>(&request) + sizeof(int64_t),
                             sizeof request - sizeof(int64_t));
            body.append(item.size, '5');
            ok = fuzzfiles::write(dir + "/set-" + std::to_string(n++), body) && ok;
        }
        node = node->next;
        if (node == obj_Q) break;
    }
    return ok ? 0 : 1;
}
