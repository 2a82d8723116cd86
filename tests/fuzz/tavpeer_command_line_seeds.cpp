// Writes a starting corpus for the command line target: every command with
// its arguments as operators give them, serve with each option, and lines
// that are refused (numbers out of range or followed by more, missing or
// extra arguments, unknown words).
#include <string>
#include <vector>

#include "fuzz_files.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const std::vector<std::vector<std::string>> lines = {
        {"ping", "1234"},
        {"--timeout", "3", "stop", "1234"},
        {"--timeout", "3600", "--timeout", "1", "drop", "2"},
        {"debug", "2147483647"},
        {"setstate", "1234", "-2147483648"},
        {"trapstate", "+77", " 1"},
        {"set", "1234", "agentA/objB", "count", "5"},
        {"set", "1234", "./objB", "3", "0x10"},
        {"dump"},
        {"dump", "../registry"},
        {"serve", "--refuse", "--replace", "--queue-bytes", "65536", "--agentx", "/run/agentx.sock"},
        {"serve", "--agentx", "--queue-bytes", "8192"},
        {"serve", "--queue-bytes", "100"},
        {"--help"},
        {"ping", "1"},
        {"ping", "12x"},
        {"setstate", "1234", "2147483648"},
        {"--timeout", "0", "ping", "2"},
        {"serve", "--queue-bytes"},
        {"dump", "a", "b"},
        {"--bogus"},
    };
    bool ok = true;
    int n = 0;
    for (const std::vector<std::string> &line : lines) {
        std::string bytes;
        for (size_t i = 0; i < line.size(); ++i) bytes += (i > 0 ? std::string(1, '\0') : "") + line[i];
        ok = fuzzfiles::write(dir + "/line-" + std::to_string(n++), bytes) && ok;
    }
    return ok ? 0 : 1;
}
