// Writes a starting corpus for the CONNECT target: queues of each owner and
// a few modes, answers that accept or refuse, stray mail before the answer
// (another sequence number, another mailbox, a message too long for the
// agent, one too short for a header) and counters about to wrap.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "tavcommon.h"

namespace {

enum Owner : unsigned char { kSelf = 0, kRoot = 1, kAnother = 2 };

std::string number(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// One message of the input: flags, length and the bytes after mtype.
std::string message(std::string body, bool other_mailbox = false) {
    return std::string(1, other_mailbox ? '\1' : '\0') + number(static_cast<uint32_t>(body.size()), 2) + body;
}

// The 44 bytes after mtype of an answer.
std::string answer(uint32_t seq, uint64_t cmd) {
    MailHeader header{};
    header.dest_mbox = 3;
    header.src_mbox = 1;
    header.seq_id = seq;
    header.cmd = cmd;
    std::string body(MAIL_REPLY_LEN, '\0');
    memcpy(body.data(), reinterpret_cast<const char *>(&header) + sizeof(int64_t), sizeof header - sizeof(int64_t));
    return body;
}

std::string input(Owner owner, uint32_t mode, uint32_t counter, int traps, const std::vector<std::string> &messages) {
    std::string out(1, static_cast<char>(owner));
    out += number(mode, 2) + number(counter, 4) + static_cast<char>(traps);
    for (const std::string &m : messages) out += m;
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const struct {
        const char *name;
        std::string bytes;
    } seeds[] = {
        {"ack", input(kSelf, 0600, 0, 0, {message(answer(1, MAIL_ACK))})},
        {"nak", input(kRoot, 0600, 0, 1, {message(answer(1, MAIL_NAK))})},
        {"stray-then-ack",
         input(kRoot, 0600, 41, 3,
               {message(answer(7, MAIL_ACK)), message(answer(42, MAIL_ACK), true), message(answer(42, MAIL_PING)),
                message(answer(42, MAIL_ACK)), message(answer(42, MAIL_NAK))})},
        {"long-then-ack", input(kSelf, 0600, 0, 2,
                                {message(answer(1, MAIL_ACK) + std::string(3000, 'x')), message(answer(1, MAIL_ACK))})},
        {"short-then-ack",
         input(kSelf, 0600, 0, 0, {message(answer(1, MAIL_ACK).substr(0, 20)), message(answer(1, MAIL_ACK))})},
        {"empty-then-ack", input(kSelf, 0600, 0, 0, {message(""), message(answer(1, MAIL_ACK))})},
        {"wraps-to-high", input(kSelf, 0600, 0x7FFFFFFF, 2, {message(answer(0x80000000u, MAIL_ACK))})},
        {"wraps-to-one", input(kSelf, 0600, 0x80000000u, 2, {message(answer(1, MAIL_ACK))})},
        {"group-may-read", input(kSelf, 0640, 0, 0, {message(answer(1, MAIL_ACK))})},
        {"others-may-write", input(kRoot, 0602, 0, 0, {message(answer(1, MAIL_ACK))})},
        {"another-owner", input(kAnother, 0600, 0, 0, {message(answer(1, MAIL_ACK))})},
        {"owner-may-not-write", input(kSelf, 0400, 0, 0, {message(answer(1, MAIL_ACK))})},
    };
    bool ok = true;
    for (const auto &seed : seeds) ok = fuzzfiles::write(dir + "/" + seed.name, seed.bytes) && ok;
    return ok ? 0 : 1;
}
