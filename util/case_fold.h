// ASCII case: texts compared without regard to it, and upper-cased in place.
// Only the letters A to Z and a to z are folded, in every locale.
#pragma once

namespace tav {

// The difference of the first bytes that differ after folding to lower case,
// 0 when the texts are equal so.
int compare_ignoring_case(const char *a, const char *b);

// Turns a to z into A to Z in place.
void to_upper_case(char *text);

}  // namespace tav
