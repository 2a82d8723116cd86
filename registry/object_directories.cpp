#include "registry/object_directories.h"

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "tavcommon.h"
#include "util/files.h"

namespace tav {
namespace {

// Enough for any agent's table directories; past it the memory starts again,
// so that directories named once each (a new one per run of something) cannot
// make it grow for the life of the process.
constexpr size_t kMostRemembered = 1024;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The directory texts as the objects' paths give them: relative ones are
// relative to the working directory of the moment, so a change of it (or a
// directory removed behind the library's back) shows only when a write finds
// the directory missing.
std::unordered_set<std::string, TextHash, std::equal_to<>> made;

// What create_dir is given for path: the text before its last '/'.
std::string_view directory_of(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

void make(std::string_view directory) {
    char text[REG_PATH_LEN + 1];  // object paths are shorter than their field
    if (directory.size() >= sizeof text) return;
    memcpy(text, directory.data(), directory.size());
    text[directory.size()] = '\0';
    create_dir(text, true);
}

}  // namespace

void make_object_directory(const char *path) {
    std::string_view directory = directory_of(path);
    if (directory.empty() || made.find(directory) != made.end()) return;
    make(directory);
    try {
        if (made.size() >= kMostRemembered) made.clear();
        made.emplace(directory);
    } catch (...) {  // std::bad_alloc: not remembered, made again next time
    }
}

bool make_object_directory_again(const char *path) {
    std::string_view directory = directory_of(path);
    if (directory.empty() || made.find(directory) == made.end()) return false;
    make(directory);
    return true;
}

}  // namespace tav
