// The state names of script state tests, answered by the component compiler.

#include "compiler/components/compiler.h"
#include "compiler/passes/script_name_services.h"

namespace Helium {

int32_t ScriptNameServices::resolveStateName(KStringRef name, StateAnswer& answer)
{
    answer = StateAnswer();
    int32_t id = 0;
    uint64_t machine = 0;
    if (!m_compiler.resolveStateName(name, m_base, id, machine))
        return NotFound;
    answer.stateId = id;
    answer.machine = machine;
    return Found;
}

} // namespace Helium
