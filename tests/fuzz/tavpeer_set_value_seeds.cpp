// Writes a starting corpus for the `tavpeer set` value target: each item of
// the fixture by name and by number with values its type takes and refuses.
#include <string>

#include "fuzz_files.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const char *cases[][2] = {
        {"speed", "100"},
        {"speed", "0xffffffff"},
        {"speed", "4294967296"},
        {"speed", "-1"},
        {"offset", "-2147483648"},
        {"offset", "0x80000000"},
        {"1", " 5"},
        {"label", "hello world"},
        {"2", ""},
        {"bytes", "0a:ff 00:7f"},
        {"3", "0a0"},
        {"bytes", "zz"},
        {"where", "1.3.6.1.4.1.9047"},
        {"4", "enterprises.9047"},
        {"nooid", "a very long text past the item"},
        {"999999999", "1"},
    };
    bool ok = true;
    int n = 0;
    for (const auto &c : cases)
        ok = fuzzfiles::write(dir + "/case-" + std::to_string(n++), std::string(c[0]) + "\n" + c[1]) && ok;
    return ok ? 0 : 1;
}
