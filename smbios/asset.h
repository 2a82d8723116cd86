// System asset information: the operations behind SmbParseAssetMgmt and
// FindChassisFormFactor.
#pragma once

#include "tavcommon.h"

namespace tav::smbios {

// Serial numbers, asset tag, UUID and product ID into the agent's blocks,
// every text emptied first (and left so without a table).
void parse_assets(SmbSysInfo &info, SmbSysInfo2 &info2);
// The code of a chassis type (its low 8 bits) in SmbChassisFormFactorTable,
// the code for other types when it has none.
int chassis_form_factor(int chassis_type);

}  // namespace tav::smbios
