// Element construction: a definition's parameters as members of its compound,
// the constructor code that stores the arguments of a `new` into their cells,
// and where code finds the element a `new` constructs.

#include "compiler/codegen/compile_constructor.h"
#include "compiler/components/compile_records.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/environment_map_pass.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/object.h"

namespace Helium {

void Compiler::declareParameterMembers(ComponentCompoundUnit* unit)
{
    if (!unit)
        return;
    for (const ComponentCompoundUnit::Parameter& parameter : unit->parameters) {
        // A parameter whose type did not resolve was reported; uses of its
        // name are then undeclared rather than typed wrongly.
        if (parameter.type.kind == Ruda::IR::TypeKind::Undefined)
            continue;
        // An untyped parameter has no cell type, and no argument is
        // assignable to it: refuse it where it is written.
        if (parameter.type.kind == Ruda::IR::TypeKind::Var) {
            unitRecord(unit->source)
                .errors.push_back(Error(unit->source ? unit->source->path : KString(), parameter.location,
                    KString("Internal error: untyped element parameters are not supported yet ('") + parameter.name +
                        KString("')")));
            continue;
        }
        // A second compile on the same compiler keeps the members it made.
        bool known = false;
        for (const ComponentCompoundUnit::Member& member : unit->members)
            known = known || member.name == parameter.name;
        if (known)
            continue;
        ComponentCompoundUnit::Member member;
        member.name = parameter.name;
        member.type = parameter.type;
        unit->members.push_back(member);
    }
}

void Compiler::declareForEachVariable(ComponentCompoundUnit* unit)
{
    if (!unit || !unit->definition || unit->definition->kind != IR::Object::ForEachDelegate ||
        !unit->parameters.empty() || unit->formalReservations.size() != 1)
        return;
    const Ruda::ComponentServices::FormalReservation& reserved = unit->formalReservations.front();
    // A source that did not type (its error is reported) leaves the name
    // undeclared in the body.
    const auto kind = reserved.type.kind;
    if (reserved.name.isEmpty() || kind == Ruda::IR::TypeKind::Undefined || kind == Ruda::IR::TypeKind::Error ||
        kind == Ruda::IR::TypeKind::Var)
        return;
    unit->parameters.push_back({0, reserved.name, reserved.type, Silver::SourceLocation()});
    declareParameterMembers(unit);
    for (ComponentCompoundUnit::Member& member : unit->members) {
        if (member.name == reserved.name)
            member.imageType = reserved.imageType;
    }
}

Ruda::IR::Typed Compiler::memberType(const ComponentCompoundUnit::Member& member)
{
    if (member.imageType && member.imageType < m_image.size())
        return Ruda::IR::Typed::object(reinterpret_cast<const MetaObject*>(m_image.dataPointer() + member.imageType));
    return member.type;
}

void Compiler::compileConstructorCode(ComponentCompoundUnit* unit)
{
    if (!unit)
        return;
    unit->constructorCode = 0;
    SourceUnit* source = unit->source;
    const KString path = source ? source->path : KString();
    IR::Object* root = unit->roots.empty() ? nullptr : unit->roots.front();
    const uint64_t rootSlot = frozenObjectOf(unit, root);
    const IR::SourceRange range = unit->definition ? unit->definition->range : IR::SourceRange();
    if (!root || rootSlot < ContextImageWriter::HeaderSize || !unit->instanceImage) {
        // A definition without a body was reported when its unit was made.
        if (root)
            unitRecord(source).errors.push_back(
                Error(path, range, KString("Internal error: the definition's root object has no instance")));
        return;
    }

    Ruda::ConstructorRequest request;
    request.scopeObject = uint64_t(uintptr_t(unit->instanceImage->data() + rootSlot));
    request.rootMetaObject = MetaObjectTypePass::objectMetaObject(*this, root);
    if (!request.rootMetaObject)
        request.rootMetaObject = Object::staticMetaObject();
    request.range = range;
    for (const ComponentCompoundUnit::Parameter& parameter : unit->parameters) {
        Ruda::IR::Typed type = parameter.type;
        for (const ComponentCompoundUnit::Member& member : unit->members) {
            if (member.name == parameter.name && member.imageType)
                type = memberType(member);
        }
        request.parameters.push_back(
            type.kind == Ruda::IR::TypeKind::Undefined ? Ruda::IR::Typed(Ruda::IR::TypeKind::Var) : type);
        // Only parameters the body reads have a cell; the others need no store.
        for (const ComponentCompoundUnit::Member& member : unit->members) {
            if (member.name != parameter.name || member.slot <= rootSlot)
                continue;
            Ruda::Codegen::ConstructorStore store;
            store.argument = uint32_t(parameter.index);
            store.type = memberType(member);
            store.slot = member.slot - rootSlot;
            store.dispatcher = member.dispatcher;
            store.name = member.name;
            request.stores.push_back(store);
            break;
        }
    }
    if (request.stores.empty())
        return;

    Ruda::CompileContext context(this);
    context.sourcePath = path;
    context.sourceFileId = unitRecord(source).sourceFileId;
    ErrorList errors;
    const uint64_t cell = Ruda::compileConstructor(context, request, errors);
    ErrorList& target = unitRecord(source).errors;
    target.insert(target.end(), errors.begin(), errors.end());
    if (cell < 4)
        return;
    // The cell holds the code position; context creation runs the code
    // from its kind-1 member record.
    const uint64_t code = m_image.readWord(size_t(cell)) & ~uint64_t(3);
    if (code < 4)
        return;
    unit->constructorCode = code;
    unit->instanceImage->addConstruction(code);
}

Compiler::ConstructedElement Compiler::constructedElement(IR::Object* definition, uint64_t base)
{
    ConstructedElement found;
    if (!definition || !definition->isComponentDefinition())
        return found;
    ComponentCompoundUnit* unit = compoundOfNode(
        definition->node ? static_cast<const void*>(definition->node) : static_cast<const void*>(definition));
    if (!unit)
        return found;
    IR::Object* root = unit->roots.empty() ? nullptr : unit->roots.front();
    found.unit = unit;
    found.metaObject = root ? MetaObjectTypePass::objectMetaObject(*this, root) : nullptr;
    if (!found.metaObject)
        found.metaObject = Object::staticMetaObject();
    if (SymbolPropagationPass::isIsolated(unit)) {
        found.kind = ConstructedElement::Isolated;
        found.record = moduleRecordOf(unit);
        return found;
    }
    // The component record the layout made for the definition, in the
    // compound that holds it: the current one or one around it.
    for (CompoundUnit* compound = m_current; compound;) {
        if (const uint64_t slot = frozenObjectOf(compound, definition)) {
            found.kind = ConstructedElement::Enclosed;
            if (compound == m_current) {
                if (base >= 2)
                    found.object = (slot - base) | 1;
            } else {
                const uint64_t environment = EnvironmentMapPass::environmentSlot(*this, m_current, definition);
                if (base >= 2)
                    found.object = environment - base;
            }
            return found;
        }
        ComponentCompoundUnit* component = compound->asComponent();
        if (!component || !component->outer || SymbolPropagationPass::isIsolated(compound))
            break;
        compound = component->outer;
    }
    found.kind = ConstructedElement::None;
    return found;
}

Compiler::AttachedComponent Compiler::attachedComponent(const TypeReference* reference)
{
    AttachedComponent found;
    if (!reference)
        return found;
    const TypeRecord& type = typeRecord(reference);
    if (type.kind != TypeRecord::Component || !type.target)
        return found;
    const CompoundUnit* file = fileUnitOf(static_cast<const SourceUnit*>(type.target));
    const ComponentCompoundUnit* attached = file && file->attachment ? file->attachment->asComponent() : nullptr;
    if (!attached || attached->roots.empty() || moduleRecordOf(attached) < 4)
        return found;
    const MetaObject* meta = MetaObjectTypePass::objectMetaObject(*this, attached->roots.front());
    // Code names the class by its place in the image: a class not frozen
    // there yet cannot be named.
    if (!meta || !meta->isFrozen())
        return found;
    found.record = attached->mainSlot;
    found.metaObject = meta;
    return found;
}

Compiler::ConstructedElement Compiler::constructedElement(
    const IR::NameScope* scope, const KString& name, uint64_t base)
{
    IR::Object* definition = scope ? scope->findElement(name, IR::NameScope::Mode::Outward) : nullptr;
    return constructedElement(definition, base);
}

} // namespace Helium
