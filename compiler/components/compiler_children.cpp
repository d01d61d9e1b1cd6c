#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"

namespace Helium {

namespace {

// Until children are placed, a compile that has any fails with a clear
// error instead of a module whose children are silently missing.
void reportNotCompiled(Compiler& compiler, const std::vector<IR::Object*>& children)
{
    if (children.empty())
        return;
    const IR::Object* first = children.front();
    SourceUnit* source = first->source ? first->source : compiler.currentSource();
    compiler.unitRecord(source).errors.push_back(Error(source ? source->path : KString(), first->range,
        KString("Internal error: child objects are not compiled yet")));
}

} // namespace

bool Compiler::assignChildren(uint64_t, const std::vector<IR::Object*>& children, int32_t)
{
    reportNotCompiled(*this, children);
    return true;
}

bool Compiler::assignModelChildren(uint64_t, int32_t, const std::vector<IR::Object*>& children)
{
    reportNotCompiled(*this, children);
    return true;
}

} // namespace Helium
