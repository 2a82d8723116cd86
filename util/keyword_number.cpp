// The number that follows a keyword in a text such as an SMBIOS designation
// ("CPU SLOT 2", "PROC 1 DIMM 3").
#include "util/keyword_number.h"

#include <climits>
#include <cstring>

#include "util/case_fold.h"

namespace {

constexpr size_t kParseCopyLength = 255;

bool is_separator(char c) { return c == ' ' || c == '\t'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace tav {

std::optional<int> number_after_keyword(const char *text, const char *keyword) {
    char copy[kParseCopyLength + 1];
    size_t length = strnlen(text, kParseCopyLength);
    memcpy(copy, text, length);
    copy[length] = '\0';

    // Tokens are cut out in place, like strtok with " \t".
    char *tokens[kParseCopyLength / 2 + 1];
    size_t count = 0;
    for (char *p = copy; *p != '\0';) {
        while (is_separator(*p)) *p++ = '\0';
        if (*p == '\0') break;
        tokens[count++] = p;
        while (*p != '\0' && !is_separator(*p)) ++p;
    }

    size_t i = 0;
    while (i < count && compare_ignoring_case(tokens[i], keyword) != 0) ++i;
    if (i + 1 >= count) return std::nullopt;
    const char *digits = tokens[i + 1];
    while (*digits != '\0' && !is_digit(*digits)) ++digits;
    if (*digits == '\0') return std::nullopt;
    long long value = 0;
    for (; is_digit(*digits); ++digits)
        value = value < INT_MAX ? value * 10 + (*digits - '0') : value;  // digits past int range clamp
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace tav
