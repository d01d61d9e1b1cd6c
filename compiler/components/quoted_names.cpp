/*
 * Builds quoted type names for messages from three starting points: a value type id, a property
 * and a script expression's type. A property that does not hold an object is passed on to the
 * lookup by id, and names that cannot be determined have a fixed fallback.
 */
#include "compiler/components/quoted_names.h"

#include "compiler/codegen/ir_types.h"
#include "vm/types/type_descriptor.h"

namespace Helium {

namespace {

KString quoted(const KString& name)
{
    return KString("'") + name + KString("'");
}

} // namespace

KString quotedValueTypeName(uint32_t typeId)
{
    // Count itself is out of range, as the last usable id is Count - 1; the check must come before
    // the table access.
    if (typeId >= uint32_t(Ruda::VM::TypeDescriptor::Count))
        return quoted(KString("Invalid"));
    return quoted(Ruda::VM::TypeDescriptor::at(typeId).name.toString());
}

KString quotedPropertyType(const MetaObject::PropertyData& property)
{
    if (property.isPlainObject()) {
        // An object property may have no meta-object, in which case the general name 'Object' is
        // used.
        const MetaObject* meta = property.objectMetaObject();
        return quoted(meta ? meta->name() : KString("Object"));
    }
    return quotedValueTypeName(property.typeId());
}

KString quotedExpressionType(const Ruda::IR::Typed& type)
{
    // The first matching test decides, so the order matters: integers are named before the general
    // number test, and 'Script' comes after the specific kinds because completeness alone says
    // little about the type.
    if (type.isInteger())
        return quoted(KString("Int"));
    if (type.isNumberType())
        return quoted(KString("Float"));
    if (type.isStringOrUrl())
        return quoted(KString("String"));
    if (type.is(Ruda::ValueType::Bool))
        return quoted(KString("Bool"));
    if (type.isComplete())
        return quoted(KString("Script"));
    return quoted(KString("Invalid"));
}

} // namespace Helium
