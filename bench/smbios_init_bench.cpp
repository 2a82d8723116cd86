// InitSMBIOS on a machine whose kernel exports the table and that has no
// /dev/mem (most virtual machines and containers, hosts under lockdown): the
// time of a load and of a reload, beside the least a load can cost, reading
// the kernel's two files, in the same run; and the ERROR lines it wrote.
//   smbios_init_bench [rounds]   (default 50)
// It writes the export itself, so run it inside the sandbox with a private
// /dev (no mem) and /sys/firmware:
//   tests/sandbox/tav-sandbox --dev --sysfw -- build/normal/bench/smbios_init_bench
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tavcommon.h"

namespace {

constexpr char kExportDir[] = "/sys/firmware/dmi/tables";
constexpr char kEntryPoint[] = "/sys/firmware/dmi/tables/smbios_entry_point";
constexpr char kTable[] = "/sys/firmware/dmi/tables/DMI";
constexpr double kGoalMs = 10;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void put_le(std::string &bytes, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// One structure: a formatted area of the given length (zero but for the
// header and its string numbers) and its strings.
std::string structure(uint8_t type, uint16_t handle, uint8_t length, const std::vector<std::string> &strings) {
    std::string bytes(length, '\0');
    bytes[0] = static_cast<char>(type);
    bytes[1] = static_cast<char>(length);
    put_le(bytes, 2, handle, 2);
    for (size_t i = 0; i < strings.size() && 4 + i < length; ++i) bytes[4 + i] = static_cast<char>(i + 1);
    for (const std::string &s : strings) bytes += s + '\0';
    if (strings.empty()) bytes += '\0';
    return bytes + '\0';
}

std::string numbered(std::string text, int n) {
    text += std::to_string(n);
    return text;
}

// The structures of a two-socket server with 24 memory slots; returns their count.
int server_table(std::string &table) {
    int count = 0;
    uint16_t handle = 0;
    auto add = [&](uint8_t type, uint8_t length, const std::vector<std::string> &strings) {
        table += structure(type, handle++, length, strings);
        ++count;
    };
    add(0, 0x18, {"Maker", "U30 v2.42", "01/23/2024"});
    add(1, 0x1B, {"Maker", "Rack Server Gen10", "CZJ0250ABC", "871940-B21", "SKU", "Family"});
    add(2, 0x0F, {"Maker", "Board", "1.0", "PWUUT0BRHCN27T", "BOARD-TAG-1"});
    add(3, 0x15, {"Maker", "1.0", "CZJ0250ABC", "CHASSIS-TAG"});
    for (int p = 0; p < 2; ++p) {
        for (int c = 0; c < 3; ++c) add(7, 0x13, {numbered("L", c + 1) + "-Cache"});
        add(4, 0x30,
            {numbered("Proc ", p + 1), "Intel(R) Corporation", "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz", "SN", "AT",
             "PN"});
    }
    for (int s = 0; s < 8; ++s) add(9, 0x11, {numbered("PCI-E Slot ", s + 1)});
    for (int p = 0; p < 6; ++p) add(8, 0x09, {numbered("J", p), numbered("USB ", p)});
    add(16, 0x17, {});
    for (int d = 0; d < 24; ++d)
        add(17, 0x28,
            {numbered(numbered("PROC ", d / 12 + 1) + " DIMM ", d % 12 + 1), "Maker", numbered("SERIAL", d), "ASSET",
             "PART-NUMBER-32G"});
    add(19, 0x1F, {});
    add(32, 0x0B, {});
    add(127, 0x04, {});
    return count;
}

std::string smbios3_entry_point(uint32_t table_size) {
    std::string ep(0x18, '\0');
    ep.replace(0, 5, "_SM3_");
    ep[6] = 0x18;
    ep[7] = 3;
    ep[8] = 3;
    ep[10] = 1;
    put_le(ep, 0x0C, table_size, 4);
    put_le(ep, 0x10, 0x7F000000, 8);
    uint8_t sum = 0;
    for (char c : ep) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    ep[5] = static_cast<char>(-sum);
    return ep;
}

bool write_file(const char *path, const std::string &bytes) {
    FILE *file = fopen(path, "w");
    if (file == nullptr) return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

// Reads a whole file with one open, reads and a close: what a load costs at least.
size_t read_whole(const char *path) {
    char buffer[65536];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::exit(1);
    size_t total = 0;
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<size_t>(n);
    close(fd);
    return total;
}

int walked() {
    int n = 0;
    uint8_t *cursor = nullptr;
    while (SmbGetRecord(&cursor) == 1) ++n;
    return n;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 50;
    if (rounds < 1) rounds = 1;
    struct stat status;
    if (stat("/dev/mem", &status) == 0) {
        fprintf(stderr, "/dev/mem exists: run inside the sandbox with --dev --sysfw\n");
        return 1;
    }
    std::string table;
    int structures = server_table(table);
    std::error_code error;
    std::filesystem::create_directories(kExportDir, error);
    if (error || !write_file(kEntryPoint, smbios3_entry_point(static_cast<uint32_t>(table.size()))) ||
        !write_file(kTable, table)) {
        fprintf(stderr, "cannot write the export under %s: run inside the sandbox with --dev --sysfw\n", kExportDir);
        return 1;
    }

    // The library's messages go to a file, to be counted.
    char log[] = "/tmp/smbios-bench.XXXXXX";
    int log_fd = mkstemp(log);
    int saved_stderr = dup(2);
    if (log_fd < 0 || saved_stderr < 0 || dup2(log_fd, 2) < 0) return 1;

    auto start = Clock::now();
    int first_result = InitSMBIOS();
    double first = ms_since(start);
    int found = walked();
    std::vector<double> reloads, floors;
    for (int r = 1; r < rounds; ++r) {
        start = Clock::now();
        ReinitSMBIOS();
        reloads.push_back(ms_since(start));
        start = Clock::now();
        if (read_whole(kEntryPoint) + read_whole(kTable) == 0) return 1;
        floors.push_back(ms_since(start));
    }
    DeinitSMBIOS();

    fflush(stderr);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    int errors = 0;
    if (FILE *messages = fdopen(log_fd, "r")) {
        rewind(messages);
        char line[512];
        while (fgets(line, sizeof line, messages) != nullptr)
            if (strstr(line, "ERROR") != nullptr) ++errors;
        fclose(messages);
    }
    unlink(log);

    printf("InitSMBIOS with the kernel's export (%d structures, %zu bytes) and no /dev/mem\n", structures,
           table.size());
    printf("  first load          %10.3f ms  (result %d, %d structures walked)\n", first, first_result, found);
    if (!reloads.empty()) {
        printf("  reload, median      %10.3f ms  (ReinitSMBIOS, %d rounds)\n", median(reloads), rounds - 1);
        printf("  the two files read  %10.3f ms  (floor: open, read and close of each)\n", median(floors));
    }
    printf("  ERROR lines         %10d\n", errors);
    printf("  goal: under %.0f ms and no ERROR line\n", kGoalMs);
    return first_result == 1 && found == structures ? 0 : 1;
}
