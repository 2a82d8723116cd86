// The remote management board: its device node and status request, or the
// management software's channel when no node opens.
#include "platform/management_board.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/board_requests.h"
#include "platform/management_libraries.h"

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

namespace tav {

int board_status(int fd, void *response) {
    WtbRequestPacket packet{};
    packet.length = sizeof packet;
    packet.command = kWtbStatusCommand;
    WtbControlBlock control{};
    control.request = &packet;
    control.request_length = sizeof packet;
    control.response = response;
    control.response_capacity = kWtbResponseSize;

    int result = -1;
    for (int attempt = 0; attempt < kWtbBusyAttempts; ++attempt) {
        result = ioctl(fd, kWtbStatusIoctl, &control);
        if (result == 0 || errno != EBUSY) break;
    }
    return result;
}

int initialize_board(void **ci_handle, int32_t *fd) {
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
        if (wtb_ci_handle == nullptr) create_channel();
        if (ci_handle != nullptr) *ci_handle = wtb_ci_handle;
        return wtb_class;
    }

    unsigned char response[kWtbResponseSize] = {};
    if (board_status(wtb_fd, response) == 0) {
        if (response[kWtbStatusOffset] == 1)
            wtb_class = 3;
        else if (response[kWtbStatusOffset] == 2)
            wtb_class = 4;
    }
    return wtb_class;
}

int reinitialize_board(void **ci_handle, int32_t *fd) {
    if (wtb_fd != -1) {
        close(wtb_fd);
        wtb_fd = -1;
    }
    if (wtb_ci_handle != nullptr) {
        ZynCiCloseFn ci_close = management_libraries().ci_close;
        if (ci_close != nullptr) ci_close(wtb_ci_handle);
        wtb_ci_handle = nullptr;
    }
    return initialize_board(ci_handle, fd);
}

int board_class() { return wtb_class; }

}  // namespace tav
