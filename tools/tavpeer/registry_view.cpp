/*
 * Turns the bytes of a registry record into an ObjectView and its values into text.
 * load_object_file reads a file and hands the record to parse_object, which checks it before it
 * decodes the header, the index and the items; a fault becomes an error text instead of an object.
 * Each item keeps its value as an offset into the view's own bytes, and format_value reads it from
 * there, so an item must be formatted with the object it came from. An item whose value lies
 * outside the data area does not spoil the rest of the object.
 */
#include "registry_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "item_codes.h"
#include "registry/record_reader.h"
#include "text_escape.h"

namespace tavpeer {
namespace {

// The switch in format_value uses the kType names on codes stored in records, so these must equal
// the REG_ values; if either set changes alone, the build stops here.
static_assert(kTypeUnsigned == REG_TYPE_UNSIGNED && kTypeSigned == REG_TYPE_SIGNED && kTypeString == REG_TYPE_STRING &&
              kTypeRaw == REG_TYPE_RAW && kTypeOid == REG_TYPE_OID);
static_assert(kAccessReadWrite == REG_ACCESS_RDWR && kAccessWriteOnly == REG_ACCESS_WR &&
              kAccessReadOnly == REG_ACCESS_RD);
static_assert(kItemDisabled == REG_STATE_DISABLED && kItemEnabled == REG_STATE_ENABLED);

namespace reader = tav::registry;

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    // N comes from the array's type, so a field filled to its last byte without a zero is read to
    // its end and no further.
    return std::string(field, strnlen(field, N));
}

std::string code_name(const char *const *table, std::size_t entries, unsigned code) {
    // A table may have gaps: a null entry is shown as its number, like a code past the end.
    if (code < entries && table[code] != nullptr) return table[code];
    return std::to_string(code);
}

// Why the bytes (of which there were size) are no record.
std::string fault_text(reader::Fault fault, const RegistryObject &h, std::size_t size, int error) {
    // Computed in 64 bits because item_count comes straight from the file, in a record that has
    // just failed its check, and the product could wrap in 32.
    uint64_t items_end = REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * h.item_count;
    switch (fault) {
        case reader::Fault::none:
            return {};
        case reader::Fault::short_header:
            return "file has " + std::to_string(size) + " bytes, fewer than a record header (" +
                   std::to_string(REG_HEADER_LEN) + ")";
        case reader::Fault::sizes_disagree:
            // Two cases share this fault: the items alone overrun the total size, or they fit but
            // items and data together do not add up to it.
            if (items_end > h.total_size)
                return "total size " + std::to_string(h.total_size) + " too small for " + std::to_string(h.item_count) +
                       " items";
            return "total size " + std::to_string(h.total_size) + " differs from " + std::to_string(items_end) +
                   " + data size " + std::to_string(h.data_size);
        case reader::Fault::index_too_long:
            return "index count " + std::to_string(h.index_count) + " above " + std::to_string(REG_MAX_INDEX);
        case reader::Fault::bad_name:
            return h.name[0] == '\0' ? "empty name" : "name not terminated";
        case reader::Fault::bad_path:
            return "path not terminated";
        case reader::Fault::too_large:
            return "record of " + std::to_string(h.total_size) + " bytes, larger than " +
                   std::to_string(reader::kToolRecordLimit);
        case reader::Fault::short_record:
            return "record of " + std::to_string(h.total_size) + " bytes but the file has " + std::to_string(size);
        case reader::Fault::changed:
            return "record changed while it was read";
        case reader::Fault::not_regular:
            return "not a regular file";
        case reader::Fault::cannot_open:
            return std::string("cannot open: ") + std::strerror(error);
    }
    return "unreadable";
}

std::string hex(const unsigned char *data, std::size_t length) {
    std::string out;
    char byte[4];
    // Long values are cut for display: 300 bytes give 256 pairs of digits and then " ...". The
    // four chars of byte hold a space, two digits and the closing zero.
    std::size_t shown = std::min<std::size_t>(length, 256);
    for (std::size_t i = 0; i < shown; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", data[i]);
        out += byte;
    }
    if (shown < length) out += " ...";
    return out;
}

}  // namespace

// The entry counts here and in the next two functions are what bounds the lookup, so they must not
// exceed the lengths of the tables.
std::string type_name(unsigned code) { return code_name(type_msgs, 5, code); }
std::string access_name(unsigned code) { return code_name(access_msgs, 3, code); }
std::string state_name(unsigned code) { return code_name(state_msgs, 2, code); }

