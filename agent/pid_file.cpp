#include "agent/pid_file.h"

#include <string>

#include "tavcommon.h"
#include "util/files.h"
#include "util/guard.h"

namespace tav {

void remove_pid_file() {
    // The name is built to the agent's full length, so a long name removes its
    // own file and never a shorter namesake's.
    if (agent == nullptr || agent[0] == '\0') return;
    guarded([] { remove_file((std::string("/var/run/") + agent + ".pid").c_str()); });
}

}  // namespace tav
