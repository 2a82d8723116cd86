// Whether a kernel driver is loaded: the operation behind IsDriverLoaded.
#pragma once

namespace tav {

// Whether name occurs in the start (4095 bytes) of "/proc/modules", read
// anew unless reuse asks for the text read last; false when the list cannot
// be opened.
bool driver_loaded(const char *name, bool reuse);

}  // namespace tav
