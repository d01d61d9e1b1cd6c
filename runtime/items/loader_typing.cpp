// The compile hook of "$Loader": "item" takes the type of the root of the
// delegate declared in source.

#include "runtime/items/loader.h"

#include "vm/object/meta_object.h"
#include "vm/object/native_compile_services.h"

namespace {

const KString& itemName()
{
    static const KString name = KString::fromLiteral("item");
    return name;
}

} // namespace

void Loader::typeMembers(MetaObjectTypePassData* data)
{
    if (!data)
        return;
    const NativeCompileServices* compile = NativeCompileServices::get("\"$Loader\" member typing");
    if (!compile)
        return;
    if (compile->typingPhase(data) == 0) {
        compile->addObjectMember(data, itemName(), Item::staticMetaObject());
        return;
    }
    const MetaObject* root = compile->firstDeclaredElementRoot(data);
    if (!root || !root->inherits(Item::staticMetaObject()))
        return;
    compile->retypeObjectMember(data, itemName(), root);
}
