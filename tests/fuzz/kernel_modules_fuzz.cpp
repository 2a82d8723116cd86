// Feeds arbitrary bytes to IsDriverLoadedEx as the kernel's module list at
// /proc/modules, which each run rewrites. The target moves into a private
// mount namespace of its own and lays a tmpfs over /proc there (a kernel
// without modules has no list to bind over), keeping the real proc below it
// for the "self", "thread-self" and own-pid links that the sanitizers read
// through.
// The first line of the input is the name asked for, the rest is the list.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_files.h"
#include "tavcommon.h"

namespace {

const char kListFile[] = "/proc/modules";

bool private_proc() {
    const std::string parked = fuzzfiles::scratch_dir() + "/proc";
    const std::string pid = std::to_string(getpid());
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mkdir(parked.c_str(), 0755) == 0 &&
           mount("/proc", parked.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           mount("tavfuzz", "/proc", "tmpfs", 0, "mode=0755") == 0 && mkdir("/proc/real", 0755) == 0 &&
           mount(parked.c_str(), "/proc/real", nullptr, MS_MOVE, nullptr) == 0 &&
           symlink("real/self", "/proc/self") == 0 && symlink("real/thread-self", "/proc/thread-self") == 0 &&
           symlink(("real/" + pid).c_str(), ("/proc/" + pid).c_str()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!private_proc()) {
        perror("kernel_modules fuzz target: a private /proc needs root");
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view input(reinterpret_cast<const char *>(data), size);
    size_t end = input.find('\n');
    std::string name(input.substr(0, end));
    std::string_view list = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (!fuzzfiles::write(kListFile, list.data(), list.size())) abort();
    int loaded = IsDriverLoadedEx(name.c_str(), 0);
    if (loaded != 0 && loaded != 1) abort();
    if (IsDriverLoadedEx(name.c_str(), 1) != loaded) abort();
    if (IsDriverLoadedEx(nullptr, 1) != 0) abort();
    IsDriverLoaded("ipmi_si");
    return 0;
}
