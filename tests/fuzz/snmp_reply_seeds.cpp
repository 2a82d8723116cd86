// Writes a starting corpus for the SNMP reply target: responses as snmpd and
// the tests' crafted responder send them, with integers of each kind, texts,
// exceptions, an error status with extra bindings and a wrong type.
#include <cstdint>
#include <string>

#include "fuzz_files.h"

namespace {

// Encodes one BER element. Up to 127 bytes the length is a single byte; beyond that 0x82 announces
// two bytes, high one first, so 300 becomes 82 01 2C. Values over 65535 bytes would not fit this
// form.
std::string tlv(uint8_t tag, const std::string &value) {
    std::string out(1, static_cast<char>(tag));
    if (value.size() < 0x80) {
        out += static_cast<char>(value.size());
    } else {
        out += '\x82';
        out += static_cast<char>(value.size() >> 8);
        out += static_cast<char>(value.size() & 0xFF);
    }
    return out + value;
}

// The OID 1.3.6.1.2.1.1.7.0, whose first two numbers share one byte: 1 * 40 + 3 = 0x2B. The
// explicit 8 keeps the final zero byte, which would otherwise end the text.
const std::string kName = tlv(0x06, std::string("\x2b\x06\x01\x02\x01\x01\x07\x00", 8));

std::string binding(const std::string &value) { return tlv(0x30, kName + value); }

// Puts request id 5, error status, error index and the binding list into a response PDU. The index
// is 1 for a nonzero status and 0 otherwise.
std::string response(uint8_t status, const std::string &bindings) {
    return tlv(0xA2, tlv(0x02, "\x05") + tlv(0x02, std::string(1, static_cast<char>(status))) +
                         tlv(0x02, std::string(1, status ? '\x01' : '\x00')) + tlv(0x30, bindings));
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    struct Seed {
        const char *name;
        // The second is one more than the buffer's capacity: 11 gives room for exactly the ten
        // digits of "text", 4 leaves room for three, and 0 means a capacity of -1.
        uint8_t flags, capacity_plus_one;
        std::string pdu;
    };
    const Seed seeds[] = {
        {"integer", 0, 11, response(0, binding(tlv(0x02, "\x48")))},
        {"timeticks", 4, 11, response(0, binding(tlv(0x43, "\x01\x00\x00\x00")))},
        {"counter64", 4, 11, response(0, binding(tlv(0x46, "\x01\x02\x03\x04\x05\x06\x07\x08\x09")))},
        {"text", 0, 11, response(0, binding(tlv(0x04, "0123456789")))},
        {"text-short-buffer", 0, 4, response(0, binding(tlv(0x04, "0123456789")))},
        {"text-zero", 0, 200, response(0, binding(tlv(0x04, std::string("ab\0cd", 5))))},
        {"long-text", 0, 255, response(0, binding(tlv(0x04, std::string(300, 'x'))))},
        {"no-room", 0, 0, response(0, binding(tlv(0x04, "x")))},
        {"no-such-object", 4, 11, response(0, binding(tlv(0x80, "")))},
        {"end-of-view", 4, 11, response(0, binding(tlv(0x82, "")))},
        {"null", 0, 11, response(0, binding(tlv(0x05, "")))},
        {"no-bindings", 0, 11, response(0, "")},
        {"error-extra-binding", 0, 11, response(2, binding(tlv(0x05, "")) + binding(tlv(0x05, "")))},
        {"ipaddress", 0, 11, response(0, binding(tlv(0x40, "\x7f\x00\x00\x01")))},
        {"timeout", 1, 11, ""},
        {"failure-with-reply", 3, 11, response(0, binding(tlv(0x02, "\x48")))},
    };
    bool ok = true;
    for (const Seed &seed : seeds) {
        // The target reads the flags from byte 0, the capacity from byte 1 and the PDU from byte 2
        // on, so this order must match. The time-out seed has no PDU and is two bytes long.
        std::string input(1, static_cast<char>(seed.flags));
        input += static_cast<char>(seed.capacity_plus_one);
        ok = fuzzfiles::write(dir + "/" + seed.name, input + seed.pdu) && ok;
    }
    return ok ? 0 : 1;
}
