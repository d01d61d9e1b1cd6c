// The compile hook of "$Loader": "item" takes the type of the root of the
// delegate declared in source.

#include "runtime/items/loader.h"

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/passes/meta_object_type_pass.h"

namespace {

const KString& itemName()
{
    static const KString name = KString::fromLiteral("item");
    return name;
}

// The meta-object of the root of the first element declared among the
// loader's children: its compiled record once laid out, else its native
// class; null when there is none.
const MetaObject* delegateRoot(Helium::Compiler& compiler, const Helium::IR::Object* loader)
{
    for (const Helium::IR::Object* child = loader ? loader->firstChild : nullptr; child; child = child->nextSibling) {
        if (!child->isDeclaration())
            continue;
        const Helium::IR::Object* root = Helium::Compiler::elementRootObject(child);
        return root ? Helium::MetaObjectTypePass::objectMetaObject(compiler, root) : nullptr;
    }
    return nullptr;
}

} // namespace

void Loader::typeMembers(MetaObjectTypePassData* data)
{
    if (!data)
        return;
    if (data->phase == 0) {
        MetaObjectTypePassData::ExtraMember member;
        member.type = Ruda::IR::Typed::object(Item::staticMetaObject());
        member.name = itemName();
        member.baseName = itemName();
        data->extraMembers.push_back(member);
        return;
    }
    if (!data->compiler)
        return;
    const MetaObject* root = delegateRoot(*data->compiler, data->object);
    if (!root || !root->inherits(Item::staticMetaObject()))
        return;
    for (MetaObjectTypePassData::ExtraMember& member : data->extraMembers) {
        if (member.name == itemName())
            member.type = Ruda::IR::Typed::object(root);
    }
}
