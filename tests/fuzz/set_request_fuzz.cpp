// Feeds arbitrary mail to the agent's SET handling, as read_mail hands it
// over: the received buffer (mtype and what followed it) and the length the
// queue reported, against a few objects in obj_Q. The buffer is exactly as
// long as the mail, so that any read past what arrived shows. The objects'
// files are written in a scratch directory; the fuzzer's own paths stay
// relative to where it was started.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/set_request.h"
#include "fuzz_files.h"
#include "set_objects.h"
#include "tavcommon.h"

namespace {
int start_dir = -1;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    start_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start_dir < 0) abort();
    fuzzfiles::quiet_agent_log();
    fuzzset::make_objects();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < sizeof(int64_t) || size > sizeof(int64_t) + MAIL_MAX_BODY) return -1;
    std::vector<unsigned char> message(data, data + size);
    if (chdir(fuzzfiles::scratch_dir().c_str()) != 0) abort();
    uint64_t answer = tav::apply_set_request(message.data(), static_cast<long>(size - sizeof(int64_t)));
    if (fchdir(start_dir) != 0 || (answer != MAIL_ACK && answer != MAIL_NAK)) abort();
    return 0;
}
