// Tables for the SMBIOS targets' starting corpora, built from the tests'
// two-socket server.
#pragma once

#include <cstdint>
#include <string>

#include "server_table.h"

namespace fuzzseeds {

// The server's structures again and again under fresh handles, then the
// end-of-table structure: about 12 KB in some 270 structures, the size of
// a large machine's table.
inline std::string large_table() {
    auto server = smbtest::two_socket_server();
    const std::string end = server.back().bytes();
    server.pop_back();
    std::string table;
    uint16_t handle = 0x100;
    for (int copy = 0; copy < 7; ++copy) {
        for (const smbtest::Structure &structure : server) {
            std::string bytes = structure.bytes();
            bytes[2] = static_cast<char>(handle & 0xFF);
            bytes[3] = static_cast<char>(handle >> 8);
            ++handle;
            table += bytes;
        }
    }
    return table + end;
}

}  // namespace fuzzseeds
