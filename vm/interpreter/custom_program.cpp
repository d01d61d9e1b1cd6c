/*
 * Keeps a dependency node linked no longer than its program lives, and finds the program again
 * from that node.
 */
#include "vm/interpreter/custom_program.h"

#include "vm/handles/connection_kind.h"

CustomProgram::CustomProgram()
{
    node.kind = (HandleBits::CustomProgram << HandleBits::ConnectionKindShift) | DependencyNode::RunTime;
}

CustomProgram::~CustomProgram()
{
    node.unlink();
}

void CustomProgram::hook(Context*, void*)
{
}

void CustomProgram::run(Context* context, void* arguments)
{
    hook(context, arguments);
}

// Relies on the node lying exactly one pointer size after the start of the program.
CustomProgram* CustomProgram::fromNode(DependencyNode* node)
{
    return reinterpret_cast<CustomProgram*>(reinterpret_cast<char*>(node) - sizeof(void*));
}
