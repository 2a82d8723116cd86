/*
 * Sets a queue's byte limit and words each refusal for the user; the trial on a private queue runs
 * the same function as the real change, so both refuse for the same reasons.
 */
#include "queue_limit.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

namespace tavpeer {
namespace {

std::optional<unsigned long> kernel_setting(const char *name) {
    std::ifstream file(std::string("/proc/sys/kernel/") + name);
    unsigned long value = 0;
    if (!(file >> value)) return std::nullopt;
    return value;
}

std::string shown(const char *name, std::optional<unsigned long> value) {
    return std::string("kernel.") + name + " = " + (value ? std::to_string(*value) : "?");
}

}  // namespace

std::string set_queue_limit(const PeerQueue &queue, unsigned long bytes) {
    const std::string wanted = std::to_string(bytes);
    std::optional<unsigned long> longest = kernel_setting("msgmax");
    // When msgmax cannot be read, this check is skipped and the kernel decides alone. With msgmax
    // at 8192, a limit of 8191 is refused and 8192 goes on.
    if (longest && bytes < *longest)
        return "a queue byte limit of " + wanted + " is below the longest message (" + shown("msgmax", longest) + ")";
    if (queue.set_byte_limit(bytes)) return "";
    // Saved at once, since building the text below may change errno.
    int error = errno;
    std::string refusal = "cannot set the queue's byte limit to " + wanted + ": " + std::strerror(error);
    if (error == EPERM)
        refusal += " (a limit above " + shown("msgmnb", kernel_setting("msgmnb")) + " needs CAP_SYS_RESOURCE)";
    return refusal;
}

std::string try_queue_limit(unsigned long bytes) {
    int id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (id < 0) return std::string("cannot make a queue to try the byte limit on: ") + std::strerror(errno);
    PeerQueue trial(id);
    std::string refusal = set_queue_limit(trial, bytes);
    // remove stands first in the condition so that it runs even after a refusal: a System V queue
    // outlives its process. An earlier refusal is kept over the failure to remove.
    if (!trial.remove() && refusal.empty())
        refusal = std::string("cannot remove the queue the byte limit was tried on: ") + std::strerror(errno);
    return refusal;
}

}  // namespace tavpeer
