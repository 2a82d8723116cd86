/*
 * Replaces ioctl and the ZynCi and qx entry points with versions that record their arguments and
 * answer from values a test has set. Everything passes through the one State object returned by
 * state(): a test resets it, scripts the answers, runs the code under test and then reads the
 * recorded calls. Any ioctl request other than 0x5A00 goes on to the next definition in the
 * process.
 */
#include "management_standins.h"

#include <dlfcn.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace standin {

State &state() {
    static State the_state;
    return the_state;
}

namespace {

std::vector<uint8_t> bytes_at(const void *address, size_t size) {
    const auto *start = static_cast<const uint8_t *>(address);
    return {start, start + size};
}

// Copies the value out because a field may be misaligned: the response pointer of a query block
// starts at offset 10.
template <typename T>
T field(const std::vector<uint8_t> &bytes, size_t offset) {
    T value;
    memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

int board_status(int fd, void *argument) {
    StatusCall call;
    call.fd = fd;
    call.control = bytes_at(argument, 32);
    call.packet = bytes_at(field<void *>(call.control, 0), 8);
    call.request_length = field<uint16_t>(call.control, 8);
    call.response = field<void *>(call.control, 16);
    call.response_capacity = field<uint16_t>(call.control, 24);
    state().status_calls.push_back(call);

    StatusAnswer answer;
    // Answers are used in the order queued, one per call; with none left, the defaults give result
    // 0 and leave the response unwritten.
    if (!state().status_answers.empty()) {
        answer = state().status_answers.front();
        state().status_answers.pop_front();
    }
    if (answer.status_byte >= 0) static_cast<uint8_t *>(call.response)[68] = static_cast<uint8_t>(answer.status_byte);
    if (answer.result != 0) errno = answer.error;
    return answer.result;
}

}  // namespace

}  // namespace standin

extern "C" {

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (request == 0x5A00) return standin::board_status(fd, argument);
    using IoctlFn = int (*)(int, unsigned long, ...);
    // RTLD_NEXT finds the definition after this one; an ordinary call to ioctl would come back
    // here and recurse.
    static auto next = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, argument);
}

int ZynCiInitialize(int reserved) {
    standin::state().channel_log.push_back("initialize " + std::to_string(reserved));
    return 0;
}

int ZynCiCreate(int channel, void **handle, int send_slots, int send_size, int receive_slots, int receive_size,
                int32_t flags, void *options) {
    standin::State &s = standin::state();
    s.channel_log.push_back("create");
    s.create_calls.push_back({channel, handle, send_slots, send_size, receive_slots, receive_size, flags, options});
    // A failing call may still leave something behind in the handle.
    *handle = s.create_result == 0 ? s.created_handle : reinterpret_cast<void *>(0xbad);
    return s.create_result;
}

int ZynCiClose(void *handle) {
    char text[32];
    snprintf(text, sizeof text, "close %p", handle);
    standin::state().channel_log.push_back(text);
    return 0;
}

int qxOpenRequest(const char *path, int flags) {
    standin::state().open_calls.push_back(std::string(path) + " " + std::to_string(flags));
    return standin::state().open_result;
}

int qxIoctlRequest(int fd, int code, void *request, int length) {
    standin::State &s = standin::state();
    // Copies 18 bytes whatever length says, since the response address fills bytes 10 to 17.
    standin::PlatformQueryCall call{fd, code, length, standin::bytes_at(request, 18), nullptr};
    call.response = standin::field<void *>(call.block, 10);
    s.query_calls.push_back(call);
    // The whole 16-byte response is the driver's to fill.
    memset(call.response, 0x5a, 16);
    // Must follow the memset, which would overwrite it. The byte is written even when query_result
    // reports a failure, so a caller that ignores the result is caught.
    static_cast<uint8_t *>(call.response)[0] = static_cast<uint8_t>(s.query_answer);
    return s.query_result;
}

}  // extern "C"
