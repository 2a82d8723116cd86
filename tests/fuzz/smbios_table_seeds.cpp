// Writes a starting corpus for the SMBIOS fuzz target: the two-socket server
// table, a real-size table and a few of the server's structures alone.
#include <cstdio>
#include <string>

#include "fuzz_files.h"
#include "server_table.h"
#include "smbios_seeds.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    auto server = smbtest::two_socket_server();
    bool ok = fuzzfiles::write(dir + "/server", smbtest::assemble(server));
    ok = fuzzfiles::write(dir + "/large", fuzzseeds::large_table()) && ok;
    for (size_t i = 0; i < server.size(); i += 4)
        ok = fuzzfiles::write(dir + "/structure-" + std::to_string(i), server[i].bytes()) && ok;
    ok = fuzzfiles::write(dir + "/entry-point", smbtest::entry_point(0x400, 0x100000)) && ok;
    ok = fuzzfiles::write(dir + "/efi-listing", "ACPI20=0x7ff7e014\nSMBIOS=0xF0000\n") && ok;
    return ok ? 0 : 1;
}
