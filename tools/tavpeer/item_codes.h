// The codes of a registry item as tavpeer's pieces read them: its value type,
// access and state. The AgentX side must not see the library's header (see
// agentx/subagent.h), so they stand here, and registry_view.cpp checks them
// against the header's REG_* at compile time.
#pragma once

namespace tavpeer {

enum : unsigned { kTypeUnsigned = 0, kTypeSigned = 1, kTypeString = 2, kTypeRaw = 3, kTypeOid = 4 };
enum : unsigned { kAccessReadWrite = 0, kAccessWriteOnly = 1, kAccessReadOnly = 2 };
// An item's state: a disabled item takes no SET.
enum : unsigned { kItemDisabled = 0, kItemEnabled = 1 };

}  // namespace tavpeer
