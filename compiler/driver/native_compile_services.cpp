/*
 * Lets VM code call into the component compiler through one table of function pointers. The hooks
 * given a type pass's data read or extend the members that pass is collecting, while those given
 * an untyped pointer go through freezeContext to reach the object being frozen and its compiler.
 * compileModule stands apart and runs a whole compile on a Compiler of its own. Making a Compiler
 * installs the table.
 */
#include "compiler/driver/native_compile_services.h"

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/resolve_type_names.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/unit_loader.h"
#include "compiler/passes/freeze_object_pass.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "vm/object/native_compile_services.h"

namespace Helium {

namespace {

uint32_t typingPhase(const Object::MetaObjectTypePassData* data)
{
    return data ? data->phase : 0;
}

void addObjectMember(Object::MetaObjectTypePassData* data, const KString& name, const MetaObject* type)
{
    if (!data)
        return;
    Object::MetaObjectTypePassData::ExtraMember member;
    member.type = Ruda::IR::Typed::object(type);
    member.name = name;
    member.baseName = name;
    data->extraMembers.push_back(member);
}

void retypeObjectMember(Object::MetaObjectTypePassData* data, const KString& name, const MetaObject* type)
{
    if (!data)
        return;
    // Retypes every entry of that name, as addObjectMember appends without looking for duplicates;
    // an unknown name changes nothing.
    for (Object::MetaObjectTypePassData::ExtraMember& member : data->extraMembers) {
        if (member.name == name)
            member.type = Ruda::IR::Typed::object(type);
    }
}

const MetaObject* firstDeclaredElementRoot(Object::MetaObjectTypePassData* data)
{
    if (!data || !data->compiler)
        return nullptr;
    for (const IR::Object* child = data->object ? data->object->firstChild : nullptr; child;
         child = child->nextSibling) {
        // The first declaration among the children decides: if it has no element root the result
        // is null, and later ones are not tried.
        if (!child->isDeclaration())
            continue;
        const IR::Object* root = Compiler::elementRootObject(child);
        return root ? MetaObjectTypePass::objectMetaObject(*data->compiler, root) : nullptr;
    }
    return nullptr;
}

// The cast is unchecked, so compileData must be null or point to a FreezeObjectPass::Context. A
// context without a compiler also gives null, so callers test one pointer before using either.
const FreezeObjectPass::Context* freezeContext(void* compileData)
{
    const auto* context = static_cast<const FreezeObjectPass::Context*>(compileData);
    return context && context->compiler ? context : nullptr;
}

uint64_t frozenInstance(void* compileData)
{
    const FreezeObjectPass::Context* context = freezeContext(compileData);
    return context ? context->instance : 0;
}

bool childAssigns(void* compileData, const KString& owner, const KString& name)
{
    const FreezeObjectPass::Context* context = freezeContext(compileData);
    if (!context || !context->object)
        return false;
    // Looks at direct children only, not at what they contain.
    for (const IR::Object* child = context->object->firstChild; child; child = child->nextSibling) {
        for (const IR::PropertyValue* value : child->propertyValues) {
            if (value && value->name.equals(owner, name))
                return true;
        }
    }
    return false;
}

void addObjectAsMember(void* compileData, uint64_t instance)
{
    if (const FreezeObjectPass::Context* context = freezeContext(compileData))
        context->compiler->addObjectAsMember(instance);
}

FrozenImageWriter* frozenImage(void* compileData)
{
    const FreezeObjectPass::Context* context = freezeContext(compileData);
    return context ? &context->compiler->image() : nullptr;
}

KString compileModule(const FS::Path& root, std::string* failure)
{
    Compiler compiler;
    KString image = compiler.compile(root);
    for (const Error& error : compiler.errors()) {
        // Keeps the first error whose severity is not 3: severities 3, 1, 2 leave the second one's
        // text. The string must come in empty, or nothing is written to it.
        if (error.severity() != 3 && failure && failure->empty())
            *failure = error.toString().toUtf8().toStdString();
    }
    return image;
}

// Filled by position, so the order must follow the struct's fields. addObjectMember and
// retypeObjectMember share a signature: swapped, they would still compile.
constexpr NativeCompileServices kServices{
    &typingPhase,
    &addObjectMember,
    &retypeObjectMember,
    &firstDeclaredElementRoot,
    &frozenInstance,
    &childAssigns,
    &addObjectAsMember,
    &frozenImage,
    &compileModule,
};

} // namespace

void installNativeCompileServices()
{
    // The table has static storage, so its address stays valid after this returns and is the same
    // on each call.
    NativeCompileServices::install(&kServices);
}

// Every compiler installs the services, so that the hooks its passes call
// find them in any program.
Compiler::Compiler()
{
    installNativeCompileServices();
}

} // namespace Helium
