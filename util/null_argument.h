// The library's rule for null pointers at its entry points: a null pointer
// where a function needs an object is refused, with errno EINVAL, and the
// function answers its failure result; the orderings put a null pointer
// before every object.
#pragma once

#include <cerrno>

namespace tav {

// True, with errno EINVAL, when any of the pointers is null.
template <typename... Pointers>
bool null_argument(Pointers... pointers) noexcept {
    if (((pointers != nullptr) && ...)) return false;
    errno = EINVAL;
    return true;
}

// The order of two pointers of which one at least is null: a null one comes
// before every object, and two null ones are level.
inline int null_order(const void *a, const void *b) noexcept { return (a != nullptr) - (b != nullptr); }

}  // namespace tav
