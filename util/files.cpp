// File and directory operations. Removals walk their path as root may and
// follow no link inside what they remove; copies run /bin/cp through the
// shell, every path quoted as one literal word.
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
#include "util/directories.h"
#include "util/guard.h"
#include "util/null_argument.h"
#include "util/raii.h"
#include "util/shell_word.h"
#include "util/trusted_path.h"

namespace {

constexpr std::string_view kProtectedDir = REGISTRY_DIR;
constexpr size_t kCommandRoom = PATH_MAX;  // a command line holds less, terminator included
constexpr size_t kCwdRoom = 64;

char command_output[256];
struct stat status_buffer;

// Runs a command line built by this file; one that does not fit the room is refused.
int run(const std::string &command) {
    if (command.size() >= kCommandRoom) return -1;
    uint32_t length = sizeof command_output;
    return process_linux_cmd(command.c_str(), command_output, &length);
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

// What remove_file and remove_all_dir remove: the last component of path in
// a directory reached as trusted_path.h walks; true when nothing is there.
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

extern "C" {

int remove_file(const char *path) noexcept {
    if (!tav::null_argument(path)) remove_path(path, false);
    return 0;
}

int remove_all_dir(const char *path) noexcept {
    if (tav::null_argument(path)) return -1;
    if (path == kProtectedDir) return 0;
    return tav::guarded(-1, [&] { return remove_path(path, true) ? 0 : -1; });
}

int remove_dir(const char *path) noexcept {
    if (tav::null_argument(path)) return -1;
    return rmdir(path) == 0 ? 0 : -1;
}

int copy_dir(const char *source_dir, const char *dest_dir) noexcept {
    if (tav::null_argument(source_dir, dest_dir)) return -1;
    // The * stays outside the quotes so that the shell expands it.
    return tav::guarded(-1, [&] {
        return run("/bin/cp -- " + tav::shell_word(source_dir) + "/* " + tav::shell_word(std::string(dest_dir) + "/.") +
                   " >/dev/null 2>&1");
    });
}

int copy_files(const char *source, const char *dest) noexcept {
    if (tav::null_argument(source, dest)) return -1;
    return tav::guarded(-1, [&] { return run("/bin/cp -- " + tav::shell_word(source) + " " + tav::shell_word(dest)); });
}

int find_file(const char *directory, const char *name) noexcept {
    if (tav::null_argument(directory, name)) return -1;
    std::unique_ptr<DIR, tav::DirCloser> dir(opendir(directory));
    if (!dir) return -1;
    while (struct dirent *entry = readdir(dir.get())) {
        if (strcmp(entry->d_name, name) == 0) return 0;
    }
    return -1;
}

int get_dir(const char *path) noexcept {
    if (tav::null_argument(path)) return -1;
    tav::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    return fd ? 0 : -1;
}

char *get_cwd(void) noexcept {
    char *path = static_cast<char *>(malloc(kCwdRoom));
    if (path != nullptr && getcwd(path, kCwdRoom) == nullptr) {
        free(path);
        path = nullptr;
    }
    return path;
}

int create_dir(const char *path, int whole) noexcept {
    if (tav::null_argument(path)) return 0;  // it answers 0 whatever happens
    return tav::guarded(0, [&] {
        tav::make_directories(path, whole == 1, 0700);
        return 0;
    });
}

int create_file(const char *path, const char *mode) noexcept {
    if (tav::null_argument(path, mode)) return -1;
    create_dir(path, 0);
    std::unique_ptr<FILE, tav::FileCloser> file(fopen(path, mode));
    return file ? 0 : -1;
}

struct stat *get_file_stat(const char *path) noexcept {
    if (tav::null_argument(path) || path[0] == '\0') return nullptr;
    return stat(path, &status_buffer) == 0 ? &status_buffer : nullptr;
}

int create_dir_file(const char *directory, const char *name, const char *mode) noexcept {
    if (tav::null_argument(directory, name, mode)) return -1;
    return tav::guarded(-1, [&] { return create_file((std::string(directory) + "/" + name).c_str(), mode); });
}

int list_dir(const char *directory, char *name, DIR **handle) noexcept {
    if (tav::null_argument(name, handle)) return -1;
    if (*handle == nullptr) {
        if (tav::null_argument(directory)) return -1;
        *handle = opendir(directory);
        if (*handle == nullptr) return -1;
    }
    while (struct dirent *entry = readdir(*handle)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        strcpy(name, entry->d_name);  // the caller's room holds NAME_MAX + 1
        return 0;
    }
    closedir(*handle);
    *handle = nullptr;
    return -1;
}

int rfind_file(const char *directory, const char *name) noexcept {
    if (tav::null_argument(directory, name)) return -1;
    char entry[NAME_MAX + 1];
    DIR *handle = nullptr;
    while (list_dir(directory, entry, &handle) == 0) {
        if (strcmp(entry, name) == 0) {
            closedir(handle);
            return 0;
        }
    }
    return -1;
}

// A directory that cannot be listed (a null one among them) counts as empty.
int is_empty_dir(const char *directory) noexcept {
    char entry[NAME_MAX + 1];
    DIR *handle = nullptr;
    if (list_dir(directory, entry, &handle) != 0) return 1;
    closedir(handle);
    return 0;
}

}  // extern "C"

namespace tav {

void make_directories(std::string path, bool whole, mode_t mode) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        path[slash] = '\0';
        mkdir(path.c_str(), mode);
        path[slash] = '/';
    }
    if (whole) mkdir(path.c_str(), mode);
}

}  // namespace tav
