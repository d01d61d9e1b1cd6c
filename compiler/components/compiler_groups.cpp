#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/error.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"

namespace Helium {

void Compiler::fillGroupProperty(IR::Object* owner, uint64_t ownerSlot, IR::GroupProperty* group)
{
    (void)owner;
    (void)ownerSlot;
    SourceUnit* source = group->source ? group->source : currentSource();
    unitRecord(source).errors.push_back(Error(source ? source->path : KString(), group->range,
        KString("Internal error: group properties are not compiled yet")));
}

} // namespace Helium
