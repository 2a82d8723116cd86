// Appliance facts from "/etc/ciminfo.cfg", read once per process: the
// operations behind is_appliance and get_appliance_data.
#pragma once

#include <cstdio>

namespace tav {

// Reads the settings in the form of "/etc/ciminfo.cfg" from `file`, in place
// of whatever an earlier reading gave, and settles whether this is an
// appliance; is_appliance and get_appliance_data answer from it from then on.
void read_appliance_file(FILE *file);

// Whether "/etc/ciminfo.cfg" (read at the first question) names a product ID
// and every text setting.
bool is_appliance();
// A setting's text, or for "ProductID" (any case) the address of the number;
// null when this is no appliance or the key is none of the settings.
void *appliance_data(const char *key);

}  // namespace tav
