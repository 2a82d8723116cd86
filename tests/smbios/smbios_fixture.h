// Builds SMBIOS structures and tables, and serves them the way a machine
// does: a memory image at /dev/mem with an entry point in the BIOS area or
// behind an EFI system table listing, or the kernel's sysfs export.
// Needs the sandbox's --dev and --sysfw.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace smbtest {

// One structure: the formatted area (header included) and its strings.
class Structure {
public:
    Structure(uint8_t type, uint16_t handle, uint8_t length);

    Structure &u8(size_t offset, uint8_t value);
    Structure &u16(size_t offset, uint16_t value);
    Structure &u32(size_t offset, uint32_t value);
    Structure &raw(size_t offset, const std::string &bytes);
    // Appends a string and puts its number into the byte at offset (0 for
    // an empty text, which SMBIOS cannot hold).
    Structure &str(size_t offset, const std::string &text);
    // Appends a string that no field names.
    Structure &extra(const std::string &text);
    // Replaces the whole string area, terminators included, by these bytes.
    Structure &string_area(const std::string &bytes);

    std::string bytes() const;

private:
    std::string formatted_;
    std::vector<std::string> strings_;
    std::optional<std::string> raw_area_;
};

std::string assemble(const std::vector<Structure> &structures);

// A 2.x entry point with a correct checksum unless told otherwise.
std::string entry_point(uint16_t table_length, uint32_t table_address, uint8_t major = 2, uint8_t minor = 8,
                        bool good_checksum = true);
// An SMBIOS 3 entry point.
std::string entry_point3(uint32_t table_max_size, uint64_t table_address);

constexpr uint32_t kScanArea = 0xF0000;
constexpr uint32_t kTableAddress = 0x100000;

// Physical memory as a sparse file at /dev/mem.
class MemoryImage {
public:
    MemoryImage &put(uint64_t address, const std::string &bytes);
    void write(const std::string &path = "/dev/mem") const;

private:
    std::map<uint64_t, std::string> pieces_;
};

void write_efi_listing(const std::string &content);
void write_kernel_export(const std::string &entry, const std::string &table);

// Serves the table through an entry point in the scanned area and loads it;
// true when InitSMBIOS reports the table available.
bool load_by_scan(const std::string &table);

// The record pointers SmbGetRecord hands out, in table order.
std::vector<uint8_t *> walk_all();

}  // namespace smbtest
