// Feeds arbitrary command-line arguments to what `tavpeer set` makes of them:
// the ITEM argument (a name or a number) looked up in a fixture object, the
// VALUE text encoded for that item's type (numbers, hexadecimal bytes, text)
// and the MAIL_SET built around it. Checks what an encoded value must be:
// within the item's size, a text ending in its only zero byte.
//
// Input: the ITEM argument up to the first newline, then the VALUE text; an
// item the argument does not name is chosen by the first byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "registry_fixture.h"
#include "registry_view.h"
#include "set_message.h"

namespace {

const tavpeer::ObjectView &fixture() {
    static const tavpeer::ObjectView object = [] {
        std::string bytes = fuzzfiles::registry_record("agentA/objB", 4242);
        tavpeer::ObjectResult result = tavpeer::parse_object({bytes.begin(), bytes.end()});
        if (!result.object) abort();
        return *result.object;
    }();
    return object;
}

void check(const tavpeer::ItemView &item, const tavpeer::EncodedValue &encoded) {
    if (!encoded.ok) {
        if (encoded.error.empty()) abort();
        return;
    }
    const std::vector<unsigned char> &bytes = encoded.bytes;
    if (bytes.size() > item.record.size) abort();
    switch (item.record.type) {
        case REG_TYPE_UNSIGNED:
        case REG_TYPE_SIGNED:
            if (bytes.size() != 4) abort();
            break;
        case REG_TYPE_STRING:
        case REG_TYPE_OID:
            if (bytes.empty() || memchr(bytes.data(), 0, bytes.size()) != &bytes.back()) abort();
            break;
        default:
            break;
    }
    tavpeer::SetMessage message = tavpeer::make_set_request(4242, 7, 4343, 1, fixture().name, item.number, bytes);
    if (message.ok && message.bytes.size() < sizeof(SetRequest) + bytes.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view input(reinterpret_cast<const char *>(data), size);
    size_t newline = input.find('\n');
    std::string item_arg(input.substr(0, newline));
    std::string value(newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1));

    const tavpeer::ObjectView &object = fixture();
    const tavpeer::ItemView *item = object.item(item_arg);
    if (item == nullptr) item = &object.items[size > 0 ? data[0] % object.items.size() : 0];
    check(*item, tavpeer::encode_value(item->record, value));
    return 0;
}
