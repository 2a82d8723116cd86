// Octet strings and typed MIB values: construction, release and printing.
#include "mib/mib_value.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Letters, digits and blanks (space, tab) are printed as they are, in every
// locale; other bytes as hex of the byte taken as signed, so 0x80 and above
// print as eight digits.
bool printable_as_is(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           byte == ' ' || byte == '\t';
}

// Prints the "length=" header, the bytes and a line end; a value without an
// octet string prints as an empty one.
int print_bytes(const char *type_name, const octetstring *octets) {
    bool readable = octets != nullptr && octets->data != nullptr;
    int64_t length = readable ? octets->length : 0;
    printf("mib type is %s, length=%d value = \n", type_name, static_cast<int>(length));
    for (int64_t i = 0; i < length; ++i) {
        unsigned char byte = octets->data[i];
        if (printable_as_is(byte))
            printf("%c", byte);
        else
            printf("%02X", static_cast<unsigned>(static_cast<int>(static_cast<signed char>(byte))));
    }
    return printf("\n");
}

}  // namespace

namespace tav {

octetstring *make_octetstring(const void *bytes, size_t length) {
    if (length >= SIZE_MAX) return nullptr;
    auto *string = static_cast<octetstring *>(malloc(sizeof(octetstring)));
    if (string == nullptr) return nullptr;
    string->length = static_cast<int64_t>(length);
    string->data = static_cast<unsigned char *>(malloc(length + 1));
    if (string->data == nullptr) {
        free(string);
        return nullptr;
    }
    if (length > 0) memcpy(string->data, bytes, length);
    string->data[length] = '\0';  // so that text can be read from it directly
    return string;
}

void delete_octetstring(octetstring *string) {
    if (string == nullptr) return;
    free(string->data);
    free(string);
}

zynmibvalue *make_mib_value() { return static_cast<zynmibvalue *>(calloc(1, sizeof(zynmibvalue))); }

void delete_mib_value(zynmibvalue *value) {
    if (value == nullptr) return;
    delete_octetstring(value->octets);
    free(value);
}

int print_mib_value(const zynmibvalue &value) {
    switch (value.type) {
        case ZYN_INTEGER_TYPE:
            return printf("mib type is ZYN_INTEGER_TYPE, value = %ld\n", static_cast<long>(value.ivalue));
        case ZYN_OCTET_PRIM_TYPE:
            return print_bytes("ZYN_OCTET_PRIM_TYPE", value.octets);
        case ZYN_NULL_TYPE:
            return printf("mib type is ZYN_NULL_TYPE\n");
        case ZYN_OBJECT_ID_TYPE: {
            const octetstring *octets = value.octets;
            const char *text =
                octets != nullptr && octets->data != nullptr ? reinterpret_cast<char *>(octets->data) : "";
            return printf("mib type is ZYN_OBJECT_ID_TYPE, value = %s\n", text);
        }
        case ZYN_IP_ADDR_PRIM_TYPE:
            return print_bytes("ZYN_IP_ADDR_PRIM_TYPE", value.octets);
        case ZYN_COUNTER_TYPE:
            return printf("mib type is ZYN_COUNTER_TYPE, value = %lu\n", static_cast<unsigned long>(value.uvalue));
        case ZYN_TIME_TICKS_TYPE:
            return printf("mib type is ZYN_TIME_TICKS_TYPE, value = %lu\n", static_cast<unsigned long>(value.ivalue));
        default:
            return printf("ERROR: mib type is not recognized (%d)\n", value.type);
    }
}

}  // namespace tav
