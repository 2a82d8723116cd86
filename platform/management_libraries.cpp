/*
 * Resolves functions by name among the symbols already visible in the process, without loading any
 * library itself.
 */
#include "platform/management_libraries.h"

#include <dlfcn.h>

namespace tav {

namespace {

template <typename Fn>
Fn process_function(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

ManagementLibraries management_libraries() {
    // The initializers are positional, so their order must stay that of the struct's fields.
    return {
        process_function<ZynCiInitializeFn>("ZynCiInitialize"), process_function<ZynCiCreateFn>("ZynCiCreate"),
        process_function<ZynCiCloseFn>("ZynCiClose"),           process_function<QxOpenRequestFn>("qxOpenRequest"),
        process_function<QxIoctlRequestFn>("qxIoctlRequest"),
    };
}

}  // namespace tav
