// Event handlers of objects: the checks of a handler against the member it
// names, its receivers typed from the event's parameters, the compiled body
// and the connection record installed on the member's cell.

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"

namespace Helium {

bool Compiler::connectEventHandler(uint64_t instance, IR::EventHandler* handler)
{
    (void)instance;
    if (!handler || (m_options & (NoBehaviours | RootMode)))
        return false;
    const SourceUnit* source = handler->source;
    unitRecord(source).errors.push_back(Error(source ? source->path : KString(), handler->range,
        KString("Internal error: event handlers are not compiled yet")));
    return false;
}

} // namespace Helium
