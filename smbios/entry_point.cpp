// The three ways to the entry point: the EFI system table listing, a scan of
// the legacy BIOS area, and the copy the kernel exports under sysfs; and the
// checksum that the scan asks of a candidate.
#include "smbios/entry_point.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "smbios/layouts.h"

namespace tav::smbios {
namespace {

namespace ep = entry_point;

// Offsets count from the start of the area, so the area itself has to begin on a 16-byte boundary.
constexpr size_t kScanStep = 16;

// Works from the highest byte down, so the bytes 34 12 with width 2 give 0x1234. Nothing here
// checks the range: the caller must know that offset + width lies within bytes. The result holds
// 32 bits, so width may be 4 at most.
uint32_t little_endian(std::span<const uint8_t> bytes, size_t offset, size_t width) {
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | bytes[offset + i];
    return static_cast<uint32_t>(value);
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t little_endian64(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint64_t>(little_endian(bytes, offset + 4, 4)) << 32 | little_endian(bytes, offset, 4);
}

// The size test comes first, so memcmp does not read past a short span.
bool starts_with(std::span<const uint8_t> bytes, std::string_view anchor) {
    return bytes.size() >= anchor.size() && memcmp(bytes.data(), anchor.data(), anchor.size()) == 0;
}

}  // namespace

uint8_t checksum(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t byte : bytes) sum = static_cast<uint8_t>(sum + byte);
    return sum;
}

TableLocation entry_point_fields(std::span<const uint8_t> bytes) {
    return {little_endian(bytes, ep::kTableAddress, 4), little_endian(bytes, ep::kTableLength, 2)};
}

std::optional<TableLocation> scan_for_entry_point(std::span<const uint8_t> area) {
    for (size_t at = 0; at < area.size(); at += kScanStep) {
        std::span<const uint8_t> candidate = area.subspan(at);
        if (!starts_with(candidate, ep::kAnchor)) continue;
        size_t covered = candidate.size() > ep::kLength ? candidate[ep::kLength] : 0;
        // Neither the checksummed bytes nor the fields read may lie past the area.
        if (covered > candidate.size() || ep::kFieldsEnd > candidate.size()) continue;
        if (checksum(candidate.first(covered)) != 0) continue;
        if (candidate[ep::kMajorVersion] * 256u + candidate[ep::kMinorVersion] <= ep::kOldestVersion) continue;
        return entry_point_fields(candidate);
    }
    return std::nullopt;
}

std::optional<uint64_t> efi_smbios_address(FILE *listing) {
    char line[63];  // one read takes at most 62 characters
    while (fgets(line, sizeof line, listing) != nullptr) {
        // Cutting the line at the equals sign leaves the key as a string of its own, so a key such
        // as "SMBIOS3" does not match.
        char *equals = strchr(line, '=');
        if (equals == nullptr) continue;
        *equals = '\0';
        // Base 0 accepts a 0x prefix: "SMBIOS=0xf0000" gives 0xF0000.
        if (strcmp(line, "SMBIOS") == 0) return strtoull(equals + 1, nullptr, 0);
    }
    return std::nullopt;
}

// Anchor and size alone decide here. Each form has its own minimum, 0x18 bytes for 3.x and 0x1C
// for 2.x, which covers the fields read from it.
std::optional<KernelEntryPoint> parse_kernel_entry_point(std::span<const uint8_t> bytes) {
    if (starts_with(bytes, ep::kAnchor3) && bytes.size() >= ep::kFieldsEnd3)
        return KernelEntryPoint{
            {little_endian64(bytes, ep::kTableAddress3), little_endian(bytes, ep::kMaximumTableSize3, 4)}, true};
    if (starts_with(bytes, ep::kAnchor) && bytes.size() >= ep::kFieldsEnd)
        return KernelEntryPoint{entry_point_fields(bytes), false};
    return std::nullopt;
}

}  // namespace tav::smbios
