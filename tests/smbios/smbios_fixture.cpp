/*
 * Turns structures and entry points described in code into the byte layout firmware uses, then
 * places them where the loader looks. Structure collects fields and strings, assemble joins
 * structures into one table, and the entry point builders describe that table. MemoryImage writes
 * pieces to their physical addresses in a file, while the other writers fill sysfs files. After
 * load_by_scan has served and loaded a table, walk_all can collect its records.
 */
#include "smbios_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "tavcommon.h"
#include "test_support.h"

namespace smbtest {

// The guards let a test build a structure shorter than its own header: with length 3, type and
// length are set and the handle is left out, as u16 would throw.
Structure::Structure(uint8_t type, uint16_t handle, uint8_t length) : formatted_(length, '\0') {
    if (length >= 1) formatted_[0] = static_cast<char>(type);
    if (length >= 2) formatted_[1] = static_cast<char>(length);
    if (length >= 4) u16(2, handle);
}

// Overwrites in place and never grows the area, since its size must go on matching the length
// byte.
Structure &Structure::raw(size_t offset, const std::string &bytes) {
    if (offset + bytes.size() > formatted_.size()) throw std::logic_error("field past the formatted area");
    formatted_.replace(offset, bytes.size(), bytes);
    return *this;
}

Structure &Structure::u8(size_t offset, uint8_t value) { return raw(offset, std::string(1, static_cast<char>(value))); }

Structure &Structure::u16(size_t offset, uint16_t value) {
    return raw(offset, {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)});
}

Structure &Structure::u32(size_t offset, uint32_t value) {
    u16(offset, static_cast<uint16_t>(value));
    return u16(offset + 2, static_cast<uint16_t>(value >> 16));
}

Structure &Structure::str(size_t offset, const std::string &text) {
    if (text.empty()) return u8(offset, 0);  // firmware writes no empty strings
    strings_.push_back(text);
    // Strings are numbered from 1, so the count after adding is the new string's number.
    return u8(offset, static_cast<uint8_t>(strings_.size()));
}

Structure &Structure::extra(const std::string &text) {
    strings_.push_back(text);
    return *this;
}

Structure &Structure::string_area(const std::string &bytes) {
    raw_area_ = bytes;
    return *this;
}

// Each string ends in a zero byte and one more ends the list: A and BC give A 0 B C 0 0. Without
// strings, two zero bytes are still needed. A raw area is used as it stands, with nothing added.
std::string Structure::bytes() const {
    std::string out = formatted_;
    if (raw_area_) return out + *raw_area_;
    for (const auto &s : strings_) out += s + std::string(1, '\0');
    if (strings_.empty()) out += '\0';
    return out + std::string(1, '\0');
}

std::string assemble(const std::vector<Structure> &structures) {
    std::string table;
    for (const auto &s : structures) table += s.bytes();
    return table;
}

namespace {

void put_le(std::string &bytes, size_t offset, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// The checksum byte is zeroed first so that an old value does not count. The negated sum then
// makes all covered bytes add up to 0 modulo 256: a sum of 0xF0 stores 0x10.
void fix_checksum(std::string &bytes, size_t checksum_at, size_t covered) {
    uint8_t sum = 0;
    bytes[checksum_at] = 0;
    for (size_t i = 0; i < covered; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(bytes[i]));
    bytes[checksum_at] = static_cast<char>(-sum);
}

}  // namespace

std::string entry_point(uint16_t table_length, uint32_t table_address, uint8_t major, uint8_t minor,
                        bool good_checksum) {
    std::string ep(0x1F, '\0');
    ep.replace(0, 4, "_SM_");
    ep[5] = 0x1F;
    ep[6] = static_cast<char>(major);
    ep[7] = static_cast<char>(minor);
    ep.replace(0x10, 5, "_DMI_");
    put_le(ep, 0x16, table_length, 2);
    put_le(ep, 0x18, table_address, 4);
    put_le(ep, 0x1C, 1, 2);
    fix_checksum(ep, 4, 0x1F);
    if (!good_checksum) ep[4] = static_cast<char>(ep[4] + 1);
    return ep;
}

std::string entry_point3(uint32_t table_max_size, uint64_t table_address) {
    std::string ep(0x18, '\0');
    ep.replace(0, 5, "_SM3_");
    ep[6] = 0x18;
    ep[7] = 3;
    ep[8] = 2;
    ep[10] = 1;
    put_le(ep, 0x0C, table_max_size, 4);
    put_le(ep, 0x10, table_address, 8);
    fix_checksum(ep, 5, 0x18);
    return ep;
}

MemoryImage &MemoryImage::put(uint64_t address, const std::string &bytes) {
    pieces_[address] = bytes;
    return *this;
}

void MemoryImage::write(const std::string &path) const {
    // Large enough for the BIOS area and the tables above it; sparse.
    uint64_t size = 4u << 20;
    // The file ends at least 4096 bytes past the farthest piece and is never under 4 MB; the gaps
    // between pieces read as zeros.
    for (const auto &[address, bytes] : pieces_) size = std::max<uint64_t>(size, address + bytes.size() + 4096);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("cannot create " + path);
    for (const auto &[address, bytes] : pieces_) {
        if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(address)) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot write " + path);
    }
    close(fd);
}

void write_efi_listing(const std::string &content) {
    std::filesystem::create_directories("/sys/firmware/efi");
    tavtest::write_file("/sys/firmware/efi/systab", content);
}

void write_kernel_export(const std::string &entry, const std::string &table) {
    std::filesystem::create_directories("/sys/firmware/dmi/tables");
    tavtest::write_file("/sys/firmware/dmi/tables/smbios_entry_point", entry);
    tavtest::write_file("/sys/firmware/dmi/tables/DMI", table);
}

// The length field is 16 bits wide, so the table has to stay below 65536 bytes. The entry point
// lands at 0xF9A30, on a 16-byte boundary.
bool load_by_scan(const std::string &table) {
    MemoryImage()
        .put(kScanArea + 0x9A30, entry_point(static_cast<uint16_t>(table.size()), kTableAddress))
        .put(kTableAddress, table)
        .write();
    return InitSMBIOS() == 1;
}

std::vector<uint8_t *> walk_all() {
    std::vector<uint8_t *> records;
    // A null cursor asks for the first record, and each call moves it on from the one it holds.
    uint8_t *cursor = nullptr;
    while (SmbGetRecord(&cursor) == 1) records.push_back(cursor);
    return records;
}

}  // namespace smbtest
