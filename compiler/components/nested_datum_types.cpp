#include "compiler/components/compiler.h"
#include "compiler/components/meta_object_data.h"

KResult<Helium::Compiler::DatumRecord> Object::MetaObjectTypePassData::createNestedDatumType(
    const Helium::Compiler::DatumType& datum)
{
    if (!compiler || !object)
        return KError(KErrorCode::InvalidArgument, KString("Nested datum type without a compiler or an object"));
    // The row types belong to the meta-object of the defining object, whose
    // record is made now when the meta-object pass has not made it yet.
    Helium::IR::Object* owner = Helium::Compiler::nestedDatumOwner(object);
    Helium::Compiler::MetaObjectData* data = compiler->ensureMetaObjectData(owner);
    return compiler->writeNestedDatumType(owner, data->passData.nestedDatumTypes, datum);
}
