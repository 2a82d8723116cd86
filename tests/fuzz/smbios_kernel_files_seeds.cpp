// Writes a starting corpus for the SMBIOS kernel export target: the server
// table behind a 2.x and an SMBIOS 3 entry point, a table shorter than its
// entry point says, and a real-size table of a few hundred structures.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "server_table.h"
#include "smbios_seeds.h"

namespace {

std::string input(const std::string &entry, const std::string &table) {
    return std::string(1, static_cast<char>(entry.size())) + entry + table;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const std::string server = smbtest::assemble(smbtest::two_socket_server());
    const auto length = static_cast<uint16_t>(server.size());
    const std::string large = fuzzseeds::large_table();
    bool ok = fuzzfiles::write(dir + "/server", input(smbtest::entry_point(length, 0x100000), server));
    ok = fuzzfiles::write(dir + "/server-3", input(smbtest::entry_point3(length + 512u, 0x100000), server)) && ok;
    ok = fuzzfiles::write(dir + "/short-table",
                          input(smbtest::entry_point(length, 0x100000), server.substr(0, server.size() / 2))) &&
         ok;
    ok = fuzzfiles::write(dir + "/short-table-3",
                          input(smbtest::entry_point3(length, 0x100000), server.substr(0, server.size() - 7))) &&
         ok;
    ok = fuzzfiles::write(dir + "/large",
                          input(smbtest::entry_point3(static_cast<uint32_t>(large.size()), 0x100000), large)) &&
         ok;
    return ok ? 0 : 1;
}
