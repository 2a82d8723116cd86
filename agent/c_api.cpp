// The C interface of the agent runtime: the exported variables of the agent
// frame and its log, and the functions of the frame, the log, the mailbox
// transport and the traps, each checking its arguments, converting them and
// handing them to the functions of agent/.
#include <signal.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "agent/agent_log.h"
#include "agent/agent_main.h"
#include "agent/agent_state.h"
#include "agent/container_traps.h"
#include "agent/daemon.h"
#include "agent/mailbox.h"
#include "agent/pid_file.h"
#include "agent/trap_mail.h"
#include "agent/traps.h"
#include "tavcommon.h"
#include "util/guard.h"
#include "util/null_argument.h"

namespace {

constexpr size_t kMailSlack = 81;  // room format_unix_mail's buffer has past the text

// A null text counts as empty.
std::string_view text_or_empty(const char *text) { return text != nullptr ? text : ""; }

// No array, or a count below 1, means no entries.
std::span<const TrapRef> entries_of(const TrapRef *entries, int entry_count) {
    if (entries == nullptr || entry_count <= 0) return {};
    return {entries, static_cast<size_t>(entry_count)};
}

}  // namespace

extern "C" {

char *agent;
int32_t main_pid;
int64_t agent_mbox = -1;
int64_t peer_mbox = -1;
uint64_t poll_time = 30;
volatile uint8_t gather_data;
void (*sighandler_sighup)(int) = SIG_IGN;
uint8_t ignore_peer_stop;
int32_t firstpoll;
int32_t debug;
FILE *fout;
char log_dir[80];

void agent_main(int argc, char **argv) noexcept {
    if (argv == nullptr) argc = 0;  // no vector: no program name and no options
    tav::run_agent(argc, argv);
}

int set_poll_time(uint32_t seconds) noexcept {
    poll_time = seconds == 0 ? 1 : seconds;
    return 0;
}

int cfg_trap_state(int state) noexcept { return tav::store_state(tav::trap_state, state) ? 0 : -1; }

int cfg_set_state(int state) noexcept { return tav::store_state(tav::set_state, state) ? 0 : -1; }

int fork2(void) noexcept { return tav::fork_daemon(); }

int remove_agent_file(void) noexcept {
    tav::remove_pid_file();
    return 0;  // whatever happened
}

// The format is the caller's, checked as printf's is.
TAV_PRINTF(1, 2) void die(const char *format, ...) noexcept {
    va_list args;
    va_start(args, format);
    tav::agentlog_vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    exit(1);
}

char agentlog_prefix[100];
char tavlogfile[128];
FILE *tavlogfp;
int32_t TavLogTestFlag;

int agentlog_init(const char *program_path) noexcept { return tav::form_log_prefix(program_path) ? 0 : -1; }

int agentlog_fprintf(FILE *stream, const char *format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int n = tav::agentlog_vfprintf(stream, format, args);
    va_end(args);
    return n;
}

int agentlog_fprintf_webd(const char *format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int n = tav::agentlog_vfprintf_stderr(format, args);
    va_end(args);
    return n;
}

int zyn_msgsnd(int64_t mbox, void *msg, int length) noexcept {
    if (tav::null_argument(msg)) return -1;
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    return tav::send_on_queue(mbox, msg, static_cast<size_t>(length), tav::kLongestSendWait) ? length : -1;
}

int zyn_msgrcv(int64_t mbox, void *buf, int max_length, int nowait) noexcept {
    if (tav::null_argument(buf)) return -1;
    if (max_length < 0) {
        errno = EINVAL;
        return -1;
    }
    return tav::take_mail(mbox, buf, static_cast<size_t>(max_length), nowait != 0);
}

int64_t zyn_find(const char *) noexcept { return tav::find_peer_queue(); }

int64_t zyn_msgget(void) noexcept { return tav::create_peer_queue(); }

int zyn_msgctl(int64_t queue, int operation) noexcept {
    if (operation != 1) return 0;
    return tav::remove_queue(queue) ? 0 : -1;
}

int zyn_delete(int64_t queue) noexcept { return tav::remove_queue(queue) ? 0 : -1; }

char *zyn_errmsg(int) noexcept { return strerror(errno); }

int zyn_msginit(void) noexcept { return 0; }

uint64_t next_msg_seq_id(void) noexcept { return tav::next_sequence_number(); }

int send_trap(RegistryObject *object, uint32_t *varbinds, int count, const char *text, int trap_id) noexcept {
    return tav::guarded(-1, [&] { return tav::raise_trap(object, varbinds, count, text_or_empty(text), trap_id); });
}

int send_compound_trap_ex(TrapRef *entries, int entry_count, const char *text, int trap_id, uint32_t extra) noexcept {
    return tav::guarded(-1, [&] {
        return tav::raise_compound_trap(entries_of(entries, entry_count), text_or_empty(text), trap_id, extra);
    });
}

int send_compound_trap(TrapRef *entries, int entry_count, const char *text, int trap_id) noexcept {
    return tav::guarded(-1, [&] {
        return tav::raise_compound_trap(entries_of(entries, entry_count), text_or_empty(text), trap_id, 0);
    });
}

char *format_unix_mail(const char *text) noexcept {
    std::string_view body = text_or_empty(text);
    return tav::guarded(static_cast<char *>(nullptr), [&] {
        std::string mail = tav::unix_mail_text(body);
        char *copy = static_cast<char *>(malloc(body.size() + kMailSlack));
        if (copy != nullptr) memcpy(copy, mail.c_str(), mail.size() + 1);
        return copy;
    });
}

int send_mail(const char *command, const char *text) noexcept {
    if (tav::null_argument(command)) return -1;
    return tav::send_mail_text(command, text_or_empty(text)) ? 0 : -1;
}

int container_trap_obj(TrapContainer *container, int slot, const char *base_name, int index_count, ...) noexcept {
    if (tav::null_argument(container, base_name)) return -1;
    int indexes[TRAP_CONTAINER_INDEXES];
    int given = 0;
    va_list args;
    va_start(args, index_count);
    for (; given < index_count && given < TRAP_CONTAINER_INDEXES; ++given) indexes[given] = va_arg(args, int);
    va_end(args);
    std::span<const int> taken(indexes, static_cast<size_t>(given));
    return tav::add_container_object(*container, slot, base_name, taken) ? 0 : -1;
}

int container_trap_obj_items(TrapContainer *container, int slot, int count, ...) noexcept {
    if (tav::null_argument(container)) return -1;
    uint32_t *numbers = tav::reserve_container_varbinds(*container, slot, count);
    if (numbers == nullptr) return -1;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) numbers[i] = va_arg(args, uint32_t);
    va_end(args);
    return 0;
}

int send_container_trap(TrapContainer *container, const char *text, int trap_id) noexcept {
    if (tav::null_argument(container)) return -1;
    return tav::send_container(*container, text_or_empty(text), trap_id);
}

}  // extern "C"
