// The library's fixed paths as tavpeer meets them: the registry directory,
// under which names are looked up, and the path the agents' queue is keyed by.
#include <sys/stat.h>

#include <string>

#include "agent/mailbox.h"
#include "commands.h"
#include "output.h"
#include "tavcommon.h"

namespace tavpeer {

std::string registry_path(const std::string &argument) {
    bool is_path = argument == "." || argument == ".." || argument.rfind("/", 0) == 0 || argument.rfind("./", 0) == 0 ||
                   argument.rfind("../", 0) == 0;
    return is_path ? argument : std::string(REGISTRY_DIR) + "/" + argument;
}

bool key_path_present() {
    struct stat st;
    if (stat(tav::kPeerKeyPath, &st) == 0) return true;
    complain(
        "%s does not exist: the agents' queue is keyed by it; create it as root"
        " (install -d -m 0755 %s) or install the package that does",
        tav::kPeerKeyPath, tav::kPeerKeyPath);
    return false;
}

}  // namespace tavpeer
