// Whether a kernel driver is loaded, from the start of the kernel's module list.
#include "platform/kernel_modules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "util/descriptor_io.h"
#include "util/raii.h"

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

namespace tav {

bool driver_loaded(const char *name, bool reuse) {
    if (!reuse && !read_module_list()) return false;
    return strstr(modules_text, name) != nullptr;
}

}  // namespace tav
