// Weak stand-ins for pieces of other subsystems that the agent frame calls,
// so that this branch links on its own. The real definitions override them;
// this file goes away when those subsystems are merged.
#include "tavcommon.h"

extern "C" {
__attribute__((weak)) char *mibconffilename = const_cast<char *>("/opt/tarvos/bedrock/etc");
__attribute__((weak)) QNode *obj_Q;
__attribute__((weak)) int get_mib_vers(void) { return -1; }
__attribute__((weak)) int register_mbox(int64_t) { return 0; }
__attribute__((weak)) RegistryObject *find_obj(QNode **, uint32_t, const char *) { return nullptr; }
__attribute__((weak)) int log_data(RegistryObject *) { return -1; }
}
