// Keeps C++ exceptions inside the library: an exported function runs its body
// through guarded() and answers a failure value instead of letting one escape.
#pragma once

#include <utility>

namespace tav {

template <typename Result, typename Body>
Result guarded(Result failure, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

// The same for a body without a result: a failure ends it, and nothing more.
template <typename Body>
void guarded(Body &&body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace tav
