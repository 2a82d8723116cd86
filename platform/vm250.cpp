// Whether the server is of the Vm250 platform, asked of the health driver.
#include <unistd.h>

#include <cstdio>

#include "agent/agent_log.h"
#include "platform/board_requests.h"
#include "platform/management_libraries.h"
#include "tavcommon.h"

extern "C" int checkIfVm250(void) noexcept {
    tav::ManagementLibraries libraries = tav::management_libraries();
    int fd = libraries.open_request != nullptr ? libraries.open_request(tav::kHealthRequestPath, 0) : -1;
    if (fd < 0) {
        tav::agentlog(stderr, "WARNING: Cannot open /dev/zynhealth/cdt\n");
        return 0;
    }

    unsigned char response[tav::kPlatformResponseSize] = {};
    tav::PlatformQuery query{};
    query.kind = 15;
    query.item = 5002;
    query.selector = 0;
    query.response = response;
    int answer = 0;
    if (libraries.ioctl_request != nullptr &&
        libraries.ioctl_request(fd, tav::kPlatformQueryCode, &query, sizeof query) == 0)
        answer = response[0] == tav::kVm250Answer ? 1 : 0;
    close(fd);
    return answer;
}
