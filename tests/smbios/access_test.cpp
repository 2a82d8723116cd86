// Finding the table (the kernel's export first, then the EFI listing or the
// BIOS area scan), copying it out of /dev/mem, walking it and fetching strings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "smbios_fixture.h"
#include "tavcommon.h"
#include "test_support.h"

using namespace smbtest;

namespace {

// A table that names itself: its first structure's handle.
std::string marked_table(uint16_t marker) {
    // The marker becomes the handle of the first structure, so a test can tell by that handle
    // which of several tables was loaded.
    return assemble({Structure(0xDD, marker, 5).u8(4, 0x5A), Structure(127, 0xFFFE, 4)});
}

// Handles are little-endian at bytes 2 and 3 of a structure. A result of 0 means that no record
// was found, so no case may use 0 as a marker.
uint16_t loaded_marker() {
    uint8_t *first = nullptr;
    if (SmbGetRecordByNumber(0, &first) != 1) return 0;
    return static_cast<uint16_t>(first[2] | first[3] << 8);
}

// Entry point and table for a marked table at a distinct address.
void put_marked(MemoryImage &image, uint64_t entry_at, uint16_t marker, uint8_t major = 2, uint8_t minor = 8,
                bool good_checksum = true) {
    // Each marker gets its own page, so entry points in one image never share a table: marker 3
    // puts its table at kTableAddress + 0x3000.
    const uint32_t table_at = kTableAddress + marker * 0x1000u;
    std::string table = marked_table(marker);
    image.put(entry_at, entry_point(static_cast<uint16_t>(table.size()), table_at, major, minor, good_checksum));
    image.put(table_at, table);
}

// The entry point names the address 0x7A00000000, beyond 32 bits, and no table is put there in the
// image. A load that gives this marker must have taken the table from the export itself.
void kernel_export3(uint16_t marker) {
    std::string table = marked_table(marker);
    // The maximum size is an upper bound; the file holds the table itself.
    write_kernel_export(entry_point3(static_cast<uint32_t>(table.size()) + 100, 0x7A000000ull << 8), table);
}

// One arrangement of the sources and the table that must win. The arrange function runs inside the
// test, just before InitSMBIOS, so the files it writes belong to that case.
struct RouteCase {
    const char *name;
    std::function<void()> arrange;
    uint16_t expected;  // marker of the table that loads; 0 for none
};

const RouteCase kRouteCases[] = {
    {"ScanSkipsBadChecksumAndVersion20",
     [] {
         // Markers 1 and 2 are refused for their checksum and version, 3 is the first acceptable
         // entry point at version 2.1. Marker 4 is valid too and shows that the scan stops at the
         // first match instead of preferring a newer version.
         MemoryImage image;
         put_marked(image, kScanArea + 0x000, 1, 2, 8, false);
         put_marked(image, kScanArea + 0x020, 2, 2, 0);
         put_marked(image, kScanArea + 0x040, 3, 2, 1);
         put_marked(image, kScanArea + 0x060, 4, 2, 8);
         image.write();
     },
     3},
    {"ScanRejectsVersion20",
     [] {
         MemoryImage image;
         put_marked(image, kScanArea + 0x5550, 2, 2, 0);
         image.write();
     },
     0},
    {"ScanRejectsEntryPointRunningPastTheArea",
     [] {
         // Only 16 bytes of the 64 KiB area remain at offset 0xFFF0, too few for the 31-byte entry
         // point, although the image holds the rest of it behind the area.
         MemoryImage image;
         put_marked(image, kScanArea + 0xFFF0, 5);
         image.write();
     },
     0},
    {"EfiListingUsedWithoutAnchorOrChecksum",
     [] {
         // Table 6 is placed by hand because its entry point is damaged first: the anchor is
         // overwritten and the byte at offset 4 is raised by 7. The load must still follow the
         // SMBIOS address of the listing, which shows that neither is checked on this route.
         MemoryImage image;
         put_marked(image, kScanArea + 0x100, 3);  // a scan would find this one
         std::string bare = entry_point(static_cast<uint16_t>(marked_table(6).size()), kTableAddress + 0x6000);
         bare.replace(0, 4, "JUNK");
         bare[4] = static_cast<char>(bare[4] + 7);
         image.put(0xE0010, bare).put(kTableAddress + 0x6000, marked_table(6)).write();
         write_efi_listing("ACPI20=0x7ff7e014\nACPI=0x7ff7e000\nSMBIOS=0xE0010\nSMBIOS3=0xE0100\n");
     },
     6},
    {"EfiListingWithOnlySmbios3KeyScansNothing",
     [] {
         // The listing exists but has no SMBIOS key. That alone rules out the area scan, so marker
         // 3 stays unfound although its entry point is valid.
         MemoryImage image;
         put_marked(image, kScanArea + 0x100, 3);
         image.write();
         write_efi_listing("ACPI20=0x7ff7e014\nSMBIOS3=0xE0100\n");
     },
     0},
    {"KernelExportTakenBeforeTheEfiListing",
     [] {
         // As above the scan is left out, but the kernel export is still tried, so 7 loads and not
         // 3.
         MemoryImage image;
         put_marked(image, kScanArea + 0x100, 3);
         image.write();
         write_efi_listing("SMBIOS3=0xE0100\n");
         kernel_export3(7);
     },
     7},
    {"KernelExportSmbios3",
     [] {
         // An image without any entry point lets the scan run and fail, which leads on to the
         // export.
         MemoryImage().write();
         kernel_export3(7);
     },
     7},
    {"KernelExportSmbios2",
     [] {
         // The address in this entry point holds no table in the image; the table bytes have to
         // come from the export.
         MemoryImage().write();
         std::string table = marked_table(8);
         write_kernel_export(entry_point(static_cast<uint16_t>(table.size()), 0x000F1234), table);
     },
     8},
    {"KernelExportSmbios2ShorterThanItsEntryPointIsRefused",
     [] {
         // For this older entry point the size is exact, so one byte missing from the table
         // refuses the export. The SMBIOS 3 export above declares 100 bytes too many and still
         // loads, its size being only a maximum.
         MemoryImage().write();
         std::string table = marked_table(8);
         write_kernel_export(entry_point(static_cast<uint16_t>(table.size() + 1), 0x000F1234), table);
     },
     0},
    {"KernelExportTakenBeforeTheScan",
     [] {
         // Both sources are usable here, so the result shows their order: the scan comes first and
         // its table is kept.
         MemoryImage image;
         put_marked(image, kScanArea + 0x100, 3);
         image.write();
         kernel_export3(7);
     },
     7},
    {"UnusableKernelExportLeavesTheScan",
     [] {
         MemoryImage image;
         put_marked(image, kScanArea + 0x100, 3);
         image.write();
         std::string table = marked_table(8);
         write_kernel_export(entry_point(static_cast<uint16_t>(table.size() + 1), 0x000F1234), table);
     },
     3},
};

// GoogleTest finds this overload by the argument's type and prints the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const RouteCase &c, std::ostream *os) { *os << c.name; }

class RouteTest : public testing::TestWithParam<RouteCase> {};

// Checks the return value, the availability flag and the marker together, so that a load from the
// wrong source fails even though it reports success.
TEST_P(RouteTest, LoadsTheTableTheRulesPick) {
    GetParam().arrange();
    const int expected_flag = GetParam().expected != 0 ? 1 : 0;
    EXPECT_EQ(InitSMBIOS(), expected_flag);
    EXPECT_EQ(IsSMBIOSAvailable(), expected_flag);
    EXPECT_EQ(loaded_marker(), GetParam().expected);
}

// The case name becomes part of the test name, so names must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Routes, RouteTest, testing::ValuesIn(kRouteCases),
                         [](const auto &instance) { return std::string(instance.param.name); });

