// Allocation, copies, path splitting, BCD, appending and pattern matching.
#include <cstdlib>
#include <cstring>

#include "tavcommon.h"
#include "util/null_argument.h"

namespace {
char *append_cursor;
}

extern "C" {

void *newspace(uint32_t size) noexcept { return calloc(1, size == 0 ? 1 : size); }

char *newstr(const char *text) noexcept {
    if (tav::null_argument(text)) return nullptr;
    size_t length = strlen(text);
    if (length + 1 > UINT32_MAX) return nullptr;
    char *copy = static_cast<char *>(newspace(static_cast<uint32_t>(length + 1)));
    if (copy != nullptr) memcpy(copy, text, length + 1);
    return copy;
}

int bufcpy(void *dest, const void *source, int count) noexcept {
    int n = count & 0xFFFF;
    if (n > 0 && tav::null_argument(dest, source)) return -1;
    auto *to = static_cast<unsigned char *>(dest);
    auto *from = static_cast<const unsigned char *>(source);
    for (int i = 0; i < n; ++i) to[i] = from[i];  // forward, byte by byte
    return n;
}

int zero_it(void *buffer, int count) noexcept {
    int n = count & 0xFFFF;
    if (n > 0 && tav::null_argument(buffer)) return -1;
    if (n > 0) memset(buffer, 0, static_cast<size_t>(n));
    return n;
}

char *path_end(char *path, int mode) noexcept {
    if (tav::null_argument(path)) return nullptr;
    auto m = static_cast<signed char>(mode & 0xFF);
    if (m < 0) {
        char *slash = strrchr(path, '/');
        if (slash != nullptr)
            *slash = '\0';
        else
            path[0] = '\0';
        return path;
    }
    if (m == 0) {
        char *slash = strrchr(path, '/');
        return slash != nullptr ? slash + 1 : path;
    }
    // The start of the component ending at every m-th slash; the last one wins.
    char *result = path;
    char *component = path;
    int slashes = 0;
    for (char *p = path; *p != '\0'; ++p) {
        if (*p != '/') continue;
        if (++slashes % m == 0) result = component;
        component = p + 1;
    }
    return result;
}

int ctobcd(unsigned char *buffer, int count) noexcept {
    if (count <= 0) return 0;
    if (tav::null_argument(buffer)) return -1;
    for (int i = 0; i < count; ++i) {
        unsigned v = buffer[i];
        buffer[i] = static_cast<unsigned char>(((v / 10) * 16 + v % 10) & 0xFF);
    }
    return count;
}

int append_buf(char *buffer, const char *text, uint32_t room) noexcept {
    if (text == nullptr) {
        append_cursor = buffer;  // no buffer: no text is started
        return tav::null_argument(buffer) ? -1 : 0;
    }
    if (append_cursor == nullptr) return -1;  // no text was started
    size_t standing = strlen(append_cursor);
    size_t length = strlen(text);
    if (standing + length >= room) return -1;
    memcpy(append_cursor, text, length + 1);
    if (length == 0) return -1;
    append_cursor += length;
    return 0;
}

// '*' matches any run, '?' one character, everything else itself. Iterative
// backtracking to the last '*': same answers as trying every run, without
// recursion or exponential time on hostile patterns.
int match_pattern(const char *text, const char *pattern) noexcept {
    if (tav::null_argument(text, pattern)) return -1;
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*text != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return -1;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0' ? 0 : -1;
}

}  // extern "C"
