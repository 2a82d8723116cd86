// Writes a starting corpus for the command client target: each command
// answered at once, and replies that are not the one awaited (another
// sequence number, a command that is no reply, a message too short for a
// header, mail for another mailbox, a stale answer of the same sequence
// number left before the command runs) ahead of the answer.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "tavcommon.h"

namespace {

std::string number(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The 44 bytes after mtype of a reply.
std::string reply(uint32_t seq, uint64_t cmd) {
    MailHeader header{};
    header.src_mbox = 4242;
    header.seq_id = seq;
    header.cmd = cmd;
    std::string body(MAIL_REPLY_LEN, '\0');
    memcpy(body.data(), reinterpret_cast<const char *>(&header) + sizeof(int64_t), sizeof header - sizeof(int64_t));
    return body;
}

enum : char { kAfter = 0, kBefore = 1, kOther = 2 };

std::string message(char flags, const std::string &body) {
    return std::string(1, flags) + number(static_cast<uint32_t>(body.size()), 2) + body;
}

std::string input(int command, int32_t value, uint32_t seq, bool nak, const std::vector<std::string> &messages) {
    std::string out(1, static_cast<char>(command));
    out += number(static_cast<uint32_t>(value), 4) + number(seq, 4) + static_cast<char>(nak ? 1 : 0);
    for (const std::string &m : messages) out += m;
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const std::vector<std::string> stray = {
        message(kBefore, reply(77, MAIL_ACK)), message(kAfter, reply(76, MAIL_ACK)),
        message(kAfter, reply(77, MAIL_PING)), message(kAfter, reply(77, MAIL_ACK).substr(0, 25)),
        message(kOther, reply(77, MAIL_ACK)),  message(kAfter, reply(77, MAIL_NAK)),
        message(kAfter, reply(77, MAIL_ACK)),
    };
    const struct {
        const char *name;
        std::string bytes;
    } seeds[] = {
        {"ping", input(0, 0, 77, false, {})},
        {"debug", input(1, 0, 77, false, {message(kBefore, reply(77, MAIL_ACK))})},
        {"stop-nak", input(3, 0, 77, true, {})},
        {"setstate-on", input(4, 1, 77, false, {})},
        {"setstate-off-nak", input(4, 0, 77, true, {})},
        {"trapstate-asked-off", input(5, -3, 77, false, {})},
        {"ping-stray", input(0, 0, 77, false, stray)},
        {"setstate-stray", input(4, 5, 77, true, stray)},
    };
    bool ok = true;
    for (const auto &seed : seeds) ok = fuzzfiles::write(dir + "/" + seed.name, seed.bytes) && ok;
    return ok ? 0 : 1;
}
