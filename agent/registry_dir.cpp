#include "agent/registry_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tavcommon.h"
#include "util/directories.h"

namespace tav {
namespace {

constexpr char kRegistryDir[] = REGISTRY_DIR;
constexpr mode_t kMadeDirMode = 0755;

// Each component that does not exist yet, from the top, exactly 0755: made
// under an empty umask, so that no chmod by name follows, which a link
// planted in a directory another user can write would redirect. Failures
// show in the chdir that follows.
void make_missing_components() {
    const mode_t saved = umask(0);
    try {
        make_directories(kRegistryDir, true, kMadeDirMode);
    } catch (...) {  // std::bad_alloc
    }
    umask(saved);
}

}  // namespace

int enter_registry_dir() {
    if (chdir(kRegistryDir) == 0) return 0;
    make_missing_components();
    if (chdir(kRegistryDir) == 0) return 0;
    int error = errno;
    if (chdir("/") != 0) {
        // Nothing is left to try; "/" is always there.
    }
    return error;
}

}  // namespace tav
