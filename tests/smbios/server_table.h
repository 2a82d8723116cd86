// The SMBIOS table of a two-socket rack server, as the inventory tests read it.
#pragma once

#include <vector>

#include "smbios_fixture.h"

namespace smbtest {

std::vector<Structure> two_socket_server();

}  // namespace smbtest
