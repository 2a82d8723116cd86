#include "agent/registry_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tavcommon.h"

namespace tav {
namespace {

constexpr char kRegistryDir[] = REGISTRY_DIR;
constexpr mode_t kMadeDirMode = 0755;

// Each component that does not exist yet, from the top; failures show in the
// chdir that follows.
void make_missing_components() {
    const std::string path = kRegistryDir;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), kMadeDirMode) == 0) chmod(part.c_str(), kMadeDirMode);
    }
    if (mkdir(kRegistryDir, kMadeDirMode) == 0) chmod(kRegistryDir, kMadeDirMode);
}

}  // namespace

int enter_registry_dir() {
    if (chdir(kRegistryDir) == 0) return 0;
    try {
        make_missing_components();
    } catch (...) {  // std::bad_alloc: the chdir below fails as it did
    }
    if (chdir(kRegistryDir) == 0) return 0;
    int error = errno;
    if (chdir("/") != 0) {
        // Nothing is left to try; "/" is always there.
    }
    return error;
}

}  // namespace tav
