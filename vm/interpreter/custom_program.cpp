#include "vm/interpreter/custom_program.h"

CustomProgram::CustomProgram()
{
    node.kind = (6u << 16) | DependencyNode::RunTime;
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

CustomProgram* CustomProgram::fromNode(DependencyNode* node)
{
    return reinterpret_cast<CustomProgram*>(reinterpret_cast<char*>(node) - sizeof(void*));
}
