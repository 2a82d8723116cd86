// SET requests as the peer sends them: the value encoded after the item's
// type in the registry file, placed in an ObjectBlock-shaped MAIL_SET body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/mail_protocol.h"
#include "registry_view.h"
#include "set_value.h"

namespace tavpeer {

struct EncodedValue {
    bool ok = false;
    std::vector<unsigned char> bytes;  // also when it does not fit the item
    std::string error;
};

// The VALUE of `tavpeer set`, as set_value.h encodes it for the item's type:
// UNSIGNED and SIGNED from a 32-bit number (decimal, or hexadecimal after
// 0x); STRING and OID from the text; RAW from hexadecimal byte pairs,
// optionally separated by ':' or ' '.
EncodedValue encode_value(const RegistryItem &item, const std::string &text);

struct SetMessage {
    bool ok = false;
    std::vector<unsigned char> bytes;  // mtype and length bytes
    std::string error;
};

// A MAIL_SET for item number item_number of the object named object_name,
// with operation SET (2).
SetMessage make_set_request(int64_t agent_pid, int64_t queue, int64_t own_mailbox, uint32_t seq,
                            std::string_view object_name, uint32_t item_number, std::span<const unsigned char> value);

}  // namespace tavpeer
