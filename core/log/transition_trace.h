#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

namespace Vador {

// A state machine's transition trace as debugger values carry it: the
// machine's name, a number kept with the trace, and per step a list of int32
// values.
struct TransitionTrace {
    KString name;
    int32_t number = 0;
    std::vector<std::vector<int32_t>> steps;

    bool operator==(const TransitionTrace& other) const = default;
    // "name #number: [a, b] [c]"; a trace without steps ends after the number.
    KString toString() const;
};

} // namespace Vador
