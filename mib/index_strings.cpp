// Instance indexes as dotted name suffixes (objB.3.-1 is objB with the index
// 3, -1), their ordering, and OID sub-identifiers as dotted text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mib/index_strings.h"
#include "tavcommon.h"
#include "util/null_argument.h"

namespace {

// Room of get_index_name's buffer: the longest base name a registry name
// holds (59 characters) and its terminator.
constexpr size_t kBaseNameRoom = REG_NAME_LEN;
char base_name[kBaseNameRoom];

// The most index values cvt_int_array_to_str writes, and the room each takes
// at most: a dot and a signed 32-bit decimal.
constexpr int kMaxTextValues = 80;
constexpr size_t kValueRoom = 12;

constexpr std::string_view kEnterprisesDotted = "1.3.6.1.4.1.";
constexpr std::string_view kEnterprisesName = "enterprises.";
static_assert(kEnterprisesDotted.size() == kEnterprisesName.size());

bool starts_index(char c) { return (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

size_t tav::index_base_length(const char *name) {
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (name[i] == '.' && starts_index(name[i + 1])) break;
    }
    return i;
}

extern "C" {

char *get_index_name(const char *name) noexcept {
    size_t length = tav::null_argument(name) ? 0 : tav::index_base_length(name);
    if (length >= kBaseNameRoom) length = kBaseNameRoom - 1;  // cut, never written past
    if (length > 0) memcpy(base_name, name, length);
    base_name[length] = '\0';
    return base_name;
}

char *get_index_num(const char *name) noexcept {
    if (tav::null_argument(name)) return nullptr;
    const char *p = name;
    while (*p != '\0') {
        if (*p != '.') {
            ++p;
            continue;
        }
        if (starts_index(p[1])) return const_cast<char *>(p + 1);
        // The character after a '.' is passed over unexamined, but never the
        // terminator of a name that ends in '.'.
        if (p[1] == '\0') return nullptr;
        p += 2;
    }
    return nullptr;
}

int cvt_str_to_int_array(int32_t *index, char *name, uint32_t *count) noexcept {
    if (tav::null_argument(index, name, count)) return -1;
    char *suffix = get_index_num(name);
    if (suffix == nullptr) return -1;
    uint32_t n = 0;
    char *save = nullptr;
    // A registry object holds REG_MAX_INDEX components: no more are stored.
    for (char *token = strtok_r(suffix, ".", &save); token != nullptr; token = strtok_r(nullptr, ".", &save)) {
        index[n++] = static_cast<int32_t>(static_cast<uint32_t>(strtol(token, nullptr, 10)));
        if (n == REG_MAX_INDEX) break;
    }
    *count = n;
    return 0;
}

int cvt_int_array_to_str(char *text, const int32_t *index, int count) noexcept {
    // It has no failure result: a refusal answers 0 too.
    if (tav::null_argument(text) || (count > 0 && tav::null_argument(index))) return 0;
    text[0] = '\0';
    int n = count < kMaxTextValues ? count : kMaxTextValues;
    size_t used = 0;
    for (int i = 0; i < n; ++i) {
        // The caller's room holds kValueRoom characters per value and the terminator.
        int written = snprintf(text + used, kValueRoom + 1, ".%d", index[i]);
        if (written < 0) break;
        used += static_cast<size_t>(written);
    }
    return 0;
}

int intcmp(const int32_t *a, const int32_t *b, int count) noexcept {
    if (a == nullptr || b == nullptr) return tav::null_order(a, b);
    int i = 0;
    do {
        if (a[i] != b[i]) return static_cast<int32_t>(static_cast<uint32_t>(a[i]) - static_cast<uint32_t>(b[i]));
    } while (++i < count);
    return 0;
}

int convert_intoid_to_str(char *text, int size, const uint32_t *words, int byte_length) noexcept {
    if (tav::null_argument(text) || size < 1) return -1;  // no room even for the empty text
    int n = byte_length > 0 ? byte_length / 4 : 0;
    if (n > 0 && tav::null_argument(words)) return -1;
    text[0] = '\0';
    int used = 0;
    for (int i = 0; i < n; ++i) {
        char number[16];
        int length = snprintf(number, sizeof number, "%d", static_cast<int32_t>(words[i]));
        if (used + length + 1 >= size) return -1;
        if (i > 0) text[used++] = '.';
        memcpy(text + used, number, static_cast<size_t>(length) + 1);
        used += length;
    }
    if (std::string_view(text).starts_with(kEnterprisesDotted))
        memcpy(text, kEnterprisesName.data(), kEnterprisesName.size());
    return 0;
}

}  // extern "C"
