#include "vm/types/event_setup.h"

#include "vm/handles/behavior.h"
#include "vm/interpreter/global_events.h"

namespace Ruda::VM {

void setUpEventSources()
{
    Behaviors::installBehaviorLookup();
    installGlobalEvents();
}

} // namespace Ruda::VM
