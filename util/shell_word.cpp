/*
 * Wraps text in single quotes: it's becomes 'it'\''s', and empty text still makes a word, ''.
 */
#include "util/shell_word.h"

namespace tav {

std::string shell_word(std::string_view text) {
    std::string word;
    word.reserve(text.size() + 2);
    word += '\'';
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    word += '\'';
    return word;
}

}  // namespace tav
