#include "agent/agent_state.h"

#include "tavcommon.h"

namespace tav {

int32_t trap_state = kStateEnabled;
int32_t set_state = kStateEnabled;

bool store_state(int32_t &word, int state) {
    if (state != kStateEnabled && state != kStateDisabled) return false;
    word = state;
    return true;
}

const char *agent_name() { return agent != nullptr ? agent : ""; }

}  // namespace tav
