// Feeds arbitrary command lines to tavpeer: the arguments read into what
// they ask for (the command, PID, VALUE, --timeout, serve's options with
// --queue-bytes, the registry path an OBJECT names), and --queue-bytes tried
// on a private queue as serve tries it before it touches the agents' queue.
// Nothing is run: a line is refused or read before anything is done for it.
//
// Checks, against the grammar written out again here (numbers as strtol reads
// them in decimal, each in its range): a line is refused exactly when the
// grammar refuses it, and then with a first line on standard error that
// starts "tavpeer: "; an accepted line says nothing and carries exactly the
// values the grammar gives; a byte limit below the longest message is refused
// and one up to kernel.msgmnb is not.
//
// Input: the arguments after the program's name, separated by zero bytes.
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "fuzz_files.h"
#include "queue_limit.h"
#include "tavcommon.h"

namespace {

using tavpeer::Invocation;

constexpr size_t kMostArguments = 12;

int errors = -1;         // standard error while a line is read
int fuzzer_errors = -1;  // and the descriptor that stands there otherwise
unsigned long longest_message = 0, queue_bytes = 0;

// A decimal number as strtol takes it: blanks, a sign, digits, nothing after.
std::optional<long> decimal(const std::string &text, long low, long high) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return std::nullopt;
    __int128 value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return std::nullopt;
        value = value * 10 + (text[at] - '0');
        if (value > static_cast<__int128>(LONG_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < low || value > high) return std::nullopt;
    return static_cast<long>(value);
}

std::string registry_path(const std::string &argument) {
    for (const char *start : {"/", "./", "../"})
        if (argument.rfind(start, 0) == 0) return argument;
    if (argument == "." || argument == "..") return argument;
    return std::string(REGISTRY_DIR) + "/" + argument;
}

// The grammar: what the line asks for, or nothing when it is refused.
std::optional<Invocation> grammar(std::vector<std::string> args) {
    Invocation out;
    while (!args.empty() && args[0] == "--timeout") {
        if (args.size() < 2) return std::nullopt;
        auto seconds = decimal(args[1], 1, 3600);
        if (!seconds) return std::nullopt;
        out.timeout_seconds = static_cast<int>(*seconds);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return std::nullopt;
    const std::string name = args[0];
    const size_t given = args.size() - 1;
    if (name == "--help" || name == "-h") return out;
    if (name == "serve") {
        out.kind = Invocation::Kind::serve;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--refuse") {
                out.serve.refuse = true;
            } else if (args[i] == "--replace") {
                out.serve.replace = true;
            } else if (args[i] == "--queue-bytes") {
                if (i + 1 == args.size()) return std::nullopt;
                auto bytes = decimal(args[++i], 1, INT32_MAX);
                if (!bytes) return std::nullopt;
                out.serve.queue_bytes = static_cast<unsigned long>(*bytes);
            } else if (args[i] == "--agentx") {
                out.serve.agentx = true;
                if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) out.serve.agentx_socket = args[++i];
            } else {
                return std::nullopt;
            }
        }
        return out;
    }
    auto pid = given >= 1 ? decimal(args[1], 2, INT32_MAX) : std::nullopt;
    if (name == "ping" || name == "debug" || name == "drop" || name == "stop") {
        if (given != 1 || !pid) return std::nullopt;
        out.kind = Invocation::Kind::command;
        out.name = name;
        out.pid = *pid;
        return out;
    }
    if (name == "setstate" || name == "trapstate") {
        auto value = given == 2 ? decimal(args[2], INT32_MIN, INT32_MAX) : std::nullopt;
        if (given != 2 || !pid || !value) return std::nullopt;
        out.kind = Invocation::Kind::command;
        out.name = name;
        out.pid = *pid;
        out.value = static_cast<int>(*value);
        return out;
    }
    if (name == "set") {
        if (given != 4 || !pid) return std::nullopt;
        out.kind = Invocation::Kind::set;
        out.pid = *pid;
        out.object = registry_path(args[2]);
        out.item = args[3];
        out.value_text = args[4];
        return out;
    }
    if (name == "dump") {
        if (given > 1) return std::nullopt;
        out.kind = Invocation::Kind::dump;
        out.object = given == 1 ? registry_path(args[1]) : std::string(REGISTRY_DIR);
        return out;
    }
    return std::nullopt;
}

bool same(const Invocation &a, const Invocation &b) {
    return a.kind == b.kind && a.timeout_seconds == b.timeout_seconds && a.serve.refuse == b.serve.refuse &&
           a.serve.replace == b.serve.replace && a.serve.agentx == b.serve.agentx &&
           a.serve.agentx_socket == b.serve.agentx_socket && a.serve.queue_bytes == b.serve.queue_bytes &&
           a.name == b.name && a.pid == b.pid && a.value == b.value && a.object == b.object && a.item == b.item &&
           a.value_text == b.value_text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // --queue-bytes is tried on private queues.
    fuzzfiles::private_namespaces();
    longest_message = fuzzfiles::kernel_setting("msgmax");
    queue_bytes = fuzzfiles::kernel_setting("msgmnb");
    // The refusals are read back from a file of their own; the sanitizers'
    // reports keep the standard error the fuzzer was given.
    errors = memfd_create("tavpeer-command-line-errors", MFD_CLOEXEC);
    fuzzer_errors = dup(STDERR_FILENO);
    if (errors < 0 || fuzzer_errors < 0) abort();
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(fuzzer_errors)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> args;
    std::string input(reinterpret_cast<const char *>(data), size);
    for (size_t start = 0; start <= input.size() && args.size() < kMostArguments;) {
        size_t end = input.find('\0', start);
        if (end == std::string::npos) end = input.size();
        args.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    if (size == 0) args.clear();

    if (dup2(errors, STDERR_FILENO) != STDERR_FILENO) abort();
    const std::optional<Invocation> read = tavpeer::read_command_line(args);
    if (dup2(fuzzer_errors, STDERR_FILENO) != STDERR_FILENO) abort();
    const std::string refusal = fuzzfiles::take_written(errors);

    const std::optional<Invocation> expected = grammar(args);
    if (read.has_value() != expected.has_value()) abort();
    if (!read) {
        if (refusal.rfind("tavpeer: ", 0) != 0 || refusal.back() != '\n') abort();
        return 0;
    }
    if (!refusal.empty() || !same(*read, *expected)) abort();

    if (read->serve.queue_bytes) {
        const unsigned long bytes = *read->serve.queue_bytes;
        const std::string refused = tavpeer::try_queue_limit(bytes);
        if (bytes < longest_message && refused.find("below the longest message") == std::string::npos) abort();
        if (bytes >= longest_message && bytes <= queue_bytes && !refused.empty()) abort();
    }
    return 0;
}
