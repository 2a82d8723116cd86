// Registry records for tests, fuzz seeds and benchmarks: the bytes of an
// object's registry file (header, item records, data area) exactly as the
// library lays them out, built from a short description; and the same object
// made by the library's own create_obj and init_info. A test holds the
// description's bytes against what log_data writes. Header-only, so that the
// benchmarks and fuzz seeds can use it without the rest of test support.
//
//   std::string bytes = tavtest::RegistryRecord("agentA/objB.3")
//                           .mailbox(4242)
//                           .index({3})
//                           .item({.name = "speed", .value = tavtest::u32_value(100), .access = REG_ACCESS_RD})
//                           .item({.name = "label", .type = REG_TYPE_STRING, .size = 16, .value = "fan"})
//                           .bytes();
//
// Each item's value has its room in the data area after the rooms of the items
// before it, as an agent that lays its data out in item order has it; items are
// numbered from 1. Fields the description leaves alone are zero, as in the
// library's calloc'd record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavcommon.h"

namespace tavtest {

struct RecordItem {
    std::string name;
    int type = REG_TYPE_UNSIGNED;
    int size = 4;            // the room of its value
    std::string value = {};  // the first bytes of that room; the rest is zero
    int access = REG_ACCESS_RDWR;
    int state = REG_STATE_ENABLED;
    ItemHandler handler = nullptr;
    // Fields of records that the library never writes, for the readers' tests:
    // a length other than the size, a data offset other than the room's.
    std::optional<uint16_t> length = {};
    std::optional<int64_t> data_offset = {};
};

// A number as an UNSIGNED or SIGNED item holds it.
inline std::string u32_value(uint32_t number) { return std::string(reinterpret_cast<const char *>(&number), 4); }
inline std::string i32_value(int32_t number) { return std::string(reinterpret_cast<const char *>(&number), 4); }

class RegistryRecord {
public:
    // path as create_obj takes it; the name is its last two components, as
    // create_obj takes them (the builder's test holds the two together).
    explicit RegistryRecord(std::string path) : path_(std::move(path)) {
        std::size_t last = path_.rfind('/');
        std::size_t before = last == std::string::npos || last == 0 ? std::string::npos : path_.rfind('/', last - 1);
        name_ = before == std::string::npos ? path_ : path_.substr(before + 1);
    }

    RegistryRecord &name(std::string name) {
        name_ = std::move(name);
        return *this;
    }
    RegistryRecord &mailbox(int64_t mailbox) {
        mailbox_ = mailbox;
        return *this;
    }
    RegistryRecord &id(uint32_t id) {
        id_ = id;
        return *this;
    }
    // The instance index, as create_obj reads it from the end of the name of
    // an indexed object.
    RegistryRecord &index(std::vector<int32_t> index) {
        index_ = std::move(index);
        return *this;
    }
    RegistryRecord &item(RecordItem item) {
        items_.push_back(std::move(item));
        return *this;
    }
    // The handler of the item of that name.
    RegistryRecord &handler(const std::string &item_name, ItemHandler function) {
        for (RecordItem &item : items_)
            if (item.name == item_name) item.handler = function;
        return *this;
    }
    // A data area of at least size bytes: room beyond the items' values.
    RegistryRecord &data_size(uint32_t size) {
        data_size_ = size;
        return *this;
    }
    // The data area's bytes in place of the items' values.
    RegistryRecord &data(std::string bytes) {
        data_ = std::move(bytes);
        return *this;
    }
    // The addresses in the record (its items and data fields) of a process
    // whose object lies at address; none by default.
    RegistryRecord &written_at(const void *address) {
        address_ = reinterpret_cast<uintptr_t>(address);
        return *this;
    }

    const std::string &path() const { return path_; }
    const std::vector<RecordItem> &items() const { return items_; }
    // Where the room of item i starts in the data area.
    uint32_t room_of(std::size_t i) const {
        uint32_t at = 0;
        for (std::size_t before = 0; before < i; ++before) at += static_cast<uint32_t>(items_[before].size);
        return at;
    }
    uint32_t data_area_size() const {
        return std::max({room_of(items_.size()), data_size_, static_cast<uint32_t>(data_.size())});
    }

