// Writes a starting corpus for the serve target: in each mode, agents that
// connect, send traps naming the fixture objects and disconnect; replies;
// mail too short for a header, cut at the peer's limit, from no mailbox, or
// of a command the peer does not know; and a peer that refuses agents.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "tavcommon.h"

namespace {

constexpr char kAgentx = 1, kRefuse = 2;

template <class Record>
void append(std::string &out, const Record &record) {
    out.append(reinterpret_cast<const char *>(&record), sizeof record);
}

MailHeader header(uint64_t cmd, int64_t src, uint32_t seq) {
    MailHeader h{};
    h.mtype = 1;
    h.dest_mbox = 7;
    h.src_mbox = src;
    h.seq_id = seq;
    h.cmd = cmd;
    return h;
}

// The bytes after mtype of a message with a header and then body.
std::string mail(uint64_t cmd, int64_t src, uint32_t seq, const std::string &body = std::string(12, '\0')) {
    std::string out;
    append(out, header(cmd, src, seq));
    out += body;
    return out.substr(sizeof(int64_t));
}

std::string named(uint64_t cmd, int64_t src, uint32_t seq, const std::string &name) {
    return mail(cmd, src, seq, name + std::string(1, '\0') + std::string(12, '\0'));
}

std::string trap(int64_t src, uint32_t seq, const char *object) {
    const uint32_t varbinds[] = {0, 2};
    const char text[] = "Trap-ID=12\n\nfan failed";
    TrapMessage message{header(MAIL_TRAP, src, seq), {}};
    strcpy(message.object.name, object);
    message.object.trap_id = 12;
    message.object.index[0] = 3;
    message.object.index_count = 1;
    message.object.length = sizeof message.object + sizeof varbinds;
    message.object.count = 2;
    std::string out;
    append(out, message);
    append(out, varbinds);
    out.append(text, sizeof text);
    out.append(12, '\0');
    return out.substr(sizeof(int64_t));
}

// One message of the input: flags, length and bytes.
std::string message(const std::string &body, bool cut = false) {
    std::string out(1, cut ? '\1' : '\0');
    out += static_cast<char>(body.size() & 0xFF);
    out += static_cast<char>(body.size() >> 8);
    return out + body;
}

std::string input(char flags, const std::vector<std::string> &bodies, bool last_cut = false) {
    std::string out(1, flags);
    for (size_t i = 0; i < bodies.size(); ++i) out += message(bodies[i], last_cut && i + 1 == bodies.size());
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const std::vector<std::string> session = {named(MAIL_CONNECT, 4242, 1, "agentA"), trap(4242, 2, "agentA/objB"),
                                              trap(4242, 3, TRAP_NO_OBJECT), mail(MAIL_ACK, 4242, 9),
                                              named(MAIL_DISCONNECT, 4242, 4, "agentA")};
    const std::vector<std::string> odd = {std::string(20, '\1'), mail(MAIL_CONNECT, 1, 5), mail(99, 4242, 6),
                                          mail(MAIL_TRAP, 4242, 7), mail(MAIL_COMPOUND_TRAP, 4242, 8)};
    const struct {
        const char *name;
        std::string bytes;
    } seeds[] = {
        {"session", input(0, session)},
        {"session-agentx", input(kAgentx, session)},
        {"refused", input(kRefuse, {named(MAIL_CONNECT, 4343, 1, "agentB")})},
        {"odd", input(0, odd)},
        {"odd-agentx", input(kAgentx, odd)},
        {"cut", input(0, {named(MAIL_CONNECT, 4242, 1, "agentA")}, true)},
        {"cut-agentx", input(kAgentx, {trap(4242, 2, "agentA/objB")}, true)},
    };
    bool ok = true;
    for (const auto &seed : seeds) ok = fuzzfiles::write(dir + "/" + seed.name, seed.bytes) && ok;
    return ok ? 0 : 1;
}
