#include "vm/interpreter/binding_state_machine.h"

#include "core/string/kstring.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/binding_record.h"
#include "vm/object/meta_object.h"

namespace Vador {

MetaObject* Machine::metaObject() const
{
    return (flags & Compiled) ? compiledMetaObject() : staticMetaObject();
}

MetaObject* Machine::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("System.Vador.Machine"));
    return meta;
}

Machine* Machine::of(Object* object)
{
    return static_cast<Machine*>(Object::castTo(object, staticMetaObject()));
}

bool Machine::inState(uint32_t stateTest) const
{
    const uint32_t state = currentState(BindingCondition::region(stateTest));
    const uint32_t first = BindingCondition::firstState(stateTest);
    return state >= first && state < first + BindingCondition::stateCount(stateTest);
}

void Machine::setState(uint32_t region, uint32_t state)
{
    if (region >= MaxRegions || regions[region] == state)
        return;
    regions[region] = static_cast<uint16_t>(state);
    HandleState::notify(dependents, context(), this, nullptr, nullptr, false);
}

void Machine::evaluate()
{
    counter &= ~NeedsEvaluation;
}

} // namespace Vador