    // The record's bytes, as log_data writes them.
    std::string bytes() const {
        const uint32_t count = static_cast<uint32_t>(items_.size());
        const std::size_t data_at = REG_HEADER_LEN + std::size_t{REG_ITEM_LEN} * count;
        std::string bytes(data_at + data_area_size(), '\0');
        RegistryObject header{};
        header.mailbox = mailbox_.value_or(0);
        copy_text(header.path, sizeof header.path, path_);
        copy_text(header.name, sizeof header.name, name_);
        header.id = id_;
        std::copy_n(index_.begin(), std::min<std::size_t>(index_.size(), REG_MAX_INDEX), header.index);
        header.index_count = static_cast<uint32_t>(index_.size());
        header.total_size = static_cast<uint32_t>(bytes.size());
        header.item_count = count;
        header.data_size = data_area_size();
        if (address_ != 0) {
            header.items = reinterpret_cast<RegistryItem *>(address_ + REG_HEADER_LEN);
            header.data = reinterpret_cast<unsigned char *>(address_ + data_at);
        }
        std::memcpy(bytes.data(), &header, sizeof header);
        for (uint32_t i = 0; i < count; ++i) {
            const RecordItem &described = items_[i];
            const std::size_t item_at = REG_HEADER_LEN + std::size_t{REG_ITEM_LEN} * i;
            RegistryItem item{};
            copy_text(item.name, sizeof item.name, described.name);
            item.size = static_cast<uint16_t>(described.size);
            item.length = described.length.value_or(static_cast<uint16_t>(described.size));
            item.type = static_cast<uint8_t>(described.type);
            item.access = static_cast<uint8_t>(described.access);
            item.state = static_cast<uint8_t>(described.state);
            item.handler = described.handler;
            item.data_offset = described.data_offset.value_or(static_cast<int64_t>(data_at + room_of(i)) -
                                                              static_cast<int64_t>(item_at));
            item.item_id = static_cast<uint16_t>(i + 1);
            std::memcpy(bytes.data() + item_at, &item, sizeof item);
        }
        fill_data(reinterpret_cast<unsigned char *>(bytes.data() + data_at));
        return bytes;
    }

    // The object made by the library, as an agent makes it: create_obj (into
    // list when not null), init_info for each item (numbered from 1), the
    // values put into their rooms; its mailbox the described one, else the
    // library's (the running agent's). Free it, or delete_obj it from list.
    RegistryObject *create(QNode **list) const {
        const uint32_t count = static_cast<uint32_t>(items_.size());
        RegistryObject *object = create_obj(list, id_, path_.c_str(), index_.empty() ? 0 : 1, data_area_size(), count);
        if (object == nullptr) return nullptr;
        if (mailbox_) object->mailbox = *mailbox_;
        if (name_ != std::string(object->name, strnlen(object->name, sizeof object->name))) {
            std::memset(object->name, 0, sizeof object->name);
            copy_text(object->name, sizeof object->name, name_);
        }
        for (uint32_t i = 0; i < count; ++i) {
            const RecordItem &described = items_[i];
            RegistryItem *item = &object->items[i];
            init_info(static_cast<int>(i + 1), item, described.name.c_str(), described.size, described.type,
                      described.access, described.state, object->data + room_of(i), described.handler);
            if (described.length) item->length = *described.length;
            if (described.data_offset) item->data_offset = *described.data_offset;
        }
        fill_data(object->data);
        return object;
    }

private:
    // At most width - 1 bytes of text: the field ends in a zero byte.
    static void copy_text(char *field, std::size_t width, const std::string &text) {
        std::memcpy(field, text.data(), std::min(text.size(), width - 1));
    }
    void fill_data(unsigned char *data) const {
        if (!data_.empty()) {
            std::memcpy(data, data_.data(), data_.size());
            return;
        }
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const RecordItem &item = items_[i];
            std::memcpy(data + room_of(i), item.value.data(),
                        std::min(item.value.size(), static_cast<std::size_t>(item.size)));
        }
    }

    std::string path_, name_;
    std::optional<int64_t> mailbox_;
    uint32_t id_ = 0;
    std::vector<int32_t> index_;
    std::vector<RecordItem> items_;
    uint32_t data_size_ = 0;
    std::string data_;
    uintptr_t address_ = 0;
};

// An object with an item of every type: an UNSIGNED and a SIGNED number (the
// latter write-only), a STRING, RAW bytes, an OID in numbers, a read-only OID
// in "enterprises" text and a disabled one whose text is no OID.
inline RegistryRecord every_item_type(const std::string &path) {
    return RegistryRecord(path)
        .item({.name = "speed", .value = u32_value(100)})
        .item({.name = "offset", .type = REG_TYPE_SIGNED, .value = i32_value(-7), .access = REG_ACCESS_WR})
        .item({.name = "label", .type = REG_TYPE_STRING, .size = 32, .value = "hello"})
        .item({.name = "bytes", .type = REG_TYPE_RAW, .value = std::string("\x0a\xff\x00\x7f", 4)})
        .item({.name = "where", .type = REG_TYPE_OID, .size = 32, .value = "1.3.6.1.4.1.9047"})
        .item(
            {.name = "short", .type = REG_TYPE_OID, .size = 20, .value = "enterprises.9047.1", .access = REG_ACCESS_RD})
        .item({.name = "nooid", .type = REG_TYPE_OID, .size = 12, .value = "3.1", .state = REG_STATE_DISABLED});
}

}  // namespace tavtest
