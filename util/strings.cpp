// Allocation, path splitting, BCD, appending and pattern matching.
#include "util/strings.h"

#include <cstdlib>
#include <cstring>

namespace {
char *append_cursor;
}

namespace tav {

void *new_zeroed(uint32_t size) { return calloc(1, size == 0 ? 1 : size); }

char *new_text_copy(const char *text) {
    size_t length = strlen(text);
    if (length + 1 > UINT32_MAX) return nullptr;
    char *copy = static_cast<char *>(new_zeroed(static_cast<uint32_t>(length + 1)));
    if (copy != nullptr) memcpy(copy, text, length + 1);
    return copy;
}

char *path_end(char *path, signed char mode) {
    if (mode < 0) {
        char *slash = strrchr(path, '/');
        if (slash != nullptr)
            *slash = '\0';
        else
            path[0] = '\0';
        return path;
    }
    if (mode == 0) {
        char *slash = strrchr(path, '/');
        return slash != nullptr ? slash + 1 : path;
    }
    // The start of the component ending at every mode-th slash; the last one wins.
    char *result = path;
    char *component = path;
    int slashes = 0;
    for (char *p = path; *p != '\0'; ++p) {
        if (*p != '/') continue;
        if (++slashes % mode == 0) result = component;
        component = p + 1;
    }
    return result;
}

void to_bcd(unsigned char *buffer, int count) {
    for (int i = 0; i < count; ++i) {
        unsigned v = buffer[i];
        buffer[i] = static_cast<unsigned char>(((v / 10) * 16 + v % 10) & 0xFF);
    }
}

void start_appending(char *buffer) { append_cursor = buffer; }

bool append_text(const char *text, uint32_t room) {
    if (append_cursor == nullptr) return false;  // no text was started
    size_t standing = strlen(append_cursor);
    size_t length = strlen(text);
    if (standing + length >= room) return false;
    memcpy(append_cursor, text, length + 1);
    if (length == 0) return false;
    append_cursor += length;
    return true;
}

// Iterative backtracking to the last '*': same answers as trying every run,
// without recursion or exponential time on hostile patterns.
bool match_pattern(const char *text, const char *pattern) {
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
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

}  // namespace tav
