// Writes a starting corpus for the SET request target: one well-formed SET
// for every item of its objects, with a value of the item's size.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "set_objects.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    fuzzset::make_objects();  // in memory only: no file is written here
    bool ok = true;
    int n = 0;
    for (QNode *node = obj_Q; node != nullptr;) {
        auto *object = static_cast<RegistryObject *>(node->data);
        for (uint32_t i = 0; i < object->item_count; ++i) {
            const RegistryItem &item = object->items[i];
            std::string mail(sizeof(SetRequest) + item.size, '\0');
            SetRequest request{};
            request.header.mtype = 4242;
            request.header.src_mbox = 7;
            request.header.seq_id = static_cast<uint32_t>(n);
            request.header.cmd = MAIL_SET;
            memcpy(request.name, object->name, strnlen(object->name, REG_NAME_LEN));
            request.opcode = i % 2 == 0 ? REG_OP_SET : REG_OP_GET;
            request.item_index = i;
            request.value_length = item.size;
            memcpy(mail.data(), &request, sizeof request);
            memset(mail.data() + sizeof request, '7', item.size - 1);
            ok = fuzzfiles::write(dir + "/set-" + std::to_string(n++), mail) && ok;
        }
        node = node->next;
        if (node == obj_Q) break;
    }
    return ok ? 0 : 1;
}
