// ASCII case: texts compared without regard to it, and upper-cased in place.
#include "util/case_fold.h"

namespace {

char fold_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

namespace tav {

int compare_ignoring_case(const char *a, const char *b) {
    for (;; ++a, ++b) {
        auto x = static_cast<unsigned char>(fold_lower(*a));
        auto y = static_cast<unsigned char>(fold_lower(*b));
        if (x != y || x == 0) return x - y;
    }
}

void to_upper_case(char *text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

}  // namespace tav
