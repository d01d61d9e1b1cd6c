#pragma once

#include <cstdint>

// One object of a running program as the inspector names it over the link:
// its compound, the compound's instance, and the object's index in it (the
// inspector's Microscope::ObjectReference).
struct LinkObjectReference {
    int32_t compoundId = 0;
    int32_t instanceId = 0;
    int32_t objectIndex = 0;
    bool operator==(const LinkObjectReference&) const = default;
};
