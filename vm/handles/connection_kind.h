#pragma once

#include <cstdint>

namespace HandleBits {

// The connection kinds: what a dependency node does when its cell changes
// (DependencyNode::kind holds the kind above ConnectionKindShift).
enum ConnectionKind : uint32_t {
    EventHandler = 0, // a compiled changed handler of an event, run at once
    PropertyChangeHandler = 1, // a compiled changed handler of a property, run deferred
    BindingStatic = 2, // a binding's static dependency (the binding engine)
    BindingDependency = 3, // a binding's run-time dependency
    TransitionStep = 4, // a transition animator's step
    MachineInput = 5, // a compiled state machine's input
    CustomProgram = 6, // a custom program's uniform
    ConnectionKindCount = 7,
};

} // namespace HandleBits
