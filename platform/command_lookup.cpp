// Full paths of commands: along PATH in memory, or asked of a shell.
#include "platform/command_lookup.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "util/process.h"
#include "util/shell_word.h"
#include "util/strings.h"

namespace {

constexpr size_t kPathCapacity = 8192;  // texts of at most 8191 characters
constexpr uint32_t kMaxAnswer = 255;    // the shell's answer to find_command_path, newline included
char which_result[kPathCapacity];

bool exists(const char *path) {
    struct stat status;
    return stat(path, &status) == 0;
}

// which_result := parts joined; false when they do not fit.
bool set_result(std::string_view directory, std::string_view name) {
    size_t length = directory.size() + 1 + name.size();
    if (length >= kPathCapacity) return false;
    memcpy(which_result, directory.data(), directory.size());
    which_result[directory.size()] = '/';
    memcpy(which_result + directory.size() + 1, name.data(), name.size());
    which_result[length] = '\0';
    return true;
}

// The lookup run by the shell: the system's which, then the fixed directories.
std::string lookup_script(std::string_view name) {
    std::string word = tav::shell_word(name);
    return "p=$(which -- " + word +
           " 2>/dev/null)\n"
           "if [ -n \"$p\" ]; then printf '%s\\n' \"$p\"; exit 0; fi\n"
           "for d in /usr/local/bin /bin /usr/bin /usr/sbin; do\n"
           "  if [ -x \"$d\"/" +
           word + " ]; then printf '%s\\n' \"$d\"/" + word +
           "; exit 0; fi\n"
           "done\n"
           "exit 1\n";
}

}  // namespace

namespace tav {

char *which(const char *name) {
    if (name[0] == '\0') return nullptr;
    if (name[0] == '/') {
        size_t length = strlen(name);
        if (length >= kPathCapacity) return nullptr;
        memcpy(which_result, name, length + 1);
        return exists(which_result) ? which_result : nullptr;
    }

    const char *search = getenv("PATH");
    if (search == nullptr) return nullptr;
    char search_copy[kPathCapacity];
    size_t search_length = strlen(search);
    if (search_length >= kPathCapacity) return nullptr;
    memcpy(search_copy, search, search_length + 1);

    std::string_view rest(search_copy, search_length);
    std::string_view command(name);
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // A path too long for the buffer is also too long for the kernel, so
        // skipping it loses no match.
        if (entry.empty() || !set_result(entry, command)) continue;
        if (exists(which_result)) return which_result;
    }
    return nullptr;
}

char *find_command_path(const char *name) {
    if (name[0] == '\0') return new_text_copy("");
    // Room for one character more than an answer may have, so that a longer
    // answer shows as cut even where a newline of its own happens to end the
    // part that fits.
    char output[kMaxAnswer + 2];
    uint32_t length = sizeof output;
    if (!run_command(lookup_script(name).c_str(), output, length)) return nullptr;
    if (length > kMaxAnswer) return nullptr;  // cut short: the answer does not fit
    if (length > 0 && output[length - 1] == '\n') {
        output[--length] = '\0';
    } else if (length == kMaxAnswer) {
        return nullptr;  // cut short: the path does not fit the buffer
    }
    return new_text_copy(output);
}

}  // namespace tav
