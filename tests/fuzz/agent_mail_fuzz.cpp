// Feeds arbitrary mail to read_mail as the peer would send it: the bytes go
// after mtype onto a private queue that stands for the peer's, and read_mail
// takes and decodes them, SETs included (against the objects of the SET
// target). The library's own wake-up message is passed over: read_mail
// takes it and waits on for a signal that no one sends here. Replies land on
// the same queue and are thrown away after each run.
#include <fcntl.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agent/mail_commands.h"
#include "fuzz_files.h"
#include "set_objects.h"

namespace {

int queue = -1;
int start_dir = -1;

void remove_queue() { msgctl(queue, IPC_RMID, nullptr); }

struct alignas(8) Message {
    int64_t mtype;
    unsigned char body[MAIL_MAX_BODY];
};

// message: zero past the mail's length, as read_mail sees it.
bool waits_for_a_signal(const Message &message, size_t length) {
    MailHeader header;
    memcpy(&header, &message, sizeof header);
    return length == MAIL_REPLY_LEN && header.cmd == 0 && header.dest_mbox == -2 && header.src_mbox == agent_mbox;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // In a private IPC namespace (when allowed) the queue goes with the
    // process however it ends; otherwise it is removed at exit.
    unshare(CLONE_NEWIPC);
    queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    start_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (queue < 0 || start_dir < 0) abort();
    atexit(remove_queue);
    fuzzfiles::quiet_agent_log();
    agent = const_cast<char *>("fuzz");
    main_pid = getpid();
    agent_mbox = main_pid;
    peer_mbox = queue;
    fuzzset::make_objects();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > MAIL_MAX_BODY) return -1;
    Message message{};
    message.mtype = main_pid;
    if (size > 0) memcpy(message.body, data, size);
    if (waits_for_a_signal(message, size)) return -1;
    if (msgsnd(queue, &message, size, IPC_NOWAIT) != 0) abort();

    if (chdir(fuzzfiles::scratch_dir().c_str()) != 0) abort();
    // Each run starts with SETs and traps enabled, whatever the last changed.
    cfg_set_state(0);
    cfg_trap_state(0);
    tav::read_mail(queue);
    if (fchdir(start_dir) != 0) abort();
    // Whatever read_mail left (replies, a message it did not take) goes.
    while (msgrcv(queue, &message, sizeof message.body, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
    peer_mbox = queue;
    return 0;
}
