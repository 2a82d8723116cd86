#include "agent/registry_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "tavcommon.h"

namespace tav {
namespace {

constexpr char kRegistryDir[] = REGISTRY_DIR;
constexpr mode_t kMadeDirMode = 0755;

// The registry directory, each missing component made exactly 0755 on the
// way: under an empty umask, so that no chmod by name follows.
std::optional<UniqueFd> open_registry_dir(PathRefusal &why) {
    const mode_t saved = umask(0);
    std::optional<UniqueFd> dir = open_trusted_directory(
        AT_FDCWD, kRegistryDir, DirectoryRule{.private_end = true, .make_mode = kMadeDirMode}, why);
    umask(saved);
    return dir;
}

// The agent's subdirectory, when it has one: nothing there, or something
// that is no directory, is left to what creates its objects. Walked again
// from "/", through the directories just checked, for messages that name it.
bool agents_subdirectory_trusted(const char *agent_name, PathRefusal &why) {
    if (agent_name == nullptr || agent_name[0] == '\0' || strcmp(agent_name, ".") == 0 || strcmp(agent_name, "..") == 0)
        return true;
    PathRefusal found;
    std::string path = std::string(kRegistryDir) + "/" + agent_name;
    if (open_trusted_directory(AT_FDCWD, path, DirectoryRule{.private_end = true}, found)) return true;
    if (found.error == ENOENT || found.error == ENOTDIR) return true;
    why = std::move(found);
    return false;
}

}  // namespace

bool enter_registry_dir(const char *agent_name, PathRefusal &why) noexcept {
    try {
        std::optional<UniqueFd> dir = open_registry_dir(why);
        if (dir && agents_subdirectory_trusted(agent_name, why)) {
            if (fchdir(dir->get()) == 0) return true;
            why.error = errno;
            why.reason.clear();
        }
    } catch (const std::bad_alloc &) {
        why.error = ENOMEM;
        why.reason.clear();
    }
    if (chdir("/") != 0) {
        // Nothing is left to try; "/" is always there.
    }
    return false;
}

}  // namespace tav
