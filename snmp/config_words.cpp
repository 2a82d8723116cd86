#include "snmp/config_words.h"

#include "snmp/snmp_config.h"

namespace tav {

namespace {

bool is_white(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }

// Where the next word starts; npos at the end of the line or at a comment.
std::size_t next_word(std::string_view line, std::size_t at) {
    while (at < line.size() && is_white(line[at])) ++at;
    return at < line.size() && line[at] != '#' ? at : std::string_view::npos;
}

// Reads the word at `at` into word and returns where it ends.
std::size_t read_word(std::string_view line, std::size_t at, std::string &word) {
    word.clear();
    char quote = line[at] == '"' || line[at] == '\'' ? line[at] : '\0';
    if (quote != '\0') ++at;
    while (at < line.size() && (quote != '\0' ? line[at] != quote : !is_white(line[at]))) {
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        word += line[at++];
    }
    if (quote != '\0' && at < line.size()) ++at;  // the closing quote
    return at;
}

}  // namespace

std::size_t read_words(std::string_view line, std::span<std::string> out) {
    std::size_t count = 0;
    for (std::size_t at = next_word(line, 0); count < out.size() && at != std::string_view::npos;
         at = next_word(line, at))
        at = read_word(line, at, out[count++]);
    return count;
}

}  // namespace tav
