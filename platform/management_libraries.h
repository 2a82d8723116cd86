// The management software's closed libraries, taken from the agent process at
// run time: an agent that does not provide them still loads this library, and
// each missing function is answered as a failing call by its caller.
#pragma once

#include <cstdint>

namespace tav {

// Channel interface.
using ZynCiInitializeFn = int (*)(int reserved);
using ZynCiCreateFn = int (*)(int channel, void **handle, int send_slots, int send_size, int receive_slots,
                              int receive_size, int32_t flags, void *options);
using ZynCiCloseFn = int (*)(void *handle);
// Health-driver requests.
using QxOpenRequestFn = int (*)(const char *path, int flags);
using QxIoctlRequestFn = int (*)(int fd, int code, void *request, int length);

struct ManagementLibraries {
    ZynCiInitializeFn ci_initialize;
    ZynCiCreateFn ci_create;
    ZynCiCloseFn ci_close;
    QxOpenRequestFn open_request;
    QxIoctlRequestFn ioctl_request;
};

// Looks the functions up in the process on every call, so that a library the
// agent loads later is found too; a function that is not there is null.
ManagementLibraries management_libraries();

}  // namespace tav
