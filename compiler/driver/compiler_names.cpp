// Names in script code that only the component can resolve: object ids of
// the compound the code belongs to and of the compounds around it, and the
// properties of the object the code runs on. What an enclosing compound
// holds is reached through an environment slot of the current compound.

#include "compiler/ast/ast.h"
#include "compiler/codegen/ir.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/environment_map_pass.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "vm/object/component_type.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/enum_type.h"
#include "vm/types/type_descriptor.h"

namespace Helium {

namespace {

// The object's address is the key, so lookups in the slot table go by identity and two objects
// with equal content stay apart.
uint64_t objectKey(const IR::Object* object)
{
    return uint64_t(reinterpret_cast<uintptr_t>(object));
}

// Where a definition's compound ends and the compound around it begins:
// the scope the definition is written in. Null for a file's compound, whose
// names reach up to the file's root scope.
const IR::NameScope* outerScopeOf(const CompoundUnit* compound)
{
    const ComponentCompoundUnit* component = compound ? compound->asComponent() : nullptr;
    const IR::Object* definition = component ? component->definition : nullptr;
    if (!definition)
        return nullptr;
    // A definition written inside an object ends at that object's scope; one without an enclosing
    // object ends at the parent of its own scope. Callers stop before the returned scope, so it
    // already belongs to the search of the compound around.
    if (definition->enclosing)
        return definition->enclosing->nameScope();
    return definition->scope ? definition->scope->parent : nullptr;
}

// The compound's first root: the object its members and script
// declarations belong to.
IR::Object* compoundRoot(const CompoundUnit* compound)
{
    return compound && !compound->roots.empty() ? compound->roots.front() : nullptr;
}

// A storage cell for a value of type in the compound's instance image, laid
// out like a declared property's: its offset, size and dispatcher. Nothing
// for a type without a value cell.
struct Cell {
    // Zero stands for no cell here, and callers test the slot before they use the other two
    // fields.
    uint64_t slot = 0;
    uint64_t size = 0;
    uint32_t dispatcher = 0;
};
// Takes fresh space from the instance image on each successful call, so a caller has to keep the
// slot it gets; asking again for the same name would give a second cell with a value of its own.
Cell allocateCell(CompoundUnit* compound, const Ruda::IR::Typed& type)
{
    Cell cell;
    if (!compound || !compound->instanceImage)
        return cell;
    // An array is looked up by its element type and then takes the list size and list operations
    // of that descriptor, so an array and a single value of one type share a descriptor but not a
    // cell layout.
    const bool list = type.kind == Ruda::IR::TypeKind::Array;
    const uint32_t id = list ? type.elementType().valueTypeId() : type.valueTypeId();
    // The id indexes the descriptor table, so one outside the table has to leave before the
    // lookup.
    if (id >= uint32_t(Ruda::VM::TypeDescriptor::Count))
        return cell;
    const Ruda::VM::TypeDescriptor& descriptor = Ruda::VM::TypeDescriptor::at(id);
    cell.size = list ? descriptor.listCellSize : descriptor.cellSize;
    cell.dispatcher = list ? descriptor.listCellOps : descriptor.fullCellOps;
    // A fresh Cell drops the dispatcher set just above, so a type with no size does not come back
    // half filled.
    if (!cell.size)
        return Cell();
    // The slot is kept as a distance from the start of the image, not as a pointer, and the start
    // is read after the allocation so that both addresses belong to the same buffer.
    char* at = compound->instanceImage->allocate(size_t(cell.size));
    cell.slot = uint64_t(at - compound->instanceImage->data());
    return cell;
}

// Script types that are kept in a cell: values, enumerations, objects,
// closures, tasks, arrays, dictionaries, elements and models.
bool hasStorage(const Ruda::IR::Typed& type)
{
    using namespace Ruda::IR::TypeKind;
    // The range test leans on the order of the enumerators: a kind added between Value and
    // Dictionary would count as stored without a change here.
    return (type.kind >= Value && type.kind <= Dictionary) || type.kind == Element || type.kind == Model;
}

// Where an object record keeps its flag word.
constexpr uint64_t ObjectFlagsOffset = 24;

// The flag of an alias property in a compiled class's member record.
constexpr uint32_t AliasPropertyFlag = MetaObject::PropertyData::Alias;

// Counts the environments above the given one: an environment with no parent is at depth 0, one
// nested two levels down is at 2. Null also gives 0, so the result alone does not tell a missing
// environment from the outermost.
int32_t depthOf(const Ruda::IR::Environment* environment)
{
    int32_t depth = 0;
    for (const Ruda::IR::Environment* at = environment ? environment->parent : nullptr; at; at = at->parent)
        ++depth;
    return depth;
}

} // namespace

// Position of the object in the compound's instance image, or 0 while it has none. Callers read 0
// as not laid out yet and then leave their offsets unset.
uint64_t Compiler::frozenObjectOf(const CompoundUnit* compound, const IR::Object* object)
{
    if (!compound || !object)
        return 0;
    auto found = compound->objectSlots.find(objectKey(object));
    return found == compound->objectSlots.end() ? 0 : found->second;
}

// Walks outward from the object itself, so a definition belongs to its own compound rather than to
// the one it is written in. The first definition with a unit wins, and an object under no such
// definition falls back to the compound of its file.
CompoundUnit* Compiler::compoundOfObject(const IR::Object* object)
{
    if (!object)
        return nullptr;
    for (const IR::Object* at = object; at; at = at->enclosing) {
        if (!at->isComponentDefinition())
            continue;
        // The syntax node is the key where there is one; a definition without a node is looked up
        // by its own address.
        if (ComponentCompoundUnit* unit = compoundOfNode(at->node ? static_cast<const void*>(at->node) : at))
            return unit;
    }
    auto file = m_elementUnits.find(object->source);
    return file == m_elementUnits.end() ? nullptr : file->second;
}

// Searches the scopes from scope up to, but not including, outer, and the innermost id wins.
// compound is the one whose scopes are searched, while offsets are for code of the current
// compound, which may lie further in.
bool Compiler::findObjectId(CompoundUnit* compound, const IR::NameScope* scope, const IR::NameScope* outer,
    const ScriptNameQuery& query, ScriptName& result)
{
    CompoundUnit* const current = m_current;
    for (const IR::NameScope* at = scope; at && at != outer; at = at->parent) {
        IR::Object* hit = at->objectIds.find(query.name);
        if (!hit)
            continue;
        result.kind = ScriptName::ObjectId;
        result.object = hit;
        result.compound = compound;
        result.metaObject = MetaObjectTypePass::objectMetaObject(*this, hit);
        if (compound == current) {
            const uint64_t target = frozenObjectOf(compound, hit);
            // The low bit marks a direct distance inside the instance image, as opposed to the
            // distance to an environment slot. With base 64 and the object at 160 the offset is 96
            // | 1 = 97; an environment slot at 200 would give 136. A base below 2 counts as no
            // base, and the name is still reported as found.
            if (query.base >= 2 && target)
                result.offset = (target - query.base) | 1;
        } else {
            // Slots are asked for even without a base: the first use
            // creates the entry the bytecode will read.
            const uint64_t slot = EnvironmentMapPass::environmentSlot(*this, current, hit);
            if (query.base >= 2)
                result.offset = slot - query.base;
        }
        return true;
    }
    return false;
}

// Same walk as for object ids, but over the types each scope declares. A hit whose meta object or
// enumeration record is not available ends the walk with false, so a type of the same name further
// out in this compound is not taken in its place.
bool Compiler::findScopeType(CompoundUnit* compound, const IR::NameScope* scope, const IR::NameScope* outer,
    const ScriptNameQuery& query, ScriptName& result)
{
    if (!compound || !compound->asElement() || !IR::isTypeNamePart(query.name))
        return false;
    // With a base, the offset of the type's environment entry when the
    // environment map made one (a type used as a run-time value).
    auto entryOffset = [&](const IR::NameScope::TypeHit& hit) -> uint64_t {
        const IR::Program* program = compound->source ? compound->source->program : nullptr;
        if (!program || query.base < 2)
            return 0;
        uint64_t offset = 0;
        // References are grouped by the hash of their name, so the name is compared again, and
        // then the resolved element or enumeration: two references with one name can mean
        // different types.
        program->typeReferencesByName.forEachOf(query.name.hash(), [&](const TypeReference* reference) {
            if (reference->name != query.name ||
                (hit.element ? reference->resolvedElement != hit.element : reference->resolvedEnum != hit.enumeration))
                return false;
            // This looks up an existing entry and does not ask the environment map pass for one,
            // unlike object ids; a type without an entry keeps offset 0.
            if (const uint64_t slot = environmentSlotOf(m_current, &typeRecord(reference))) {
                offset = slot - query.base;
                return true;
            }
            return false;
        });
        return offset;
    };
    for (const IR::NameScope* at = scope; at && at != outer; at = at->parent) {
        const IR::NameScope::TypeHit hit = at->findType(query.name);
        if (hit.element) {
            const IR::Object* root = elementRootObject(hit.element);
            const MetaObject* meta = root ? MetaObjectTypePass::objectMetaObject(*this, root) : nullptr;
            if (!meta)
                return false;
            result.kind = ScriptName::ElementType;
            result.compound = compound;
            result.object = hit.element;
            result.metaObject = meta;
            result.type = Ruda::IR::Typed::object(meta);
            result.offset = entryOffset(hit);
            return true;
        }
        if (hit.enumeration) {
            const EnumRecord* built = enumRecord(hit.enumeration);
            // Positions below 4 stand for no record, and the upper bound keeps the pointer formed
            // below inside the image.
            if (!built || built->position < 4 || built->position >= m_image.size())
                return false;
            result.kind = ScriptName::ElementType;
            result.compound = compound;
            result.type = Ruda::IR::Typed::enumeration(
                reinterpret_cast<const EnumType*>(m_image.dataPointer() + built->position));
            result.offset = entryOffset(hit);
            return true;
        }
    }
    return false;
}

// The part of the name search that covers ids and types, from the current compound outward.
// Members, script declarations and properties of the base object are left to resolveScriptName,
// which visits the compounds in the same order.
bool Compiler::resolveObjectOrTypeName(const ScriptNameQuery& query, ScriptName& result)
{
    result = ScriptName();
    CompoundUnit* compound = m_current;
    const IR::NameScope* scope = query.scope;
    while (compound) {
        const IR::NameScope* outer = outerScopeOf(compound);
        if (findObjectId(compound, scope, outer, query, result) || findScopeType(compound, scope, outer, query, result))
            return true;
        ComponentCompoundUnit* component = compound->asComponent();
        // The outermost compound a search visits: an isolated one, one
        // without an outer compound, or a file's.
        if (!component || !component->outer || SymbolPropagationPass::isIsolated(compound))
            break;
        // The next search starts at the scope where this one stopped, so no scope between the two
        // compounds is skipped or visited twice.
        scope = outer;
        compound = component->outer;
    }
    return false;
}

// Looks for the machine in the current compound and then in those around it, and returns the
// caller's result when it is found, otherwise 0. The offset is separate: it can be 0 although the
// machine was found, when there is no base or the current compound's instance has no slot yet.
int32_t Compiler::environmentSlotForCompoundId(int32_t result, int32_t machine, uint64_t base, uint64_t* offset)
{
    if (offset)
        *offset = 0;
    CompoundUnit* const current = m_current;
    for (CompoundUnit* unit = current; unit;) {
        // Compounds without a machine hold -1, so a negative machine must not be compared, or it
        // would match the first of them.
        if (machine >= 0 && unit->stateMachine == machine) {
            if (unit == current) {
                // Same encoding as for objects: an instance at 128 with base 64 gives 64 | 1 = 65.
                // A machine of a compound further out is reached by the plain distance to its
                // environment slot.
                if (offset && base >= 2 && unit->stateMachineSlot)
                    *offset = (unit->stateMachineSlot - base) | 1;
            } else {
                const uint64_t slot = EnvironmentMapPass::machineSlot(*this, current, unit);
                if (offset && base >= 2)
                    *offset = slot - base;
            }
            return result;
        }
        ComponentCompoundUnit* component = unit->asComponent();
        if (!component || SymbolPropagationPass::isIsolated(unit))
            break;
        unit = component->outer;
    }
    return 0;
}

// How code of the current compound reaches the root of the given one: a direct distance with the
// low bit set for its own root, the distance to an environment slot for another's. 0 means no
// root, no base or, for its own root, no layout yet.
uint64_t Compiler::compoundRootReference(CompoundUnit* compound, uint64_t base)
{
    CompoundUnit* const current = m_current;
    IR::Object* root = compoundRoot(compound);
    if (!root)
        return 0;
    if (compound == current) {
        const uint64_t position = frozenObjectOf(compound, root);
        return base >= 2 && position ? (position - base) | 1 : 0;
    }
    // The slot is requested before the base is looked at, so a pass without a base registers the
    // root as well.
    const uint64_t slot = EnvironmentMapPass::environmentSlot(*this, current, root);
    return base >= 2 ? slot - base : 0;
}

// Finds a declared member by name and gives it a cell on first use. The loop holds the member by
// reference because the slot, size and dispatcher are stored in it for later uses.
bool Compiler::resolveCompoundMember(ComponentCompoundUnit* component, const ScriptNameQuery& query, ScriptName& result)
{
    for (ComponentCompoundUnit::Member& member : component->members) {
        if (member.name != query.name)
            continue;
        // Cells follow the compound's laid-out objects: none before its
        // layout, which places its root first in the image.
        const bool laidOut = frozenObjectOf(component, compoundRoot(component)) != 0;
        // A slot already set is reused. Without a base or a layout the member is still resolved,
        // with its type but without storage, and a later query can place the cell.
        if (!member.slot && laidOut && query.base >= 2 && member.type.kind != Ruda::IR::TypeKind::Undefined) {
            const Cell cell = allocateCell(component, memberType(member));
            member.slot = cell.slot;
            member.cellSize = cell.size;
            member.dispatcher = cell.dispatcher;
        }
        result.kind = ScriptName::Member;
        result.compound = component;
        result.object = compoundRoot(component);
        result.metaObject = result.object ? MetaObjectTypePass::objectMetaObject(*this, result.object) : nullptr;
        if (!result.metaObject)
            result.metaObject = Object::staticMetaObject();
        result.type = memberType(member);
        const uint64_t root = frozenObjectOf(component, result.object);
        // The slot is made relative to the root, while result.offset says how to reach that root;
        // the two together address the cell. With the root at 64 and the cell at 200 the slot is
        // 136.
        if (member.slot && root && member.slot > root) {
            result.slot = member.slot - root;
            result.dispatcher = member.dispatcher;
        }
        result.offset = compoundRootReference(component, query.base);
        return true;
    }
    return false;
}

// Resolves a variable visible at the query's position. True means the name was found;
// result.variable is set only when the variable also has a cell that can be captured, so callers
// have to look at both.
bool Compiler::resolveScriptDeclaration(
    ComponentCompoundUnit* component, const ScriptNameQuery& query, ScriptName& result)
{
    const Ruda::IR::Variable* variable =
        component->scriptEnvironment ? component->scriptEnvironment->lookup(query.name, query.position) : nullptr;
    if (!variable)
        return false;
    result.kind = ScriptName::Declaration;
    result.compound = component;
    result.object = compoundRoot(component);
    result.metaObject = result.object ? MetaObjectTypePass::objectMetaObject(*this, result.object) : nullptr;
    if (!result.metaObject)
        result.metaObject = Object::staticMetaObject();
    result.type = variable->type;
    result.depth = depthOf(variable->environment);
    result.offset = compoundRootReference(component, query.base);
    // Noted even when no cell can be given yet, so the record of referenced declarations does not
    // depend on the layout having been done.
    if (result.depth == 0)
        component->referencedDeclarations.insert(variable);

    uint64_t slot = 0;
    // The table keeps 32-bit slots. Going through uint32_t prevents sign extension, which would
    // turn a value with its top bit set into a huge 64-bit position.
    if (const int32_t* known = component->declarationSlots.find(query.name)) {
        slot = uint64_t(uint32_t(*known));
    } else if (result.depth == 0 && variable->storage != 3 && hasStorage(variable->type) && query.base >= 2 &&
        frozenObjectOf(component, result.object)) {
        // The first use from laid-out code gives the declaration its cell;
        // every later use reads the same one.
        slot = allocateCell(component, variable->type).slot;
        // A failed allocation is not recorded, so a slot in the table stands for a real cell and a
        // later use can try again.
        if (slot) {
            // The table outlives the query, whose name may be read in place
            // in a syntax tree: the key gets units of its own.
            KString key = query.name;
            key.detach();
            component->declarationSlots.insert(key, int32_t(slot));
        }
    }
    const uint64_t root = frozenObjectOf(component, result.object);
    // The depth is checked again because the table goes by name alone: a nested variable that
    // shares its name with an outermost one would otherwise take over that one's cell.
    if (result.depth != 0 || !slot || !root || slot <= root) {
        // A nested declaration, or one without storage: nothing to capture.
        result.variable = nullptr;
        return true;
    }
    result.variable = variable;
    result.slot = slot - root;
    const bool list = variable->type.kind == Ruda::IR::TypeKind::Array;
    // The dispatcher is derived from the type again, since the slot table does not keep it; the
    // choice between list and single value has to agree with allocateCell.
    const uint32_t id = list ? variable->type.elementType().valueTypeId() : variable->type.valueTypeId();
    if (id < uint32_t(Ruda::VM::TypeDescriptor::Count)) {
        const Ruda::VM::TypeDescriptor& descriptor = Ruda::VM::TypeDescriptor::at(id);
        result.dispatcher = list ? descriptor.listCellOps : descriptor.fullCellOps;
    }
    return true;
}

// In each compound, ids and types come first, then members, then script declarations, before the
// search moves outward. Properties of the base object come last, so a name found in an enclosing
// compound hides a property of the same name.
Compiler::ScriptName Compiler::resolveScriptName(const ScriptNameQuery& query)
{
    ScriptName result;
    CompoundUnit* compound = m_current;
    const IR::NameScope* scope = query.scope;
    while (compound) {
        const IR::NameScope* outer = outerScopeOf(compound);
        if (findObjectId(compound, scope, outer, query, result) || findScopeType(compound, scope, outer, query, result))
            return result;
        ComponentCompoundUnit* component = compound->asComponent();
        if (component && resolveCompoundMember(component, query, result))
            return result;
        if (component && resolveScriptDeclaration(component, query, result))
            return result;
        if (!component || !component->outer || SymbolPropagationPass::isIsolated(compound))
            break;
        scope = outer;
        compound = component->outer;
    }
    // Starts the property lookup from an empty result; if that fails too, the caller gets this
    // empty result back.
    result = ScriptName();
    if (query.properties && query.baseObject) {
        const MetaObject* meta = MetaObjectTypePass::objectMetaObject(*this, query.baseObject);
        if (const MetaObject::PropertyData* property = meta ? meta->findProperty(query.name) : nullptr) {
            result.kind = ScriptName::BaseProperty;
            // The property is on the base object itself: a direct distance of 0 with the low bit
            // set, 0 | 1 = 1.
            result.offset = 1;
            result.metaObject = meta;
            result.object = query.baseObject;
            result.property = property;
            result.compound = m_current;
        }
    }
    return result;
}

// ---- this and parent ----

Compiler::ObjectSlot Compiler::compoundObjectSlot(IR::Object* object, uint64_t base)
{
    ObjectSlot slot;
    if (!object)
        return slot;
    slot.found = true;
    slot.object = object;
    slot.metaObject = MetaObjectTypePass::objectMetaObject(*this, object);
    // The object is the base, so its offset is distance 0 plus the direct bit; 0 would read as no
    // reference.
    slot.offset = base >= 2 ? 1 : 0;
    return slot;
}

// Finds the object around the given one. Inside the compound it is addressed directly, and across
// a definition's border through the environment. found tells whether there is a parent at all, and
// can be true while the offset is still 0.
Compiler::ObjectSlot Compiler::compoundParentSlot(IR::Object* object, uint64_t base)
{
    ObjectSlot slot;
    CompoundUnit* const current = m_current;
    if (!object || !current)
        return slot;
    // Group properties are stepped over, because they are not parents in their own right: an
    // object inside one has the object that holds the group as its parent.
    IR::Object* parent = object->enclosing;
    while (parent && parent->asGroupProperty())
        parent = parent->enclosing;
    if (!parent)
        return slot; // a file's root
    if (!parent->isComponentDefinition()) {
        // An object of the same compound: its instance, once laid out.
        slot.found = true;
        slot.object = parent;
        slot.metaObject = MetaObjectTypePass::objectMetaObject(*this, parent);
        const uint64_t position = frozenObjectOf(current, parent);
        if (base >= 2 && position)
            slot.offset = (position - base) | 1;
        return slot;
    }
    // A definition's root: only a named definition reaches the object it is
    // written in; static, attached, anonymous and for-each ones have none.
    if (parent->kind != IR::Object::Element || parent->isAttachedDeclaration)
        return slot;
    // Crosses the border of the definition: its enclosing object lives in another compound's
    // instance, so the current image holds no position for it.
    IR::Object* outer = parent->enclosing;
    if (!outer || outer->isComponentDefinition())
        return slot;
    slot.found = true;
    slot.object = outer;
    slot.metaObject = MetaObjectTypePass::objectMetaObject(*this, outer);
    const uint64_t environment = EnvironmentMapPass::environmentSlot(*this, current, outer);
    if (base >= 2 && environment)
        slot.offset = environment - base;
    return slot;
}

// Sets bit 0 of the object's flag word and keeps the other bits. The reference is a position in
// the current compound's instance image, not a base-relative offset: an object at 160 has its
// flags at 184. Values below 2 name no object.
void Compiler::markObjectUsed(uint64_t reference)
{
    CompoundUnit* const current = m_current;
    if (!current || reference < 2)
        return;
    const uint64_t at = reference + ObjectFlagsOffset;
    current->writeInstanceWord(at, current->readInstanceWord(at) | 1);
}

// ---- Types and properties ----

const MetaObject* Compiler::metaObjectOfTypeReference(const TypeReference* reference)
{
    if (!reference)
        return nullptr;
    // The record's kind decides what its untyped target points to, so each case has to cast to the
    // type that goes with its number. Kinds not listed here have no meta object.
    const TypeRecord& record = typeRecord(reference);
    switch (record.kind) {
    case 1:
        return record.target ? static_cast<const ComponentType*>(record.target)->metaObject : nullptr;
    case 4: {
        const auto* unit = static_cast<const SourceUnit*>(record.target);
        // A file stands for its first root, so a file with no program or no roots gives null.
        if (!unit || !unit->program || unit->program->roots.empty())
            return nullptr;
        return MetaObjectTypePass::objectMetaObject(*this, unit->program->roots.front());
    }
    case 5: {
        const auto* definition = static_cast<const IR::Object*>(record.target);
        const IR::Object* root = definition ? elementRootObject(definition) : nullptr;
        return root ? MetaObjectTypePass::objectMetaObject(*this, root) : nullptr;
    }
    case 8: {
        // A model's row type: its compiled record in the image.
        const auto* datum = static_cast<const DatumDescriptor*>(record.target);
        // The word carries tag bits: the checks reject one too small or too large to be a position
        // in the image, and the low two bits are masked off before the pointer is formed.
        if (!datum || datum->typeWord < 4 || datum->typeWord >= m_image.size())
            return nullptr;
        return reinterpret_cast<const MetaObject*>(m_image.dataPointer() + (datum->typeWord & ~uint64_t(3)));
    }
    default:
        return nullptr;
    }
}

TypeReference* Compiler::typeReferenceOfNode(const Silver::AST::Node* node)
{
    // Nodes are looked up in the program of the current compound's file, so this needs a current
    // compound, and the node has to come from that file.
    const SourceUnit* source = m_current ? m_current->source : nullptr;
    if (!node || !source || !source->program)
        return nullptr;
    return source->program->typeForNode(node);
}

const MetaObject* Compiler::metaObjectOfNode(const Silver::AST::Node* node)
{
    return metaObjectOfTypeReference(typeReferenceOfNode(node));
}

Ruda::IR::Typed Compiler::typedOfTypeReference(const TypeReference* reference)
{
    if (!reference)
        return Ruda::IR::Typed();
    const TypeRecord& record = typeRecord(reference);
    switch (record.kind) {
    case 6:
        // For this kind the record's number is itself the value type's id, and no target is read.
        return Ruda::IR::Typed::value(uint32_t(record.number));
    case 2: {
        // An enumeration the program declares: its frozen record in the main
        // image, where property types of the enumeration point as well.
        const EnumRecord* built = enumRecord(static_cast<const IR::DynamicEnum*>(record.target));
        // An enumeration without a built record falls back to the id in the type record, which
        // then has to pass the same position checks, including the one that rejects odd values.
        const uint64_t position = built ? built->position : record.enumId;
        if (position < 4 || (position & 1) || position >= m_image.size())
            return Ruda::IR::Typed();
        return Ruda::IR::Typed::enumeration(reinterpret_cast<const EnumType*>(m_image.dataPointer() + position));
    }
    case 3:
    case 7:
        // An enumeration value and a folder namespace are no types.
        return Ruda::IR::Typed();
    default:
        // The remaining kinds are object types if they lead to a meta object; otherwise the type
        // stays undefined.
        if (const MetaObject* meta = metaObjectOfTypeReference(reference))
            return Ruda::IR::Typed::object(meta);
        return Ruda::IR::Typed();
    }
}

const MetaObject::PropertyData* Compiler::findPropertyByName(const MetaObject* meta, const KString& name)
{
    return meta ? meta->findProperty(name) : nullptr;
}

const MetaObject::PropertyData* Compiler::propertyAt(const MetaObject* meta, int32_t index)
{
    return meta && index >= 0 ? meta->property(index) : nullptr;
}

Compiler::QualifiedProperty Compiler::resolveTypeFromSourceNode(
    const MetaObject* start, const Silver::AST::UiQualifiedId* id, const Silver::AST::UiQualifiedId* stop)
{
    // Follows a dotted name from start and returns the meta object that the last property was
    // found on, with its index. For a.b.c with no stop, a and b have to be plain object
    // properties, and c is returned as an index on the type of b. A name that ends in a type part
    // gives an empty result.
    const MetaObject* meta = start;
    for (const Silver::AST::UiQualifiedId* part = id; part && part != stop && meta; part = part->next) {
        if (IR::isTypeNamePart(part->name)) {
            // A run of type parts names one type, found by its first part.
            const Silver::AST::UiQualifiedId* first = part;
            // Advances to the last part of the run, so that the loop goes on behind it: for A.B.x
            // the type is looked up by A and the next part read is x.
            while (part->next && part->next != stop && IR::isTypeNamePart(part->next->name))
                part = part->next;
            const MetaObject* type = metaObjectOfNode(first);
            if (!type) {
                const SourceUnit* source = m_current ? m_current->source : nullptr;
                Error error = Error::atNode(source ? source->path : KString(), first,
                    KString("Internal error: Could not resolve type from source node"));
                error.setSeverity(0);
                unitRecord(source).errors.push_back(error);
                return {};
            }
            meta = type;
            continue;
        }
        const MetaObject::PropertyData* property = meta->findProperty(part->name.toString());
        // An alias ends the search wherever it stands in the name, since the walk does not follow
        // it to its target.
        if (!property || (property->flags & AliasPropertyFlag))
            return {};
        if (part->next == stop)
            return {meta, int32_t(property->index)};
        // A property in the middle has to hold a plain object, or there is no meta object on which
        // to look up the next part.
        if (!property->isPlainObject())
            return {};
        meta = property->objectMetaObject();
    }
    return {};
}

const MetaObject::PropertyData* Compiler::propertyForQualifiedId(
    const MetaObject* meta, const Silver::AST::UiQualifiedId* id)
{
    // The index belongs to the meta object that was found, which for a longer name differs from
    // the one passed in, so the pair has to be used together.
    const QualifiedProperty found = resolveTypeFromSourceNode(meta, id, nullptr);
    return propertyAt(found.metaObject, found.index);
}

IR::Object* Compiler::compiledObjectForMetaObject(const MetaObject* meta)
{
    if (!meta)
        return nullptr;
    // Goes through the laid-out objects and compares addresses in the module image, so it
    // recognises meta objects compiled into this image; one from elsewhere gives null. Entries
    // without a frozen meta object are passed over, and tag bits are masked before the comparison.
    for (const auto& [object, data] : m_laidOutMetaObjectData) {
        if (data && !data->frozenMetaObject.isNull() &&
            reinterpret_cast<const MetaObject*>(m_image.dataPointer() + (data->frozenMetaObject.word & ~uint64_t(3))) ==
                meta)
            return const_cast<IR::Object*>(object);
    }
    return nullptr;
}

const IR::DynamicEnum* Compiler::enumDeclarationForRecord(uint64_t position) const
{
    // The records are keyed by declaration, so the way back from a position is a linear search.
    // The position has to match exactly, without tag bits added.
    for (const auto& [declaration, record] : m_enumRecords) {
        if (record.position == position)
            return declaration;
    }
    return nullptr;
}

} // namespace Helium
