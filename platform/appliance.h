// Internal part of the appliance facts: the reading of the settings file.
#pragma once

#include <cstdio>

namespace tav {

// Reads the settings in the form of "/etc/ciminfo.cfg" from `file`, in place
// of whatever an earlier reading gave, and settles whether this is an
// appliance; is_appliance and get_appliance_data answer from it from then on.
void read_appliance_file(FILE *file);

}  // namespace tav
