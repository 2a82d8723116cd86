// The C interface of the platform facts: arguments checked, converted, and
// handed to the functions of platform/.
#include <cstdint>

#include "platform/appliance.h"
#include "platform/command_lookup.h"
#include "platform/distro_id.h"
#include "platform/kernel_modules.h"
#include "platform/management_board.h"
#include "platform/vm250.h"
#include "tavcommon.h"
#include "util/guard.h"
#include "util/null_argument.h"

extern "C" {

int distroid_init(void) noexcept { return tav::load_distro_id() ? 0 : -1; }

void distroid_exit(void) noexcept { tav::release_distro_id(); }

char *distroid_vendor(void) noexcept { return tav::distro_id_value("vendor"); }
char *distroid_name(void) noexcept { return tav::distro_id_value("name"); }
char *distroid_flavor(void) noexcept { return tav::distro_id_value("flavor"); }
char *distroid_version(void) noexcept { return tav::distro_id_value("version"); }
char *distroid_description(void) noexcept { return tav::distro_id_value("description"); }

int IsDriverLoadedEx(const char *name, int reuse) noexcept {
    if (tav::null_argument(name)) return 0;
    return tav::driver_loaded(name, reuse != 0) ? 1 : 0;
}

int IsDriverLoaded(const char *name) noexcept {
    if (tav::null_argument(name)) return 0;
    return tav::driver_loaded(name, false) ? 1 : 0;
}

int GetWTBStatus(int32_t *fd, void *response) noexcept {
    if (tav::null_argument(fd, response)) return -1;
    return tav::board_status(*fd, response);
}

int initializeWatchtower(void **ci_handle, int32_t *fd) noexcept { return tav::initialize_board(ci_handle, fd); }

int reinitializeWatchtower(void **ci_handle, int32_t *fd) noexcept { return tav::reinitialize_board(ci_handle, fd); }

int getWTBClass(void) noexcept { return tav::board_class(); }

int checkIfVm250(void) noexcept { return tav::is_vm250() ? 1 : 0; }

int is_appliance(void) noexcept { return tav::is_appliance() ? 1 : 0; }

void *get_appliance_data(const char *key) noexcept {
    if (tav::null_argument(key)) return nullptr;
    return tav::appliance_data(key);
}

char *which(const char *name) noexcept {
    if (tav::null_argument(name)) return nullptr;
    return tav::which(name);
}

char *find_command_path(const char *name) noexcept {
    if (tav::null_argument(name)) return nullptr;
    return tav::guarded<char *>(nullptr, [&] { return tav::find_command_path(name); });
}

}  // extern "C"
