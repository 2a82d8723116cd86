// Loading the structure table: the kernel's sysfs export of it, or where the
// kernel exports none, the entry point found through the EFI listing or by a
// scan of the BIOS area and the table copied out of physical memory; and the
// loaded/unloaded state.
#include "smbios/table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "smbios/entry_point.h"
#include "smbios/phys_mem.h"
#include "util/raii.h"

namespace tav::smbios {
namespace {

constexpr uint32_t kScanAreaAddress = 0xF0000;
constexpr uint32_t kScanAreaLength = 0x10000;
constexpr uint32_t kEfiEntryPointRead = 32;
constexpr const char *kKernelEntryPoint = "/sys/firmware/dmi/tables/smbios_entry_point";
constexpr const char *kKernelTable = "/sys/firmware/dmi/tables/DMI";

using HeapBytes = std::unique_ptr<uint8_t, FreeDeleter>;

struct TableState {
    HeapBytes copy;
    size_t length = 0;     // the copy's size; an SMBIOS 3 table may exceed 16 bits
    uint64_t address = 0;  // where the copy came from
    int available = 0;
    unsigned generation = 0;
};
TableState state;

void release() {
    state.available = 0;
    state.copy.reset();
    state.length = 0;
    ++state.generation;
}

void install(HeapBytes copy, size_t length, uint64_t address) {
    release();
    state.copy = std::move(copy);
    state.length = length;
    state.address = address;
    state.available = 1;
}

// Copies length bytes of physical memory at address into a fresh copy.
void load_from_physical_memory(const TableLocation &where) {
    if (where.length == 0) return;  // nothing to walk; leave the flag for the next source
    HeapBytes copy(static_cast<uint8_t *>(malloc(where.length)));
    if (!copy) return;
    if (read_physical_memory(static_cast<uint32_t>(where.address), where.length, copy.get()))
        install(std::move(copy), where.length, where.address);
}

// Reads at most limit bytes of a file; none when it cannot be opened or read.
std::optional<std::vector<uint8_t>> read_file_bytes(const char *path, size_t limit) {
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    while (bytes.size() < limit) {
        ssize_t n = read(fd.get(), chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

}  // namespace

void load_from_kernel_files(const char *entry_point_path, const char *table_path) {
    auto entry_bytes = read_file_bytes(entry_point_path, 64);
    if (!entry_bytes) return;
    auto entry = parse_kernel_entry_point(*entry_bytes);
    if (!entry || entry->location.length == 0) return;
    auto table_bytes = read_file_bytes(table_path, entry->location.length);
    if (!table_bytes || table_bytes->empty()) return;
    if (!entry->length_is_maximum && table_bytes->size() < entry->location.length) return;
    HeapBytes copy(static_cast<uint8_t *>(malloc(table_bytes->size())));
    if (!copy) return;
    memcpy(copy.get(), table_bytes->data(), table_bytes->size());
    install(std::move(copy), table_bytes->size(), entry->location.address);
}

namespace {

// The EFI route: the listing decides, and no scan follows whatever it holds.
void load_through_efi_listing(FILE *listing, uint8_t *scratch) {
    auto address = efi_smbios_address(listing);
    fclose(listing);
    if (!address) return;
    if (!read_physical_memory(static_cast<uint32_t>(*address), kEfiEntryPointRead, scratch)) return;
    load_from_physical_memory(entry_point_fields({scratch, kEfiEntryPointRead}));
}

void load_through_scan(uint8_t *scratch) {
    if (!read_physical_memory(kScanAreaAddress, kScanAreaLength, scratch)) return;
    auto where = scan_for_entry_point({scratch, kScanAreaLength});
    if (where) load_from_physical_memory(*where);
}

}  // namespace

bool load_table() {
    if (state.available) return true;  // one read per load: keep the copy and its pointers
    // The table the kernel found at boot, first: two small files, where
    // physical memory may be closed (lockdown, containers, most virtual
    // machines) and costs six opens with their pauses when it is.
    load_from_kernel_files(kKernelEntryPoint, kKernelTable);
    if (state.available) return true;
    // A kernel that exports no table: the EFI listing or the BIOS area scan.
    HeapBytes scratch(static_cast<uint8_t *>(malloc(kScanAreaLength)));
    if (!scratch) return state.available != 0;
    FILE *listing = fopen("/sys/firmware/efi/systab", "re");
    if (listing == nullptr) listing = fopen("/proc/efi/systab", "re");
    if (listing != nullptr)
        load_through_efi_listing(listing, scratch.get());
    else
        load_through_scan(scratch.get());
    return state.available != 0;
}

void release_table() { release(); }

bool reload_table() {
    if (state.available) release();
    return load_table();
}

bool table_available() { return state.available != 0; }

std::span<uint8_t> table() {
    if (!state.available || !state.copy) return {};
    return {state.copy.get(), state.length};
}

unsigned table_generation() { return state.generation; }

bool install_table_copy(const uint8_t *bytes, size_t length) {
    HeapBytes copy(static_cast<uint8_t *>(malloc(length == 0 ? 1 : length)));
    if (!copy) return false;
    if (length != 0) memcpy(copy.get(), bytes, length);
    install(std::move(copy), length, 0);
    return true;
}

}  // namespace tav::smbios