// Five structures whose handles 1 to 5 equal their positions. Type 4 occurs three times, once
// without strings and once behind the end-of-table structure of type 127, so lookups can be
// checked against plain numbers.
class WalkTest : public testing::Test {
protected:
    void SetUp() override {
        table_ = assemble({
            Structure(1, 0x0001, 0x08).str(0x04, "first").str(0x05, "second"),
            Structure(4, 0x0002, 0x06),
            Structure(4, 0x0003, 0x06).str(0x04, "x"),
            Structure(127, 0x0004, 4),
            Structure(4, 0x0005, 0x06).str(0x04, "after the end"),
        });
        ASSERT_TRUE(load_by_scan(table_));
    }
    std::string table_;
    static uint16_t handle(const uint8_t *r) { return static_cast<uint16_t>(r[2] | r[3] << 8); }
};

TEST_F(WalkTest, WalkGoesPastTheEndOfTableStructure) {
    auto records = walk_all();
    ASSERT_EQ(records.size(), 5u);
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(handle(records[i]), i + 1);
    EXPECT_EQ(records[3][0], 127);
    EXPECT_STREQ(SmbGetStringByNumber(records[4], 1), "after the end");
}

TEST_F(WalkTest, LookupsByTypeHandleAndNumber) {
    uint8_t *r = nullptr;
    ASSERT_EQ(SmbGetRecordByType(4, 0, &r), 1);
    EXPECT_EQ(handle(r), 2);
    ASSERT_EQ(SmbGetRecordByType(4, 1, &r), 1);
    EXPECT_EQ(handle(r), 3);
    // 0x104 is cut to type 4 and 0x10002 to index 2, which is the third type 4 structure, with
    // handle 5.
    ASSERT_EQ(SmbGetRecordByType(4 + 0x100, 2 + 0x10000, &r), 1);  // only the low bits count
    EXPECT_EQ(handle(r), 5);
    ASSERT_EQ(SmbGetRecordByNumber(0, &r), 1);
    EXPECT_EQ(handle(r), 1);
    ASSERT_EQ(SmbGetRecordByHandle(0x10003, &r), 1);
    EXPECT_EQ(handle(r), 3);

    // The pointer is only compared, never followed. Lookups that fail must leave the caller's
    // pointer as it was.
    uint8_t *untouched = reinterpret_cast<uint8_t *>(0x1234);
    r = untouched;
    EXPECT_EQ(SmbGetRecordByType(4, 3, &r), 0);
    EXPECT_EQ(SmbGetRecordByType(9, 0, &r), 0);
    EXPECT_EQ(SmbGetRecordByNumber(5, &r), 0);
    EXPECT_EQ(SmbGetRecordByHandle(6, &r), 0);
    EXPECT_EQ(r, untouched);
}

