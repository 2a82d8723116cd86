// The MIB configuration directory. It belongs to the agent frame (which
// changes it by its fallback rule and -c) but is defined here, next to its one
// reader, so that the MIB version file can be loaded by any program linking
// the library; the agent frame only assigns it.
#include "tavcommon.h"

extern "C" {
char *mibconffilename = const_cast<char *>("/opt/tarvos/bedrock/etc");
}
