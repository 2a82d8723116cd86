// SET requests as the peer sends them: the value encoded after the item's
// type in the registry file, placed in an ObjectBlock-shaped MAIL_SET body.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "registry_view.h"

namespace tavpeer {

struct EncodedValue {
    bool ok = false;
    std::vector<unsigned char> bytes;
    std::string error;
};

// UNSIGNED and SIGNED: a 32-bit number (decimal, or hexadecimal after 0x);
// STRING and OID: the text and its terminating zero; RAW: hexadecimal byte
// pairs, optionally separated by ':' or ' '. The value must fit the item.
EncodedValue encode_value(const RegistryItem &item, const std::string &text);

struct SetMessage {
    bool ok = false;
    std::vector<unsigned char> bytes;   // mtype and length bytes
    std::string error;
};

// A MAIL_SET for the item of the object, with operation SET (2).
SetMessage make_set_request(int64_t agent_pid, int64_t queue, int64_t own_mailbox, uint32_t seq,
                            const ObjectView &object, const ItemView &item,
                            std::span<const unsigned char> value);

}  // namespace tavpeer