TEST_F(WalkTest, StringsByNumber) {
    uint8_t *system = nullptr, *bare = nullptr;
    ASSERT_EQ(SmbGetRecordByType(1, 0, &system), 1);
    ASSERT_EQ(SmbGetRecordByType(4, 0, &bare), 1);
    const char *none = SmbGetStringByNumber(system, 0);
    EXPECT_STREQ(none, "");
    auto *at = reinterpret_cast<const uint8_t *>(none);
    // An empty text could also be the terminator of a string within the table; the address check
    // tells the two apart.
    EXPECT_TRUE(at < system || at >= system + table_.size()) << "string 0 is not a text inside the table";
    EXPECT_STREQ(SmbGetStringByNumber(system, 1), "first");
    EXPECT_STREQ(SmbGetStringByNumber(system, 2), "second");
    EXPECT_STREQ(SmbGetStringByNumber(system, 3), "");
    // Only the low 16 bits of the number count, so 0x10001 asks for string 1.
    EXPECT_STREQ(SmbGetStringByNumber(system, 0x10001), "first");
    EXPECT_STREQ(SmbGetStringByNumber(bare, 1), "");
    // The record claims 16 bytes, the whole array, so its strings would begin right behind it.
    // Looking for them would read past the local buffer.
    uint8_t outside[16] = {1, 16, 0, 0};
    EXPECT_STREQ(SmbGetStringByNumber(outside, 1), "") << "a record outside the table copy is not read";
}

TEST_F(WalkTest, DeinitEndsTheLoadAndReinitLoadsAgain) {
    uint8_t *r = nullptr;
    EXPECT_EQ(InitSMBIOS(), 1) << "a second InitSMBIOS keeps the load";
    ASSERT_EQ(SmbGetRecordByHandle(5, &r), 1);

    DeinitSMBIOS();
    EXPECT_EQ(IsSMBIOSAvailable(), 0);
    // A null cursor asks for the first structure, so a 0 here means that not even one is left
    // after DeinitSMBIOS.
    uint8_t *cursor = nullptr;
    EXPECT_EQ(SmbGetRecord(&cursor), 0);
    EXPECT_EQ(SmbGetRecordByType(1, 0, &r), 0);
    EXPECT_EQ(SmbGetRecordByHandle(1, &r), 0);
    EXPECT_EQ(SmbGetRecordByNumber(0, &r), 0);
    DeinitSMBIOS();  // twice is harmless

    // The firmware's table changed meanwhile: a new load sees it.
    ASSERT_TRUE(load_by_scan(marked_table(0x0042)));
    ASSERT_EQ(SmbGetRecordByNumber(0, &r), 1);
    EXPECT_EQ(handle(r), 0x42);
    MemoryImage image;
    put_marked(image, kScanArea + 0x40, 0x0043);
    image.write();
    // The table with marker 0x42 is still loaded here, and a plain InitSMBIOS would keep it.
    // ReinitSMBIOS has to drop it and read the new image.
    EXPECT_EQ(ReinitSMBIOS(), 1);
    EXPECT_EQ(loaded_marker(), 0x43);
}

TEST(SmbChecksum, SumsTheLow16BitsOfTheLength) {
    // The bytes are chosen so that each prefix has its own sum: 0xF0, then 0xF0 + 0x10 = 0x100,
    // which wraps to 0, then 1. The 0x33 at 0x10000 exposes a full-length sum: 0x10001 bytes would
    // give 0x34 and not 0xF0.
    std::vector<uint8_t> bytes(0x10002, 0);
    bytes[0] = 0xF0;
    bytes[1] = 0x10;
    bytes[2] = 0x01;
    bytes[0x10000] = 0x33;
    EXPECT_EQ(SmbChecksum(bytes.data(), 0), 0);
    EXPECT_EQ(SmbChecksum(bytes.data(), 1), 0xF0);
    EXPECT_EQ(SmbChecksum(bytes.data(), 2), 0x00) << "wraps modulo 256";
    EXPECT_EQ(SmbChecksum(bytes.data(), 3), 0x01);
    EXPECT_EQ(SmbChecksum(bytes.data(), 0x10001), 0xF0) << "0x10001 counts as 1";
    EXPECT_EQ(SmbChecksum(bytes.data(), 0x10000), 0) << "0x10000 counts as 0";
}

