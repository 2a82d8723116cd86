#include "agent/set_request.h"

#include <cstring>

#include "agent/agent_state.h"
#include "registry/registry_files.h"
#include "registry/registry_object.h"
#include "tavcommon.h"

namespace tav {

namespace {
constexpr long kValueOffset = sizeof(SetRequest);  // the value follows the request fields
}

uint64_t apply_set_request(unsigned char *message, long length) {
    if (set_state != kStateEnabled) return MAIL_NAK;
    // length counts the bytes after mtype; the request's fields end at byte 296.
    long received = static_cast<long>(sizeof(int64_t)) + length;
    if (received < kValueOffset) return MAIL_NAK;
    SetRequest request;
    memcpy(&request, message, sizeof request);

    char name[REG_NAME_LEN + 1];
    memcpy(name, request.name, REG_NAME_LEN);
    name[REG_NAME_LEN] = '\0';
    RegistryObject *object = find_object(&obj_Q, 0, name);
    if (object == nullptr) return MAIL_NAK;
    if (request.item_index >= object->item_count) return MAIL_NAK;
    RegistryItem *item = &object->items[request.item_index];
    if (item->state == REG_STATE_DISABLED || item->access == REG_ACCESS_RD) return MAIL_NAK;

    // Never read past the message.
    uint32_t value_length = request.value_length;
    if (value_length > static_cast<unsigned long>(received - kValueOffset)) return MAIL_NAK;
    unsigned char *value = message + kValueOffset;

    if (item->handler == nullptr) {
        // Never write past the item's data. A handler gets the value as it
        // came and decides itself (it may take a text for a four-byte item).
        if (value_length > item->size) return MAIL_NAK;
        if (request.opcode == REG_OP_SET) {
            unsigned char *data = reinterpret_cast<unsigned char *>(item) + item->data_offset;
            memcpy(data, value, value_length & 0xFFFFu);
        }
        write_record(*object);
        return MAIL_ACK;
    }
    int result = item->handler(static_cast<int>(request.opcode), object, item, value, value_length);
    if (result == -1) return MAIL_NAK;
    if (result == 0) write_record(*object);
    return MAIL_ACK;
}

}  // namespace tav
