// Instance indexes as dotted name suffixes (objB.3.-1 is objB with the index
// 3, -1), their ordering, and OID sub-identifiers as dotted text.
#include "mib/index_strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mib/oid.h"
#include "tavcommon.h"

namespace {

using tav::kDottedCharsPerSubid;
using tav::kEnterprisesPrefix;
using tav::kEnterprisesWord;

// The most index values format_index writes.
constexpr int kMaxTextValues = 80;

// The word takes the prefix's place in the text.
static_assert(kEnterprisesPrefix.size() == kEnterprisesWord.size());

bool starts_index(char c) { return (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

namespace tav {

size_t index_base_length(const char *name) {
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (name[i] == '.' && starts_index(name[i + 1])) break;
    }
    return i;
}

const char *index_suffix(const char *name) {
    const char *p = name;
    while (*p != '\0') {
        if (*p != '.') {
            ++p;
            continue;
        }
        if (starts_index(p[1])) return p + 1;
        // The character after a '.' is passed over unexamined, but never the
        // terminator of a name that ends in '.'.
        if (p[1] == '\0') return nullptr;
        p += 2;
    }
    return nullptr;
}

bool parse_index(char *name, int32_t *index, uint32_t &count) {
    const char *found = index_suffix(name);
    if (found == nullptr) return false;
    char *suffix = name + (found - name);
    uint32_t n = 0;
    char *save = nullptr;
    // A registry object holds REG_MAX_INDEX components: no more are stored.
    for (char *token = strtok_r(suffix, ".", &save); token != nullptr; token = strtok_r(nullptr, ".", &save)) {
        index[n++] = static_cast<int32_t>(static_cast<uint32_t>(strtol(token, nullptr, 10)));
        if (n == REG_MAX_INDEX) break;
    }
    count = n;
    return true;
}

void format_index(char *text, const int32_t *index, int count) {
    text[0] = '\0';
    int n = count < kMaxTextValues ? count : kMaxTextValues;
    size_t used = 0;
    for (int i = 0; i < n; ++i) {
        // The caller's room holds kDottedCharsPerSubid characters per value and the terminator.
        int written = snprintf(text + used, kDottedCharsPerSubid + 1, ".%d", index[i]);
        if (written < 0) break;
        used += static_cast<size_t>(written);
    }
}

int compare_index(const int32_t *a, const int32_t *b, int count) {
    int i = 0;
    do {
        if (a[i] != b[i]) return static_cast<int32_t>(static_cast<uint32_t>(a[i]) - static_cast<uint32_t>(b[i]));
    } while (++i < count);
    return 0;
}

bool format_word_oid(char *text, int size, const uint32_t *words, int count) {
    text[0] = '\0';
    int used = 0;
    for (int i = 0; i < count; ++i) {
        char number[16];
        int length = snprintf(number, sizeof number, "%d", static_cast<int32_t>(words[i]));
        if (used + length + 1 >= size) return false;
        if (i > 0) text[used++] = '.';
        memcpy(text + used, number, static_cast<size_t>(length) + 1);
        used += length;
    }
    std::string_view shown(text);
    if (shown.starts_with(kEnterprisesPrefix) && shown.size() > kEnterprisesPrefix.size() &&
        shown[kEnterprisesPrefix.size()] == '.')
        memcpy(text, kEnterprisesWord.data(), kEnterprisesWord.size());
    return true;
}

}  // namespace tav