TEST(PhysicalMemory, ReadsAtAnyOffsetThroughTheImage) {
    std::string pattern;
    // The term i * 7 repeats every 256 bytes; adding i / 256 makes those blocks differ, so a copy
    // shifted by a whole block or page is noticed.
    for (int i = 0; i < 9000; ++i) pattern += static_cast<char>(i * 7 + i / 256);
    MemoryImage().put(0x1FFF0, pattern).write();
    char copy[9000];
    // The read starts at 0x1FFF3, 13 bytes before a page boundary, and ends at 0x21F33. It touches
    // three 4 KiB pages and starts on none of them.
    EXPECT_EQ(ReadPhysMem(0x1FFF0 + 3, 8000, copy), 1);
    EXPECT_EQ(0, memcmp(copy, pattern.data() + 3, 8000));

    int fd = open("/dev/mem", O_RDONLY);
    ASSERT_GE(fd, 0);
    memset(copy, 0, sizeof copy);
    // Success is 0 for read_buf but 1 for ReadPhysMem. Address 0x20000 lies 0x10 bytes into the
    // pattern placed at 0x1FFF0.
    EXPECT_EQ(read_buf(fd, 0x20000, 1, copy), 0) << "page-aligned single byte";
    EXPECT_EQ(copy[0], pattern[0x10]);
    close(fd);
}

// A regular file standing in for /dev/mem that ends before the bytes a load
// asks for: the read fails as any other, and the process lives on.
struct ShortImageCase {
    const char *name;
    std::function<void()> arrange;
};

const ShortImageCase kShortImages[] = {
    {"EntryPointPastTheEnd",
     [] {
         MemoryImage().write();
         write_efi_listing("SMBIOS=0x500000\n");
     }},
    {"TableRunningPastTheEnd",
     [] {
         // The entry point declares 0x3000 bytes at 0x3FF000, but the file is cut at 0x400000, so
         // only the first 0x1000 of them exist.
         MemoryImage().put(0xE0010, entry_point(0x3000, 0x3FF000)).put(0x3FF000, marked_table(1)).write();
         write_efi_listing("SMBIOS=0xE0010\n");
         ASSERT_EQ(truncate("/dev/mem", 0x400000), 0);
     }},
    {"ScanAreaPastTheEnd",
     [] {
         MemoryImage().write();
         // Cuts the file in the middle of the 64 KiB scan area, so the scan's start is present and
         // its end is not.
         ASSERT_EQ(truncate("/dev/mem", kScanArea + 0x8000), 0);
     }},
};

void PrintTo(const ShortImageCase &c, std::ostream *os) { *os << c.name; }

class ShortImage : public testing::TestWithParam<ShortImageCase> {};

TEST_P(ShortImage, LoadFailsWithoutAFault) {
    GetParam().arrange();
    const std::string log = "/tmp/short-image.err";
    // Touching a mapped page past the end of a file raises SIGBUS. The load runs in a child so
    // that such a signal is reported as a failure and does not end the test program.
    pid_t child = fork();
    if (child == 0) {
        // Exit code 2 keeps a failed redirection apart from the 0 or 1 that InitSMBIOS returns.
        if (freopen(log.c_str(), "w", stderr) == nullptr) _exit(2);
        _exit(InitSMBIOS());
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no table";
    EXPECT_NE(tavtest::read_file(log).find("ERROR: Failed to map 0x"), std::string::npos) << tavtest::read_file(log);
}

INSTANTIATE_TEST_SUITE_P(PhysicalMemory, ShortImage, testing::ValuesIn(kShortImages),
                         [](const auto &image) { return std::string(image.param.name); });

TEST(PhysicalMemory, FailedMappingIsLogged) {
    char copy[32];
    int result = 0;
    // Descriptor -1 makes the mapping fail. The address is logged by its low 32 bits, so
    // 0x1234567890 appears as 0x34567890.
    std::string err = tavtest::capture_fd(2, [&] { result = read_buf(-1, 0x1234567890ull, 0x120, copy); });
    EXPECT_EQ(result, -1);
    ASSERT_GE(err.size(), 1u);
    EXPECT_NE(err.find("ERROR: Failed to map 0x34567890 0x120\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
}

}  // namespace
