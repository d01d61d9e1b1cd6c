#pragma once

#include "vm/handles/handle_state.h"
#include "vm/interpreter/live_program.h"

#include <cstddef>

class Context;

// A native program that can be attached to a property or event as a
// dependent: a vtable followed by a kind-6 dependency node allocated at run
// time. Slot 0 is the hook (empty by default); slot 1 runs it when a cell the
// program depends on notifies.
class CustomProgram : public LiveProgram {
public:
    CustomProgram();
    virtual void hook(Context* context, void* arguments);
    virtual void run(Context* context, void* arguments);
    virtual ~CustomProgram();

    DependencyNode node;

    uint64_t nodeWord() const { return node.word(); }
    static CustomProgram* fromNode(DependencyNode* node);
};
