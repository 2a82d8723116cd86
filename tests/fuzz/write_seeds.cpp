// Writes a starting corpus for the SMBIOS fuzz target: the two-socket server
// table and a few of its structures alone.
#include <cstdio>
#include <string>

#include "server_table.h"

namespace {

bool write(const std::string &path, const std::string &bytes) {
    FILE *out = fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    auto server = smbtest::two_socket_server();
    bool ok = write(dir + "/server", smbtest::assemble(server));
    for (size_t i = 0; i < server.size(); i += 4)
        ok = write(dir + "/structure-" + std::to_string(i), server[i].bytes()) && ok;
    ok = write(dir + "/entry-point", smbtest::entry_point(0x400, 0x100000)) && ok;
    ok = write(dir + "/efi-listing", "ACPI20=0x7ff7e014\nSMBIOS=0xF0000\n") && ok;
    return ok ? 0 : 1;
}
