#pragma once

// What the VM reads of a component's state machine: the current state of each
// region, the dependents of its state change (bindings that test states join
// them), and the counter word the changed-handler scheduler uses. The engine
// that runs transitions builds on this class.

#include "vm/object/object.h"

#include <cstdint>

class MetaObject;

namespace Vador {

class Machine : public Object {
public:
    static constexpr uint32_t MaxRegions = 8;
    // counter word
    static constexpr uint32_t EvaluationMask = 0x3FFFFFFF; // evaluations in progress
    static constexpr uint32_t NeedsEvaluation = 0x40000000;
    static constexpr uint32_t Queued = 0x80000000;

    Machine() = default;
    MetaObject* metaObject() const override;
    static MetaObject* staticMetaObject();
    // The machine an object is, or null.
    static Machine* of(Object* object);

    // The current state of a region (0 for a region the machine has not).
    uint32_t currentState(uint32_t region) const { return region < MaxRegions ? regions[region] : 0; }
    // Whether the state of the test's region lies in its range
    // (bits 0-9 first state, 10-19 count, 20-29 region).
    bool inState(uint32_t stateTest) const;
    // Enters a state of a region and tells the dependents of the state
    // change when it differs.
    void setState(uint32_t region, uint32_t state);

    // One evaluation of the machine's inputs (the engine's; here it only
    // clears needsEvaluation).
    virtual void evaluate();

    uint64_t dependents = 0; // the state-change cell's dependents (cell layout)
    uint32_t counter = 0;
    uint32_t regionCount = 1;
    uint16_t regions[MaxRegions] = {};

protected:
    ~Machine() = default;
};

} // namespace Vador
