// File and directory operations. Removals walk their path as root may and
// follow no link inside what they remove; copies run /bin/cp through the
// shell, every path quoted as one literal word.
#include "util/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavcommon.h"
#include "util/guard.h"
#include "util/process.h"
#include "util/raii.h"
#include "util/shell_word.h"
#include "util/trusted_path.h"

namespace {

constexpr std::string_view kProtectedDir = REGISTRY_DIR;
constexpr size_t kCommandRoom = PATH_MAX;  // a command line holds less, terminator included

char command_output[256];

// Runs a command line built by this file; one that does not fit the room is refused.
bool run(const std::string &command) {
    if (command.size() >= kCommandRoom) return false;
    uint32_t length = sizeof command_output;
    return tav::run_command(command.c_str(), command_output, length);
}

bool remove_entry(int dir, const char *name);

// Removes everything inside the directory name of dir, entered through a
// descriptor opened without following a link: one swapped in since the look
// is not entered. The names are read first, then removed.
bool empty_directory(int dir, const char *name) {
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::unique_ptr<DIR, tav::DirCloser> listing(fdopendir(fd));
    if (!listing) {
        close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(listing.get())) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    bool emptied = true;
    for (const std::string &entry : names) emptied = remove_entry(dirfd(listing.get()), entry.c_str()) && emptied;
    return emptied;
}

// Removes the entry name of dir, and for a directory everything in it first.
// A link is removed as a link. True when nothing is left of it.
bool remove_entry(int dir, const char *name) {
    if (unlinkat(dir, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR) return false;
    bool emptied = empty_directory(dir, name);
    return (unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && emptied;
}

// What remove_file and remove_tree remove: the last component of path in a
// directory reached as trusted_path.h walks; true when nothing is there.
bool remove_path(const char *path, bool whole_tree) {
    tav::PathRefusal why;
    std::optional<tav::TrustedParent> parent = tav::open_trusted_parent(path, why);
    if (!parent) return why.error == ENOENT || why.error == ENOTDIR;  // nothing there to remove
    const std::string &name = parent->name;
    if (name.empty() || name == "." || name == "..") return false;  // as rm, which refuses these
    if (!whole_tree) return unlinkat(parent->dir.get(), name.c_str(), 0) == 0 || errno == ENOENT;
    return remove_entry(parent->dir.get(), name.c_str());
}

}  // namespace

namespace tav {

bool remove_file(const char *path) { return remove_path(path, false); }

bool remove_tree(const char *path) noexcept {
    if (path == kProtectedDir) return true;
    return guarded(false, [&] { return remove_path(path, true); });
}

bool copy_directory_contents(const char *source_dir, const char *dest_dir) {
    // The * stays outside the quotes so that the shell expands it.
    return run("/bin/cp -- " + shell_word(source_dir) + "/* " + shell_word(std::string(dest_dir) + "/.") +
               " >/dev/null 2>&1");
}

bool copy_file(const char *source, const char *dest) {
    return run("/bin/cp -- " + shell_word(source) + " " + shell_word(dest));
}

bool find_entry(const char *directory, const char *name) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory));
    if (!dir) return false;
    while (struct dirent *entry = readdir(dir.get())) {
        if (strcmp(entry->d_name, name) == 0) return true;
    }
    return false;
}

bool list_directory(const char *directory, char *name, DIR *&handle) {
    if (handle == nullptr) {
        handle = opendir(directory);
        if (handle == nullptr) return false;
    }
    while (struct dirent *entry = readdir(handle)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        strcpy(name, entry->d_name);  // the caller's room holds NAME_MAX + 1
        return true;
    }
    closedir(handle);
    handle = nullptr;
    return false;
}

bool find_listed_entry(const char *directory, const char *name) {
    char entry[NAME_MAX + 1];
    DIR *handle = nullptr;
    while (list_directory(directory, entry, handle)) {
        if (strcmp(entry, name) == 0) {
            closedir(handle);
            return true;
        }
    }
    return false;
}

bool is_empty_directory(const char *directory) {
    char entry[NAME_MAX + 1];
    DIR *handle = nullptr;
    if (!list_directory(directory, entry, handle)) return true;
    closedir(handle);
    return false;
}

void make_directories(std::string path, bool whole, mode_t mode) {
    // The search starts at 1 so that a leading slash does not yield an empty name. "/a/b/c" makes
    // "/a", then "/a/b", and "/a/b/c" only when whole.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // Ends the C string at this slash for mkdir; the slash is put back before the next search.
        path[slash] = '\0';
        mkdir(path.c_str(), mode);
        path[slash] = '/';
    }
    if (whole) mkdir(path.c_str(), mode);
}

void create_dir(const char *path, bool whole) noexcept {
    guarded([&] { make_directories(path, whole, 0700); });
}

bool create_file(const char *path, const char *mode) {
    create_dir(path, false);
    std::unique_ptr<FILE, FileCloser> file(fopen(path, mode));
    return file != nullptr;
}

}  // namespace tav
