// The remote management board: its device node and status request, or the
// management software's channel when no node opens.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/board_requests.h"
#include "platform/management_libraries.h"
#include "tavcommon.h"
#include "util/null_argument.h"

namespace {

constexpr const char *kBoardNodes[] = {"/dev/wtbd", "/dev/zynhealth/wtbd"};

// While wtb_fd is not -1, initializeWatchtower answers from it without opening a node or asking
// for the status again.
int32_t wtb_fd = -1;
void *wtb_ci_handle = nullptr;
int wtb_class = 0;

// Class 5 when the channel is created, 0 (and no handle) otherwise.
void create_channel() {
    tav::ManagementLibraries libraries = tav::management_libraries();
    if (libraries.ci_initialize != nullptr) libraries.ci_initialize(0);
    bool created =
        libraries.ci_create != nullptr && libraries.ci_create(0, &wtb_ci_handle, 10, 4096, 10, 4096, 0, nullptr) == 0;
    if (created) {
        wtb_class = 5;
    } else {
        wtb_class = 0;
        // A handle written by a failed create must not survive: null is what makes the next
        // initializeWatchtower try the channel again.
        wtb_ci_handle = nullptr;
    }
}

}  // namespace

extern "C" {

// Gives the ioctl's own result, or -1 for a null argument; response must have room for
// kWtbResponseSize bytes.
int GetWTBStatus(int32_t *fd, void *response) noexcept {
    if (tav::null_argument(fd, response)) return -1;
    tav::WtbRequestPacket packet{};
    packet.length = sizeof packet;
    packet.command = tav::kWtbStatusCommand;
    tav::WtbControlBlock control{};
    control.request = &packet;
    control.request_length = sizeof packet;
    control.response = response;
    control.response_capacity = tav::kWtbResponseSize;

    int result = -1;
    // Only a failure with EBUSY is tried again, at once and for at most five calls in all; the
    // last result stands.
    for (int attempt = 0; attempt < tav::kWtbBusyAttempts; ++attempt) {
        result = ioctl(*fd, tav::kWtbStatusIoctl, &control);
        if (result == 0 || errno != EBUSY) break;
    }
    return result;
}

int initializeWatchtower(void **ci_handle, int32_t *fd) noexcept {
    if (fd != nullptr) *fd = -1;
    if (ci_handle != nullptr) *ci_handle = nullptr;
    if (wtb_fd != -1) {
        if (fd != nullptr) *fd = wtb_fd;
        return wtb_class;
    }

    for (const char *node : kBoardNodes) {
        wtb_fd = open(node, O_RDWR);
        if (wtb_fd != -1) break;
    }
    if (fd != nullptr) *fd = wtb_fd;

    if (wtb_fd == -1) {
        // The nodes are tried first even when a channel exists; an existing channel is then
        // reused, so repeated calls do not create a second one.
        if (wtb_ci_handle == nullptr) create_channel();
        if (ci_handle != nullptr) *ci_handle = wtb_ci_handle;
        return wtb_class;
    }

    unsigned char response[tav::kWtbResponseSize] = {};
    int32_t node_fd = wtb_fd;
    if (GetWTBStatus(&node_fd, response) == 0) {
        // A status byte of 1 at offset 68 gives class 3, and 2 gives class 4.
        if (response[tav::kWtbStatusOffset] == 1)
            wtb_class = 3;
        else if (response[tav::kWtbStatusOffset] == 2)
            wtb_class = 4;
    }
    return wtb_class;
}

// The descriptor and the handle are both cleared first, since initializeWatchtower would otherwise
// hand the old ones back. A descriptor that a caller got earlier is closed by this and must be
// replaced with the new one.
int reinitializeWatchtower(void **ci_handle, int32_t *fd) noexcept {
    if (wtb_fd != -1) {
        close(wtb_fd);
        wtb_fd = -1;
    }
    if (wtb_ci_handle != nullptr) {
        tav::ZynCiCloseFn ci_close = tav::management_libraries().ci_close;
        if (ci_close != nullptr) ci_close(wtb_ci_handle);
        wtb_ci_handle = nullptr;
    }
    return initializeWatchtower(ci_handle, fd);
}

int getWTBClass(void) noexcept { return wtb_class; }

}  // extern "C"
