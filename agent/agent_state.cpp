#include "agent/agent_state.h"

namespace tav {

int32_t trap_state = kStateEnabled;
int32_t set_state = kStateEnabled;

bool store_state(int32_t &word, int state) {
    if (state != kStateEnabled && state != kStateDisabled) return false;
    word = state;
    return true;
}

}  // namespace tav
