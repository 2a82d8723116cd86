// Stand-ins for the management software's closed libraries and for the board
// driver's ioctl, defined in the test executable (exported, so the library
// finds them in the process) and scripted by each test.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace standin {

// One answer of the board's status ioctl (request 0x5A00).
struct StatusAnswer {
    int result = 0;
    int error = 0;         // errno when result is not 0
    int status_byte = -1;  // written at offset 68 of the response, unless -1
};

// What one status ioctl received, decoded by the offsets of the board's format.
struct StatusCall {
    int fd;
    std::vector<uint8_t> control;  // the 32-byte control block
    std::vector<uint8_t> packet;   // the 8 bytes its request address points to
    void *response;
    uint16_t request_length, response_capacity;
};

struct ChannelCreateCall {
    int channel;
    void **handle;
    int send_slots, send_size, receive_slots, receive_size;
    int32_t flags;
    void *options;
};

struct PlatformQueryCall {
    int fd, code, length;
    std::vector<uint8_t> block;  // the 18 bytes passed
    void *response;
};

struct State {
    // Board driver.
    std::deque<StatusAnswer> status_answers;  // empty: success, status byte untouched
    std::vector<StatusCall> status_calls;
    // Channel interface.
    int create_result = 0;
    void *created_handle = nullptr;
    std::vector<std::string> channel_log;  // "initialize 0", "create", "close <handle>"
    std::vector<ChannelCreateCall> create_calls;
    // Health-driver requests.
    int open_result = -1;
    std::vector<std::string> open_calls;  // "<path> <flags>"
    int query_result = 0;
    int query_answer = 0;  // written to byte 0 of the response
    std::vector<PlatformQueryCall> query_calls;
};

State &state();

}  // namespace standin
