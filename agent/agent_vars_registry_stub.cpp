// Stand-in for the agent frame's main_pid until the frame defines it; weak, so
// that the frame's own definition takes its place without a clash.
#include "tavcommon.h"

extern "C" {
__attribute__((weak)) int32_t main_pid;
}
