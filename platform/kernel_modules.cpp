// Whether a kernel driver is loaded, from the start of the kernel's module list.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "tavcommon.h"
#include "util/raii.h"
#include "util/descriptor_io.h"
#include "util/null_argument.h"

namespace {

char modules_text[4096];

// The first sizeof modules_text - 1 bytes of the list; an empty text when it
// cannot be opened.
bool read_module_list() {
    modules_text[0] = '\0';
    tav::UniqueFd file(open("/proc/modules", O_RDONLY | O_CLOEXEC));
    if (!file) return false;
    size_t got = tav::read_up_to(file.get(), modules_text, sizeof modules_text - 1);
    modules_text[got] = '\0';
    return true;
}

}  // namespace

extern "C" {

int IsDriverLoadedEx(const char *name, int reuse) noexcept {
    if (tav::null_argument(name)) return 0;
    if (reuse == 0 && !read_module_list()) return 0;
    return strstr(modules_text, name) != nullptr ? 1 : 0;
}

int IsDriverLoaded(const char *name) noexcept { return IsDriverLoadedEx(name, 0); }

}  // extern "C"
