// Quoting for texts that the library hands to the shell.
#pragma once

#include <string>
#include <string_view>

namespace tav {

// One literal shell word: the text in single quotes, each ' written as '\''.
// Nothing inside it has a special meaning to the shell.
std::string shell_word(std::string_view text);

}  // namespace tav
