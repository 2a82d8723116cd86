#include "set_value.h"

#include <cstring>

namespace tavpeer {
namespace {

SetValue fitted(uint16_t item_size, std::vector<unsigned char> bytes) {
    SetValue value;
    value.bytes = std::move(bytes);
    if (value.bytes.size() > item_size) {
        value.fault = ValueFault::too_long;
        value.error = "value of " + std::to_string(value.bytes.size()) + " bytes does not fit the item's " +
                      std::to_string(item_size);
    }
    return value;
}

}  // namespace

SetValue number_value(uint16_t item_size, uint32_t bits) {
    std::vector<unsigned char> bytes(sizeof bits);
    std::memcpy(bytes.data(), &bits, sizeof bits);
    return fitted(item_size, std::move(bytes));
}

SetValue text_value(uint16_t item_size, std::string_view text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    if (text.find('\0') != std::string_view::npos) {
        SetValue value;
        value.bytes = std::move(bytes);
        value.fault = ValueFault::zero_in_text;
        value.error = "text holds a zero byte";
        return value;
    }
    return fitted(item_size, std::move(bytes));
}

SetValue raw_value(uint16_t item_size, std::span<const unsigned char> bytes) {
    return fitted(item_size, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

}  // namespace tavpeer
