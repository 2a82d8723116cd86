// Whether the server is of the Vm250 platform, asked of the health driver.
#include "platform/vm250.h"

#include <unistd.h>

#include <cstdio>

#include "agent/agent_log.h"
#include "platform/board_requests.h"
#include "platform/management_libraries.h"

namespace tav {

bool is_vm250() {
    ManagementLibraries libraries = management_libraries();
    int fd = libraries.open_request != nullptr ? libraries.open_request(kHealthRequestPath, 0) : -1;
    if (fd < 0) {
        agentlog(stderr, "WARNING: Cannot open /dev/zynhealth/cdt\n");
        return false;
    }

    unsigned char response[kPlatformResponseSize] = {};
    PlatformQuery query{};
    query.kind = 15;
    query.item = 5002;
    query.selector = 0;
    query.response = response;
    bool answer = false;
    if (libraries.ioctl_request != nullptr &&
        libraries.ioctl_request(fd, kPlatformQueryCode, &query, sizeof query) == 0)
        answer = response[0] == kVm250Answer;
    close(fd);
    return answer;
}

}  // namespace tav
