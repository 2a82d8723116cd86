// ASCII case: texts compared without regard to it, and upper-cased in place.
// Only the letters A to Z and a to z are folded, in every locale.
#include "tavcommon.h"
#include "util/null_argument.h"

namespace {

char fold_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

extern "C" {

int strcmpi(const char *a, const char *b) noexcept {
    if (a == nullptr || b == nullptr) return tav::null_order(a, b);
    for (;; ++a, ++b) {
        auto x = static_cast<unsigned char>(fold_lower(*a));
        auto y = static_cast<unsigned char>(fold_lower(*b));
        if (x != y || x == 0) return x - y;
    }
}

void strupr(char *text) noexcept {
    if (tav::null_argument(text)) return;
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

}  // extern "C"