const ItemView *ObjectView::item(const std::string &name_or_number) const {
    // Names go before numbers: an item named "3" is found by "3" even when another item has that
    // number. Of items with equal names the first is returned.
    for (const ItemView &it : items)
        if (it.name == name_or_number) return &it;
    // Only digits, and at most nine of them, get through, so stoul below can neither throw nor
    // overflow; leading zeros are accepted, and "007" means item 7.
    if (name_or_number.empty() || name_or_number.find_first_not_of("0123456789") != std::string::npos ||
        name_or_number.size() > 9)
        return nullptr;
    unsigned long number = std::stoul(name_or_number);
    return number < items.size() ? &items[number] : nullptr;
}

ObjectResult parse_object(std::vector<unsigned char> bytes) {
    ObjectResult result;
    ObjectView view;
    // Decoded before the check because fault_text quotes the header's sizes and counts when the
    // record is refused.
    view.header = reader::header_of(bytes);
    if (reader::Fault fault = reader::check_record(bytes); fault != reader::Fault::none) {
        result.error = fault_text(fault, view.header, bytes.size(), 0);
        return result;
    }
    // Refers into view, so it must not be used once view has been moved into the result.
    const RegistryObject &h = view.header;
    bytes.resize(h.total_size);
    view.path = field_text(h.path);
    view.name = field_text(h.name);
    view.index.assign(h.index, h.index + h.index_count);

    for (uint32_t i = 0; i < h.item_count; ++i) {
        ItemView item;
        item.number = i;
        std::memcpy(&item.record, bytes.data() + REG_HEADER_LEN + std::size_t{REG_ITEM_LEN} * i, sizeof item.record);
        item.name = field_text(item.record.name);
        // A bad value is noted on its item and the loop goes on. format_value then shows "?" for
        // it, since value_offset stays empty.
        if (auto value = reader::item_value(h, i, item.record))
            item.value_offset = value->offset;
        else
            item.problem = "value at offset " + std::to_string(item.record.data_offset) + " outside the data area";
        view.items.push_back(std::move(item));
    }
    // Moved only after the last item has been copied out. The items hold offsets, not pointers, so
    // they stay valid wherever the bytes go.
    view.bytes = std::move(bytes);
    result.object = std::move(view);
    return result;
}

ObjectResult load_object_file(const std::string &file, bool follow_links) {
    reader::RecordFile read =
        reader::read_record_file(file.c_str(), {.follow_links = follow_links, .limit = reader::kToolRecordLimit});
    if (!read.record) {
        ObjectResult result;
        result.error = fault_text(read.fault, read.header, read.file_size, read.error);
        return result;
    }
    const unsigned char *record = read.record.get();
    // Copies just the record, total_size bytes, and parse_object checks that copy again before
    // decoding it.
    return parse_object(std::vector<unsigned char>(record, record + read.header.total_size));
}

std::string format_value(const ObjectView &object, const ItemView &item) {
    if (!item.value_offset) return "?";
    std::size_t size = item.record.size;
    // Spans the item's whole size, not its length; only the raw case below looks at length.
    std::span<const unsigned char> reserved(object.bytes.data() + *item.value_offset, size);
    switch (item.record.type) {
        case kTypeUnsigned:
        case kTypeSigned: {
            auto number = reader::value_number(reserved);
            if (!number) return "? (size " + std::to_string(size) + " too small for a number)";
            if (item.record.type == kTypeUnsigned) return std::to_string(*number);
            // The same bits read as signed: 4294967295 is shown as -1.
            return std::to_string(static_cast<int32_t>(*number));
        }
        case kTypeString:
        case kTypeOid: {
            std::string_view text = reader::value_text(reserved);
            std::string out = "\"";
            out += escape(text);
            out += '"';
            // A text as long as its size left no place for a closing zero: "abcd" in an item of
            // size 4 gets the note, "abc" does not.
            if (text.size() == size) out += " (not terminated)";
            return out;
        }
        case kTypeRaw: {
            auto raw = reader::value_raw(reserved, item.record.length);
            std::string note;
            // The length stored in the item may exceed its size. A length of 20 in a size of 16
            // adds " (length 20 above size 16)" after the bytes.
            if (item.record.length > size) {
                note = " (length ";
                note += std::to_string(item.record.length);
                note += " above size ";
                note += std::to_string(size);
                note += ')';
            }
            std::string out = "[";
            out += hex(raw.data(), raw.size());
            out += ']';
            return out + note;
        }
        // Without a known type there is no telling how to read the value, so the full size goes to
        // hex, which still stops at 256 bytes.
        default: {
            std::string out = "[";
            out += hex(reserved.data(), size);
            return out + "] (unknown type)";
        }
    }
}

}  // namespace tavpeer
