// A queue filled to its last byte by another process, with mail for a
// mailbox that nobody reads (as a dead agent's unanswered SETs do), and that
// mail taken off again. Header-only, for the tests and the benchmarks.
#pragma once

#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace tavtest {

inline constexpr long kDeadMailbox = 4000000;

// True when a child process filled queue until not one byte was left.
inline bool fill_to_the_last_byte(int queue) {
    pid_t filler = fork();
    if (filler == 0) {
        std::vector<unsigned char> mail(8 + 8192, 0);
        std::memcpy(mail.data(), &kDeadMailbox, sizeof kDeadMailbox);
        for (;;) {
            msqid_ds attributes{};
            if (msgctl(queue, IPC_STAT, &attributes) != 0) _exit(1);
            std::size_t room = attributes.msg_qbytes - attributes.__msg_cbytes;
            if (room == 0) _exit(0);
            msgsnd(queue, mail.data(), std::min<std::size_t>(room, 8192), IPC_NOWAIT);
        }
    }
    int status = -1;
    return filler > 0 && waitpid(filler, &status, 0) == filler && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool queue_full(int queue) {
    msqid_ds attributes{};
    return msgctl(queue, IPC_STAT, &attributes) == 0 && attributes.__msg_cbytes == attributes.msg_qbytes;
}

inline void take_dead_mail(int queue) {
    std::vector<unsigned char> mail(8 + 8192);
    while (msgrcv(queue, mail.data(), 8192, kDeadMailbox, IPC_NOWAIT) >= 0) {
    }
}

}  // namespace tavtest
