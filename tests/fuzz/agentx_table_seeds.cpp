// Writes a starting corpus for the registry table target: GETs of every
// column of a fixture object, a walk from the table's start, and SETs of each
// value type, right and wrong, with the input's own file a fixture record.
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "registry_fixture.h"

namespace {

constexpr uint8_t kGet = 0, kGetNext = 1, kSet = 2;
constexpr uint8_t kOwnFile = 0x20;
// The agent's answer to a SET, in bits 2-3 (0 is its acknowledgement).
constexpr uint8_t kNak = 1 << 2, kNoAnswer = 2 << 2, kNotSent = 3 << 2;

std::string with_file(uint8_t flags, const std::string &file) {
    std::string out(1, static_cast<char>(flags));
    // Low byte first, as the target reads it: 300 bytes give 0x2C 0x01. Two bytes hold at most
    // 65535.
    out += static_cast<char>(file.size() & 0xFF);
    out += static_cast<char>(file.size() >> 8);
    return out + file;
}

// column.<name>.item after the table entry.
std::string instance(uint8_t column, const std::string &name, uint8_t item) {
    std::string out = "\x01";
    // Counts the column, the name's length, its characters and the item: 14 for the 11 characters
    // of agentF/objF. Each must stay below 0xFF, which would take in the next four bytes.
    out += static_cast<char>(2 + name.size() + 1);
    out += static_cast<char>(column);
    out += static_cast<char>(name.size());
    return out + name + static_cast<char>(item);
}

// type_index is a position in the target's kTypes, not an ASN.1 tag; the one-byte length limits
// bytes to 255.
std::string value(uint8_t type_index, const std::string &bytes) {
    return std::string(1, static_cast<char>(type_index)) + static_cast<char>(bytes.size()) + bytes;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const std::string own = "agentF/objF";
    const std::string file = fuzzfiles::registry_record(own, 4242);
    bool ok = true;
    for (uint8_t column = 3; column <= 12; ++column) {
        std::string get = with_file(kGet, file);
        for (uint8_t item = 0; item < 4; ++item) get += instance(column, item % 2 ? own : "agentA/objB", item);
        ok = fuzzfiles::write(dir + "/get-" + std::to_string(column), get) && ok;
    }
    ok = fuzzfiles::write(dir + "/walk", with_file(kGetNext, file) + "\x01\x00" + instance(7, own, 0) +
                                             instance(11, "agentA/objC.3", 5) + "\x00\x01\x01") &&
         ok;
    const std::string number(8, '\x07'), negative("\xf9\xff\xff\xff\xff\xff\xff\xff", 8);
    struct Set {
        const char *name;
        uint8_t column, item;
        std::string value;
    };
    const Set sets[] = {
        {"unsigned", 7, 0, value(1, number)},
        {"signed", 8, 1, value(0, negative)},
        {"string", 9, 2, value(2, "world")},
        {"raw", 10, 3, value(2, "\x01\x02\x03\x04")},
        {"oid", 11, 4, value(3, "\x01\x03\x06\x01\x04\x01")},
        {"wrong-type", 9, 2, value(0, number)},
        {"read-only", 11, 5, value(3, "\x01\x03")},
        {"name", 3, 0, value(2, "x")},
    };
    for (const Set &set : sets) {
        std::string body = instance(set.column, own, set.item) + set.value;
        ok = fuzzfiles::write(dir + "/set-" + set.name, with_file(kSet | kOwnFile, file) + body) && ok;
        ok = fuzzfiles::write(dir + "/set-undo-" + set.name, with_file(kSet | kOwnFile | 0x10, file) + body + body) &&
             ok;
    }
    // The agent refuses, cannot be reached or stays silent: the SET fails in
    // its action phase and is undone.
    const std::string two = instance(7, own, 0) + sets[0].value + instance(9, own, 2) + sets[2].value;
    const struct {
        const char *name;
        uint8_t answer;
    } answers[] = {{"nak", kNak}, {"no-answer", kNoAnswer}, {"not-sent", kNotSent}};
    for (const auto &answer : answers) {
        std::string input = with_file(kSet | kOwnFile | answer.answer, file) + two;
        ok = fuzzfiles::write(dir + "/set-" + answer.name, input) && ok;
    }
    return ok ? 0 : 1;
}
