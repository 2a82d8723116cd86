// Byte layouts of the requests sent to the management board and the platform's
// health driver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav {

// Status request on the board's device node.
inline constexpr unsigned long kWtbStatusIoctl = 0x5A00;
inline constexpr uint16_t kWtbStatusCommand = 2;
inline constexpr std::size_t kWtbResponseSize = 100;
inline constexpr std::size_t kWtbStatusOffset = 68;  // status byte in the response
inline constexpr int kWtbBusyAttempts = 5;

struct WtbRequestPacket {
    uint16_t length;  // the packet's own length, 8
    uint16_t reserved1;
    uint16_t command;  // kWtbStatusCommand
    uint16_t reserved2;
};
static_assert(sizeof(WtbRequestPacket) == 8);
static_assert(offsetof(WtbRequestPacket, length) == 0);
static_assert(offsetof(WtbRequestPacket, command) == 4);

// The ioctl argument: where the request is and where the answer goes.
struct WtbControlBlock {
    void *request;
    uint16_t request_length;
    uint8_t reserved1[6];
    void *response;
    uint16_t response_capacity;
    uint8_t reserved2[6];
};
static_assert(sizeof(WtbControlBlock) == 32);
static_assert(offsetof(WtbControlBlock, request) == 0);
static_assert(offsetof(WtbControlBlock, request_length) == 8);
static_assert(offsetof(WtbControlBlock, response) == 16);
static_assert(offsetof(WtbControlBlock, response_capacity) == 24);

// Platform query of checkIfVm250, sent with qxIoctlRequest.
inline constexpr const char *kHealthRequestPath = "/dev/zynhealth/cdt";
inline constexpr int kPlatformQueryCode = 69;
inline constexpr std::size_t kPlatformResponseSize = 16;
inline constexpr uint8_t kVm250Answer = 18;  // byte 0 of the response on a Vm250

struct [[gnu::packed]] PlatformQuery {
    uint32_t kind;     // 15
    uint16_t item;     // 5002
    uint8_t selector;  // 0
    uint8_t reserved[3];
    void *response;  // kPlatformResponseSize bytes
};
static_assert(sizeof(PlatformQuery) == 18);
static_assert(offsetof(PlatformQuery, kind) == 0);
static_assert(offsetof(PlatformQuery, item) == 4);
static_assert(offsetof(PlatformQuery, selector) == 6);
static_assert(offsetof(PlatformQuery, reserved) == 7);
static_assert(offsetof(PlatformQuery, response) == 10);

}  // namespace tav
