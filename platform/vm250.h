// Whether the server is of the Vm250 platform: the operation behind
// checkIfVm250.
#pragma once

namespace tav {

// Asks the health driver; false, with a log line, when it cannot be opened.
bool is_vm250();

}  // namespace tav
