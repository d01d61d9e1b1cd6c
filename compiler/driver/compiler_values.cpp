// Property values written into laid-out instances: the walk of a dotted
// target name, the five value forms, literals stored straight into cells and
// everything else compiled as a property binding.

#include "compiler/ast/ast.h"
#include "compiler/codegen/compile_driver.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/literal_values.h"
#include "compiler/components/property_values.h"
#include "compiler/components/script_name_services.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/object_layout_pass.h"
#include "core/fs/kurl.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/packed_state.h"
#include "vm/interpreter/changed_handler_scheduler.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <cstddef>
#include <cstring>
#include <optional>

namespace Helium {

namespace {

// Whether a member's declared type can be an enumeration: a single type
// word whose low four bits are clear names a value type, never one, so that
// most literals decode no type to learn it.
bool mayBeEnumeration(const MetaObject::PropertyData& member)
{
    return (member.typeWord & 15) != 0;
}

// Member flags read here.
constexpr uint32_t ValueFlag = MetaObject::PropertyData::ValueProperty;
constexpr uint32_t ObjectValueFlag = MetaObject::PropertyData::SubObject;
constexpr uint32_t AliasFlag = MetaObject::PropertyData::Alias;
// The dispatcher id of alias members, which forward to another member.
constexpr uint32_t AliasDispatcherId = 8;
// Alias chains are compiled data: at most this many steps are followed.
constexpr int MaxAliasSteps = 8;
// Instance flag bit 61: a placeholder of an object that failed to compile.
constexpr uint64_t PlaceholderBit = uint64_t(1) << 61;

// Member flags and operations of object lists.
constexpr uint32_t ParentingFlag = MetaObject::PropertyData::Parenting;
constexpr uint32_t SetListStorageOp = 29;
// A list's storage word: bit 1 says the block lies in the module image.
constexpr uint64_t FrozenListStorage = 2;
// The deepest chain of component and element types followed to a root.
constexpr int MaxTypeDepth = 256;

// Whether following the object's type through component files and
// definitions ends at an untyped object or at no type at all (the rule the
// child objects follow too).
bool isDynamicObject(Compiler& compiler, const IR::Object* object)
{
    for (int depth = 0; object && depth < MaxTypeDepth; ++depth) {
        if (object->isImplicitRoot() || !object->typeReference)
            return true;
        const TypeReference* reference = object->typeReference;
        if (reference->resolvedElement) {
            object = Compiler::elementRootObject(reference->resolvedElement);
            continue;
        }
        const TypeRecord& record = compiler.typeRecord(reference);
        if (record.kind == TypeRecord::Component) {
            const auto* source = static_cast<const SourceUnit*>(record.target);
            const CompoundUnit* unit = source ? compiler.fileUnitOf(source) : nullptr;
            object = unit && !unit->roots.empty() ? unit->roots.front() : nullptr;
        } else if (record.kind == TypeRecord::Element) {
            object = Compiler::elementRootObject(static_cast<const IR::Object*>(record.target));
        } else {
            return record.kind == TypeRecord::Unresolved;
        }
    }
    return object == nullptr;
}

// The start the object, list and object-list forms share: conditional
// values are refused with message (false), no value is done (true) and a
// script value is compiled as a binding; nothing for an object or object
// array, which the form takes itself.
std::optional<bool> scriptOrRefusal(Compiler& compiler, uint64_t thisObject, uint64_t target, uint32_t propertyIndex,
    const IR::PropertyValue& assignment, const char* conditionalMessage)
{
    if (isConditionalAssignment(assignment)) {
        reportConditionalValues(compiler, assignment, KString(conditionalMessage));
        return false;
    }
    const IR::Value* value = assignment.value;
    if (!value)
        return true;
    if (const IR::ScriptValue* script = value->asScriptValue())
        return compiler.compileScriptValue(thisObject, target, propertyIndex, assignment, *script);
    return std::nullopt;
}

// The location of part index of a dotted name, its last part's when the
// name has no token there.
Silver::SourceLocation namePartLocation(const IR::NamedBase& name, int32_t index)
{
    Silver::AST::UiQualifiedId* node = name.id;
    for (int32_t i = 0; i < index && node; ++i)
        node = node->next;
    return node ? node->identifierLocation : name.lastLocation();
}

void report(Compiler& compiler, const SourceUnit* source, const IR::SourceRange& at, const char* message)
{
    compiler.unitRecord(source).errors.push_back(Error(source ? source->path : KString(), at, KString(message)));
}

// The statement a value's binding holds: what the code generator compiles.
Silver::AST::Node* bodyOf(const IR::ScriptValue& value)
{
    if (value.program())
        return value.program();
    if (value.binding) {
        switch (value.binding->kind) {
        case Silver::AST::Node::Kind_UiScriptBinding:
            if (auto* statement = static_cast<Silver::AST::UiScriptBinding*>(value.binding)->statement)
                return statement;
            break;
        case Silver::AST::Node::Kind_UiPropertyDeclaration:
            if (auto* statement = static_cast<Silver::AST::UiPropertyDeclaration*>(value.binding)->statement)
                return statement;
            break;
        default:
            break;
        }
    }
    return value.expression;
}

} // namespace

Object* Compiler::instanceAt(uint64_t instance)
{
    ContextImageWriter* image = m_current ? m_current->instanceImage : nullptr;
    const uint64_t at = instance & ~uint64_t(3);
    if (!image || at < ContextImageWriter::HeaderSize || at + sizeof(Object) > image->size())
        return nullptr;
    return reinterpret_cast<Object*>(image->data() + at);
}

const MetaObject* Compiler::instanceMetaObject(uint64_t instance)
{
    const Object* object = instanceAt(instance);
    if (!object)
        return nullptr;
    if (!(object->flags & Object::Compiled))
        return object->metaObject();
    // A compiled instance names its class record in the word in front of it.
    uint64_t header = 0;
    std::memcpy(&header, reinterpret_cast<const char*>(object) - 8, 8);
    const uint64_t at = header & ~uint64_t(3);
    if (header < 4 || at + sizeof(MetaObject::FrozenHeader) > m_image.size())
        return nullptr;
    // Read only: the image's bytes in place, without asking for a writable
    // pointer.
    return reinterpret_cast<const MetaObject*>(m_image.image().constData() + at);
}

const MetaObject::PropertyData* Compiler::instanceMember(uint64_t instance, uint32_t index)
{
    ContextImageWriter* image = m_current ? m_current->instanceImage : nullptr;
    const char* module = m_image.image().constData();
    InstanceMember& kept = m_instanceMember;
    if (image && kept.member && kept.compound == m_current && kept.instances == image->data() &&
        kept.module == module && kept.instance == instance && kept.index == index)
        return kept.member;
    const MetaObject* meta = instanceMetaObject(instance);
    const MetaObject::PropertyData* member = meta ? meta->property(int(index)) : nullptr;
    if (member && image)
        kept = {m_current, image->data(), module, instance, index, member};
    return member;
}

uint64_t Compiler::instanceClassWord(uint64_t instance)
{
    const Object* object = instanceAt(instance);
    if (!object || !(object->flags & Object::Compiled))
        return 0;
    uint64_t header = 0;
    std::memcpy(&header, reinterpret_cast<const char*>(object) - 8, 8);
    const uint64_t at = header & ~uint64_t(3);
    if (header < 4 || at + sizeof(MetaObject::FrozenHeader) > m_image.size())
        return 0;
    return header;
}

bool Compiler::resolveAssignmentTarget(uint64_t& target, const IR::PropertyValue& assignment, bool wholeName)
{
    // A plain name (most assignments) has no step to walk: the target stays,
    // and the name must not be a type's.
    if (!wholeName && assignment.name.count == 1) {
        if (!IR::isTypeNamePart(assignment.name.parts[0]))
            return true;
        report(*this, assignment.source, IR::SourceRange::at(assignment.name.lastLocation()), "Unknown property");
        return false;
    }
    bool endsInTypeRun = false;
    const std::vector<TargetStep> steps = targetSteps(assignment.name, wholeName, &endsInTypeRun);
    const SourceUnit* source = assignment.source;
    if (endsInTypeRun) {
        report(*this, source, IR::SourceRange::at(assignment.name.lastLocation()), "Unknown property");
        return false;
    }
    const uint16_t fileId = unitRecord(m_current ? m_current->source : source).sourceFileId;
    for (const TargetStep& step : steps) {
        const IR::SourceRange at = IR::SourceRange::at(namePartLocation(assignment.name, step.first));
        // Placeholders and native objects have no members to walk; what
        // made them so was reported already.
        const Object* object = instanceAt(target);
        if (!object || (object->flags & (Object::NativeCreated | PlaceholderBit)))
            return false;
        if (step.typeRun) {
            // A run of type names is that type's attached object on the
            // target, made when the target has none yet.
            const TypeReference* reference =
                ObjectLayoutPass::typeRunReference(source, assignment.name, step.first, step.first + step.count);
            const uint64_t attached = ObjectLayoutPass::attachedObjectIn(this, m_current, target, reference);
            if (attached < ContextImageWriter::HeaderSize) {
                report(*this, source, at, "Unknown property");
                return false;
            }
            target = attached;
            continue;
        }
        const KString name = assignment.name.parts[step.first].toString();
        const MetaObject* meta = instanceMetaObject(target);
        const MetaObject::PropertyData* found = meta ? meta->findProperty(name, fileId) : nullptr;
        if (!found) {
            report(*this, source, at, "Unknown property");
            return false;
        }
        if (found->flags & AliasFlag) {
            report(*this, source, at, "Alias property is not active in this context");
            return false;
        }
        MetaObject::PropertyData member = *found;
        if (member.handleOps == AliasDispatcherId) {
            // An alias of another component: the walk goes on at what it
            // stands for.
            int32_t index = -1;
            if (!followAlias(target, member, target, index)) {
                report(*this, source, at, "Internal error: aliased object is not available");
                return false;
            }
            if (index < 0)
                continue; // an alias of the object itself
            member = *instanceMetaObject(target)->property(index);
        }
        if (!(member.flags & ObjectValueFlag)) {
            report(*this, source, at, "Unknown property");
            return false;
        }
        // An object-valued member: its cell holds the object the walk moves to.
        const uint64_t held = ObjectLayoutPass::subObjectAt(m_current, target, member);
        if (held < ContextImageWriter::HeaderSize) {
            report(*this, source, at, "Internal error: aliased object is not available");
            return false;
        }
        target = held;
    }
    return true;
}

bool Compiler::followAlias(uint64_t instance, const MetaObject::PropertyData& alias, uint64_t& target, int32_t& index)
{
    // An alias's storage: the offset from its instance to the aliased
    // object (tag bit 0 set), then the aliased member's cell offset and
    // dispatcher (zero for an alias of the object itself).
    ContextImageWriter* image = m_current ? m_current->instanceImage : nullptr;
    uint64_t at = instance;
    MetaObject::PropertyData member = alias;
    for (int steps = 0; image && steps < MaxAliasSteps; ++steps) {
        const uint64_t storage = at + member.offset;
        if (storage + 24 > image->size())
            return false;
        uint64_t words[3];
        std::memcpy(words, image->data() + storage, sizeof words);
        if (!(words[0] & 1))
            return false;
        const uint64_t aliased = uint64_t(int64_t(at) + int64_t(words[0] & ~uint64_t(3)));
        if (!instanceAt(aliased) || aliased < ContextImageWriter::HeaderSize)
            return false;
        at = aliased;
        if (!words[1] && !words[2]) {
            target = at;
            index = -1;
            return true;
        }
        const MetaObject* meta = instanceMetaObject(at);
        const MetaObject::PropertyData* named = nullptr;
        for (int i = 0; meta && i < meta->propertyCount() && !named; ++i) {
            const MetaObject::PropertyData* candidate = meta->property(i);
            if (std::memcmp(candidate, &words[1], 16) == 0)
                named = candidate;
        }
        if (!named)
            return false;
        if (named->handleOps != AliasDispatcherId) {
            target = at;
            index = int32_t(named->index);
            return true;
        }
        member = *named; // an alias of an alias
    }
    return false;
}

void Compiler::initPropertyCell(uint64_t target, uint32_t propertyIndex, const void* value, uint32_t location)
{
    Object* object = instanceAt(target);
    const MetaObject::PropertyData* member = instanceMember(target, propertyIndex);
    if (!object || !member || (object->flags & Object::NativeCreated))
        return;
    m_current->instanceImage->basePointers();
    const MemberReference reference{member->offset, member->handleOps, 0};
    resetCell(object, reference, value, location);
}

void Compiler::resetCell(Object* object, const MemberReference& reference, const void* value, uint32_t location)
{
    // The cell holds 16 bits of location; past them, none.
    const uint16_t held = location <= ContextImageWriter::CellLocationMax ? uint16_t(location) : 0;
    HandleOps::ResetArgs args{value, held};
    HandleOps::dispatch(HandleOps::Reset, object, &reference, &args);
    if (!m_debugData || !m_current || !m_current->instanceImage)
        return;
    // Noted where the state word lies, so that a split can relocate it (and
    // a Reset without a location, so that an earlier note of the word no
    // longer stands).
    ContextImageWriter* image = m_current->instanceImage;
    const char* state = static_cast<const char*>(HandleOps::dispatch(HandleOps::StateAddress, object, &reference));
    if (state && state >= image->data() && state + 4 <= image->data() + image->size())
        image->noteCellLocation(size_t(state - image->data()), location);
    else if (held && state)
        m_image.noteUnrelocatedLocation();
}

bool Compiler::storeLiteralValue(uint64_t thisObject, uint64_t target, uint32_t propertyIndex,
    const IR::ScriptValue& value, const IR::PropertyValue& assignment)
{
    const MetaObject::PropertyData* member = instanceMember(target, propertyIndex);
    if (!member)
        return compileScriptValue(thisObject, target, propertyIndex, assignment, value);

    // The designer's live instances of the main component keep a value it
    // can change without recompiling: compiled, never stored.
    constexpr uint32_t DefaultEntryBoth =
        MetaObject::PropertyData::Constraint | MetaObject::PropertyData::ValueProperty;
    constexpr uint32_t SimpleValueFlag = MetaObject::PropertyData::DesignerSimple;
    const bool mainCompound = m_current == fileUnitOf(m_mainUnit);
    if ((m_options & RootMode) && mainCompound &&
        ((member->flags & SimpleValueFlag) || (member->flags & DefaultEntryBoth) == DefaultEntryBoth))
        return compileScriptValue(thisObject, target, propertyIndex, assignment, value);

    LiteralContext context;
    context.sourcePath = value.source() ? value.source()->path : KString();
    context.style = &m_projectStyle;
    context.enumerationType = mayBeEnumeration(*member) && childPropertyType(*member).kind == Ruda::IR::TypeKind::Enum;
    const uint32_t typeId = (member->flags & ValueFlag) ? member->typeId() : 0;
    const std::optional<LiteralStore> store = literalStore(typeId, value.expression, context);
    if (!store)
        return compileScriptValue(thisObject, target, propertyIndex, assignment, value);
    // Interning may move the module image the member record lives in.
    const MetaObject::PropertyData copy = *member;
    const int32_t location = valueDebugLocation(value);
    recordValueBinding(target, propertyIndex, value, 0);
    recordConstantValue(target, copy, value, *store, location, 0);
    if (store->typeId == LiteralStore::Url) {
        listResource(store->text);
        recordResolvedUrl(value, store->text);
    }
    // The cell keeps the value's location for the debugger.
    const uint32_t cellLocation = location > 0 ? uint32_t(location) : 0;
    if (store->typeId == LiteralStore::String || store->typeId == LiteralStore::Url)
        return storeTextConstant(target, copy, store->text, cellLocation);
    const uint64_t bits = store->bits;
    switch (store->typeId) {
    case LiteralStore::Bool: {
        const bool flag = bits != 0;
        initPropertyCell(target, propertyIndex, &flag, cellLocation);
        break;
    }
    case LiteralStore::Int:
    case LiteralStore::UInt:
    case LiteralStore::Float: {
        const uint32_t word = uint32_t(bits);
        initPropertyCell(target, propertyIndex, &word, cellLocation);
        break;
    }
    default:
        initPropertyCell(target, propertyIndex, &bits, cellLocation);
        break;
    }
    return true;
}

bool Compiler::storeTextConstant(
    uint64_t target, const MetaObject::PropertyData& member, const KString& text, uint32_t location)
{
    Object* object = instanceAt(target);
    if (!object || (object->flags & Object::NativeCreated))
        return true;
    // A text cell's slot refers to its value; a constant of the module image
    // is marked as such and read in place, never copied into the context.
    // Interning may move the module image the member record lives in.
    const MemberReference reference{member.offset, member.handleOps, 0};
    const uint64_t constant = m_image.internString(text);
    m_current->instanceImage->basePointers();
    object = instanceAt(target);
    auto* slot = static_cast<uint64_t*>(HandleOps::dispatch(HandleOps::CellAddress, object, &reference));
    ContextImageWriter* image = m_current->instanceImage;
    const char* at = reinterpret_cast<const char*>(slot);
    if (!slot || at < image->data() || at + 8 > image->data() + image->size()) {
        report(*this, m_current->source, IR::SourceRange(), "Internal error: a text cell outside its instance");
        return false;
    }
    *slot = (constant & HandleBits::AddressMask) | HandleBits::SlotConstant | (*slot & HandleBits::SlotKeep);
    image->noteModuleOffset(size_t(at - image->data()));
    // Assigned like every other literal, so that a cell's read hook does not
    // take the constant for a missing value and put its default in place.
    resetCell(object, reference, nullptr, location);
    return true;
}

bool Compiler::assignStaticValue(uint64_t target, uint32_t propertyIndex, const IR::ScriptValue& value)
{
    // Both static forms are a name: an enumeration case (".Left", a
    // qualified case) or an object's id. Any other expression is compiled,
    // and most bindings are decided here before their member is read.
    using Kind = Silver::AST::Node::Kind;
    const Silver::AST::Node* nameNode = value.expression;
    if (!nameNode ||
        (nameNode->kind != Kind::Kind_ContextualIdentifierExpression &&
            nameNode->kind != Kind::Kind_IdentifierExpression && nameNode->kind != Kind::Kind_FieldMemberExpression))
        return false;
    const MetaObject::PropertyData* member = instanceMember(target, propertyIndex);
    if (!member || !(member->flags & ValueFlag) || !m_current)
        return false;
    // A value member: an enumeration case, when its type is an enumeration
    // (a declared member's type word leads to its type sequence).
    if (!member->isPlainObject())
        return staticEnumValue(target, propertyIndex, value);
    // An object property given the id of an object of this compound holds
    // that object itself.
    const Silver::AST::Node* expression = value.expression;
    if (!member->isPlainObject() || !expression || expression->kind != Silver::AST::Node::Kind_IdentifierExpression)
        return false;
    const IR::Object* owner = value.owner ? value.owner->owner : nullptr;
    const KString name = static_cast<const Silver::AST::IdentifierExpression*>(expression)->name.toString();
    const IR::Object* named = owner ? IR::findObjectById(owner->nameScope(), name, 2) : nullptr;
    const auto found = named ? m_current->instances.find(named) : m_current->instances.end();
    if (found == m_current->instances.end())
        return false;
    const MetaObject* wanted = member->objectMetaObject();
    const MetaObject* given = instanceMetaObject(found->second);
    if (!wanted || !given || !given->inherits(wanted))
        return false;
    Object* object = instanceAt(found->second);
    initPropertyCell(target, propertyIndex, &object, 0);
    recordValueBinding(target, propertyIndex, value, 0);
    return true;
}

bool Compiler::staticEnumValue(uint64_t target, uint32_t propertyIndex, const IR::ScriptValue& value)
{
    const MetaObject::PropertyData* member = instanceMember(target, propertyIndex);
    const Silver::AST::Node* expression = value.expression;
    using Kind = Silver::AST::Node::Kind;
    if (!member || !expression ||
        (expression->kind != Kind::Kind_ContextualIdentifierExpression &&
            expression->kind != Kind::Kind_IdentifierExpression &&
            expression->kind != Kind::Kind_FieldMemberExpression))
        return false;
    // The designer's live instances keep their simple values compiled, as
    // storeLiteralValue does for literals.
    constexpr uint32_t DefaultEntryBoth =
        MetaObject::PropertyData::Constraint | MetaObject::PropertyData::ValueProperty;
    if ((m_options & RootMode) && m_current == fileUnitOf(m_mainUnit) &&
        ((member->flags & MetaObject::PropertyData::DesignerSimple) ||
            (member->flags & DefaultEntryBoth) == DefaultEntryBoth))
        return false;
    const Ruda::IR::Typed type = childPropertyType(*member);
    const EnumType* enumeration = type.kind == Ruda::IR::TypeKind::Enum ? type.enumRecord() : nullptr;
    if (!enumeration)
        return false;
    int32_t number = 0;
    if (expression->kind == Silver::AST::Node::Kind_ContextualIdentifierExpression) {
        // ".Left": a case of the member's enumeration by name.
        bool found = false;
        const KString name =
            static_cast<const Silver::AST::ContextualIdentifierExpression*>(expression)->name.toString();
        number = enumeration->valueForName(name, &found);
        if (!found)
            return false;
    } else if (expression->kind == Silver::AST::Node::Kind_IdentifierExpression ||
        expression->kind == Silver::AST::Node::Kind_FieldMemberExpression) {
        // A qualified name the type names resolved to a case of an
        // enumeration the program declares: it must be the member's own.
        const TypeReference* reference = typeReferenceOfNode(expression);
        if (!reference)
            return false;
        const TypeRecord& record = typeRecord(reference);
        const EnumRecord* built = record.kind == TypeRecord::EnumerationValue
            ? enumRecord(static_cast<const IR::DynamicEnum*>(record.target))
            : nullptr;
        const char* own = reinterpret_cast<const char*>(enumeration);
        if (!built || own < m_image.dataPointer() || uint64_t(own - m_image.dataPointer()) != built->position ||
            record.number >= built->cases.size())
            return false;
        number = int32_t(record.number);
    } else {
        return false;
    }
    // The enumeration may lie in the module image, which the records below
    // can move: the debug data keeps its own copy first.
    const EnumType* kept = m_debugData ? m_debugData->keptEnumeration(enumeration) : nullptr;
    const MetaObject::PropertyData copy = *member;
    const int32_t location = valueDebugLocation(value);
    recordValueBinding(target, propertyIndex, value, 0);
    LiteralStore store;
    store.typeId = LiteralStore::Int;
    store.bits = uint32_t(number);
    store.constantKind = LiteralStore::EnumConstant;
    recordConstantValue(target, copy, value, store, location, 0, kept);
    initPropertyCell(target, propertyIndex, &number, location > 0 ? uint32_t(location) : 0);
    return true;
}

bool Compiler::compileScriptValue(uint64_t thisObject, uint64_t target, uint32_t propertyIndex,
    const IR::PropertyValue& assignment, const IR::ScriptValue& value)
{
    if (assignStaticValue(target, propertyIndex, value))
        return true;
    const MetaObject::PropertyData* member = instanceMember(target, propertyIndex);
    if (!member) {
        report(*this, value.source() ? value.source() : assignment.source, value.valueRange(),
            "Internal error: a property value without its member");
        return false;
    }
    // The member record lives in the module image, which grows while the
    // value compiles: keep a copy.
    const MetaObject::PropertyData copy = *member;
    const uint64_t function = compileValueFunction(thisObject, target, propertyIndex, assignment, value);
    if (function < 4)
        return false;
    recordValueBinding(target, propertyIndex, value, function);
    const BindingSource source{function, nullptr, true};
    installBindings(thisObject, target, propertyIndex, copy, &assignment, &source, 1);
    return true;
}

uint64_t Compiler::compileValueFunction(uint64_t thisObject, uint64_t target, uint32_t propertyIndex,
    const IR::PropertyValue& assignment, const IR::ScriptValue& value)
{
    Silver::AST::Node* body = bodyOf(value);
    const SourceUnit* source = value.source() ? value.source() : assignment.source;
    if (!body) {
        report(*this, source, value.valueRange(), "Internal error: a property value without its code");
        return 0;
    }
    IR::Object* object = assignment.owner;
    ScriptNameServices services(*this, object ? object->nameScope() : nullptr, object, thisObject);
    Ruda::CompileContext context(this);
    context.sourcePath = source ? source->path : KString();
    context.sourceFileId = unitRecord(source).sourceFileId;
    context.services = &services;
    m_directBindingNames.select(m_current, object, thisObject);
    context.directNames = &m_directBindingNames;
    context.aheadMethods = m_aheadMethods;
    ErrorList errors;
    ++m_compiledValueCount;
    // Room first, so that neither the cell nor the compilation moves the
    // module image; then the image pointers the owner's class is read through.
    m_image.reserve(2 * Ruda::CompileHeadroom);
    const uint64_t cell = Ruda::allocateFunctionCell(context);
    m_current->instanceImage->basePointers();
    Object* owner = instanceAt(target);
    m_valueFunctions.clear();
    context.emittedFunctions.swap(m_valueFunctions);
    const bool compiled = Ruda::compileFunction(context, int32_t(Ruda::FunctionKind::Binding), cell,
        uint64_t(reinterpret_cast<uintptr_t>(owner)), 0, propertyIndex, Silver::SourceLocation(), 0, body,
        Ruda::IR::Typed(), nullptr, {}, errors);
    context.emittedFunctions.swap(m_valueFunctions);
    if (!compiled) {
        ErrorList& into = unitRecord(source).errors;
        into.insert(into.end(), errors.begin(), errors.end());
        return 0;
    }
    // The cell holds the function's code position, which the binding entry names.
    return m_image.readWord(size_t(cell)) & ~uint64_t(3);
}

uint64_t Compiler::literalValueRecord(uint64_t target, uint32_t propertyIndex, const IR::ScriptValue& value)
{
    const MetaObject::PropertyData* member = instanceMember(target, propertyIndex);
    if (!member || !(member->flags & ValueFlag))
        return 0;
    // The member lies in the module data, which the allocations below may
    // move: work on a copy.
    const MetaObject::PropertyData copy = *member;
    LiteralContext context;
    context.sourcePath = value.source() ? value.source()->path : KString();
    context.style = &m_projectStyle;
    context.enumerationType = mayBeEnumeration(copy) && childPropertyType(copy).kind == Ruda::IR::TypeKind::Enum;
    context.allowColor = false;
    const std::optional<LiteralStore> store = literalStore(copy.typeId(), value.expression, context);
    if (!store)
        return 0;
    const uint64_t text = store->typeId == LiteralStore::String || store->typeId == LiteralStore::Url
        ? m_image.internString(store->text) | 2
        : 0;
    const int32_t location = valueDebugLocation(value);
    const ConstantRecord record = ConstantRecord::of(*store, uint32_t(location), text);
    // A constant entry names the room of any packed value.
    static_assert(sizeof record <= PackedState::PackedBytes);
    char* at = m_image.allocate(PackedState::PackedBytes);
    std::memcpy(at, &record, sizeof record);
    const uint64_t offset = uint64_t(at - m_image.dataPointer());
    if (record.header >> 9)
        m_image.noteLiteralLocationWord(size_t(offset + offsetof(ConstantRecord, header)));
    if (text)
        m_image.noteOffsetWord(size_t(offset + offsetof(ConstantRecord, value)));
    if (store->typeId == LiteralStore::Url) {
        listResource(store->text);
        recordResolvedUrl(value, store->text);
    }
    recordConstantValue(target, copy, value, *store, location, offset + offsetof(ConstantRecord, value));
    return offset | 2;
}

std::vector<Compiler::BindingSource> Compiler::conditionalBindingSources(
    uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment)
{
    // The conditional values in the order of their states and devices, then
    // the plain value.
    std::vector<ConditionalItem> items;
    items.reserve(assignment.conditionalValues.size());
    for (const IR::Value* value : assignment.conditionalValues) {
        const IR::SourceRange at = value->valueRange();
        items.push_back(ConditionalItem{&value->condition(),
            Silver::SourceLocation(
                uint32_t(at.offset), uint32_t(at.length), uint32_t(at.startLine), uint32_t(at.startColumn))});
    }
    std::vector<const IR::Value*> ordered;
    ordered.reserve(items.size() + 1);
    if (!items.empty()) {
        // Each item is the condition of one of the few values: found by a
        // look along them.
        for (const ConditionalItem& item : groupConditions(std::move(items), "Property value", assignment.source)) {
            for (const IR::Value* value : assignment.conditionalValues) {
                if (&value->condition() == item.condition) {
                    ordered.push_back(value);
                    break;
                }
            }
        }
    }
    if (assignment.value)
        ordered.push_back(assignment.value);

    std::vector<BindingSource> sources;
    sources.reserve(ordered.size());
    for (const IR::Value* value : ordered) {
        const IR::StateCondition* condition = value == assignment.value ? nullptr : &value->condition();
        const IR::ScriptValue* script = value->asScriptValue();
        if (!script) {
            report(*this, value->source() ? value->source() : assignment.source, value->valueRange(),
                "Conditional object literals are not permitted");
            continue;
        }
        uint64_t function = literalValueRecord(target, propertyIndex, *script);
        if (!function)
            function = compileValueFunction(thisObject, target, propertyIndex, assignment, *script);
        if (function) {
            recordValueBinding(target, propertyIndex, *script, function);
            sources.push_back(BindingSource{function, condition, true});
        }
    }
    return sources;
}

bool Compiler::assignValueProperty(
    uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment)
{
    // A member that registers its object (an item's "$focus" and "stacking") needs
    // its object completed when the context is made: the object is
    // registered with the compound once (member kind 3).
    constexpr uint32_t RegistersObject = MetaObject::PropertyData::RegistersObject;
    if (const MetaObject::PropertyData* member = instanceMember(target, propertyIndex)) {
        if ((member->flags & RegistersObject) && !(member->flags & MetaObject::PropertyData::Method))
            addObjectAsMember(target);
    }
    if (isConditionalAssignment(assignment)) {
        const MetaObject::PropertyData* member = instanceMember(target, propertyIndex);
        if (!member)
            return false;
        const MetaObject::PropertyData copy = *member;
        const size_t firstRecord = m_debugData ? m_debugData->records().size() : 0;
        const std::vector<BindingSource> sources =
            conditionalBindingSources(thisObject, target, propertyIndex, assignment);
        const uint64_t holder = installBindings(thisObject, target, propertyIndex, copy, &assignment, sources);
        // The literals of these values are read by the binding of this
        // holder: a live change of one runs it again, also on a cell that has
        // no binding word of its own.
        if (m_debugData) {
            const auto& records = m_debugData->records();
            for (size_t i = firstRecord; i < records.size(); ++i)
                records[i]->bindingHolder = holder;
        }
        return true;
    }
    const IR::Value* value = assignment.value;
    if (!value)
        return true;
    if (const IR::ScriptValue* script = value->asScriptValue())
        return storeLiteralValue(thisObject, target, propertyIndex, *script, assignment);
    // An object given to a plain value is taken only when its type is
    // dynamic (decided when it runs); nothing is stored for it.
    const IR::ObjectValue* objectValue = value->asObjectValue();
    if (objectValue && isDynamicObject(*this, objectValue->object))
        return true;
    report(
        *this, value->source() ? value->source() : assignment.source, value->valueRange(), "Illegal assignment value");
    return false;
}

bool Compiler::assignObjectProperty(
    uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment)
{
    if (const std::optional<bool> done = scriptOrRefusal(
            *this, thisObject, target, propertyIndex, assignment, "Conditional object properties not supported"))
        return *done;
    const IR::Value* value = assignment.value;
    const SourceUnit* source = value->source() ? value->source() : assignment.source;
    const IR::ObjectValue* objectValue = value->asObjectValue();
    if (!objectValue) {
        report(*this, source, value->valueRange(), "Cannot assign an object array");
        return false;
    }
    const auto found =
        objectValue->object ? m_current->instances.find(objectValue->object) : m_current->instances.end();
    if (found == m_current->instances.end())
        return true; // an object that failed to lay out was reported there
    const Object* owner = instanceAt(target);
    const MetaObject::PropertyData* member = instanceMember(target, propertyIndex);
    const MetaObject* wanted = member ? member->objectMetaObject() : nullptr;
    const MetaObject* given = instanceMetaObject(found->second);
    const bool native = owner && (owner->flags & Object::NativeCreated);
    if (!native && (!wanted || !given || !given->inherits(wanted))) {
        report(*this, source, value->valueRange(), "Cannot coerce assignment object");
        return false;
    }
    Object* object = instanceAt(found->second);
    initPropertyCell(target, propertyIndex, &object, 0);
    return true;
}

bool Compiler::assignValueList(
    uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment)
{
    if (const std::optional<bool> done = scriptOrRefusal(
            *this, thisObject, target, propertyIndex, assignment, "Conditional list properties not supported"))
        return *done;
    const IR::Value* value = assignment.value;
    report(*this, value->source() ? value->source() : assignment.source, value->valueRange(),
        "Incompatible value assignment");
    return false;
}

bool Compiler::assignObjectList(
    uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment)
{
    if (const std::optional<bool> done = scriptOrRefusal(
            *this, thisObject, target, propertyIndex, assignment, "Conditional list properties not supported"))
        return *done;
    const IR::Value* value = assignment.value;
    const SourceUnit* source = value->source() ? value->source() : assignment.source;
    const IR::ObjectOrObjectArrayValue* given = value->asObjectOrObjectArrayValue();
    if (!given) {
        report(*this, source, value->valueRange(), "Incompatible value assignment");
        return false;
    }
    const Object* owner = instanceAt(target);
    const MetaObject* meta = instanceMetaObject(target);
    const MetaObject::PropertyData* found = meta ? meta->property(int(propertyIndex)) : nullptr;
    if (!owner || (owner->flags & Object::NativeCreated))
        return true;
    if (!found) {
        report(*this, source, value->valueRange(), "Internal error: a property value without its member");
        return false;
    }
    // The record lives in the module image, which grows below: a copy.
    const MetaObject::PropertyData property = *found;
    const MetaObject* elementType = property.objectMetaObject();
    // The value's objects in source order; objects whose type failed (their
    // placeholders) were reported where they were laid out.
    std::vector<uint64_t> elements;
    for (const IR::Object* object : given->objects) {
        const auto slot = m_current->instances.find(object);
        const Object* record = slot == m_current->instances.end() ? nullptr : instanceAt(slot->second);
        if (!record || (record->flags & (Object::NativeCreated | PlaceholderBit)))
            continue;
        const MetaObject* elementMeta = instanceMetaObject(slot->second);
        if (!elementType || !elementMeta || !elementMeta->inherits(elementType)) {
            report(*this, source, value->valueRange(), "Cannot coerce assignment object");
            return false;
        }
        elements.push_back(slot->second);
    }
    const uint64_t list = allocateObjectList(uint32_t(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
        storeListElement(list, uint32_t(i), elements[i], target);
        if (property.flags & ParentingFlag)
            parentToProperty(target, propertyIndex, elements[i], 0);
    }
    uint64_t word = list | FrozenListStorage;
    const MemberReference reference{property.offset, property.handleOps, 0};
    m_current->instanceImage->basePointers();
    dispatchStoringOffset(*m_current->instanceImage, SetListStorageOp, target, reference, &word, word);
    return true;
}

bool Compiler::assignExpressionProperty(
    uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment)
{
    if (isConditionalAssignment(assignment)) {
        reportConditionalValues(*this, assignment, KString("Conditional expressions not supported"));
        return false;
    }
    const IR::Value* value = assignment.value;
    if (!value)
        return true;
    const IR::ScriptValue* script = value->asScriptValue();
    const SourceUnit* source = value->source() ? value->source() : assignment.source;
    if (!script) {
        report(*this, source, value->valueRange(), "Expression expected");
        return false;
    }
    Silver::AST::Node* body = bodyOf(*script);
    const MetaObject* meta = instanceMetaObject(target);
    const MetaObject::PropertyData* found = meta ? meta->property(int(propertyIndex)) : nullptr;
    if (!body || !found) {
        report(*this, source, value->valueRange(), "Internal error: an expression property without its member or code");
        return false;
    }
    // The member lies in the module image, which compiling moves: a copy.
    const MetaObject::PropertyData member = *found;

    // The owner says which type the expression yields (the value type it
    // fixed from another member, such as a tween's target); none leaves the
    // value unused.
    m_current->instanceImage->basePointers();
    const MemberReference reference{member.offset, member.handleOps, 0};
    const auto typeId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
        HandleOps::dispatch(HandleOps::ExpressionValueType, instanceAt(target), &reference, nullptr)));
    const Ruda::IR::Typed expected = typeId ? Ruda::IR::Typed::value(typeId) : Ruda::IR::Typed();

    IR::Object* object = assignment.owner;
    ScriptNameServices services(*this, object ? object->nameScope() : nullptr, object, thisObject);
    Ruda::CompileContext context(this);
    context.sourcePath = source ? source->path : KString();
    context.sourceFileId = unitRecord(source).sourceFileId;
    context.services = &services;
    m_image.reserve(2 * Ruda::CompileHeadroom);
    m_current->instanceImage->basePointers();
    const MetaObject* ownerMeta = object ? MetaObjectTypePass::objectMetaObject(*this, object) : nullptr;
    const uint64_t typeScope = ownerMeta ? metaObjectReference(ownerMeta) : 0;
    const uint64_t scope = uint64_t(reinterpret_cast<uintptr_t>(instanceAt(thisObject)));
    ErrorList errors;
    ++m_compiledValueCount;
    const uint64_t function = Ruda::compileTypedValue(context, scope, typeScope, expected, body, errors);
    if (function < 4) {
        ErrorList& into = unitRecord(source).errors;
        into.insert(into.end(), errors.begin(), errors.end());
        return false;
    }
    if (m_options & (NoBehaviours | RootMode))
        return true;

    // The cell holds a connection to the function, which the owner runs (as
    // the object the value was written in) when it wants the value.
    const uint64_t connection = allocateEventConnection();
    ChangedHandlerNode node;
    std::memcpy(&node, m_image.dataPointer() + connection, sizeof node);
    node.thisOffset = thisObject - target;
    node.handler = function;
    std::memcpy(m_image.dataPointer() + connection, &node, sizeof node);
    if (!installConnection(target, member, connection)) {
        report(*this, source, value->valueRange(),
            "Internal error: this expression property cannot take an expression (its storage has no dispatcher)");
        return false;
    }
    return true;
}

int32_t Compiler::valueDebugLocation(const IR::ScriptValue& value)
{
    if (!m_debugData)
        return 0;
    const SourceUnit* source = value.source();
    const int32_t index =
        m_debugData->addLocation(unitRecord(source).sourceFileId, uint32_t(value.valueRange().offset));
    m_image.noteLocationAdded(uint32_t(index));
    return index;
}

Debug::Binding* Compiler::recordValueBinding(
    uint64_t target, uint32_t propertyIndex, const IR::ScriptValue& value, uint64_t function)
{
    if (!m_debugData || !m_current)
        return nullptr;
    const MetaObject::PropertyData* member = instanceMember(target, propertyIndex);
    // Object-valued members are not shown.
    if (member && (member->flags & MetaObject::PropertyData::ObjectValued))
        return nullptr;
    Debug::Binding* record = newDebugBindingRecord();
    const SourceUnit* source = value.source();
    const IR::SourceRange at = value.valueRange();
    record->fileId = unitRecord(source).sourceFileId;
    record->offset = uint32_t(at.offset);
    record->length = uint32_t(at.length);
    record->line = at.startLine;
    record->column = at.startColumn;
    record->serial = uint32_t(m_current->serial);
    record->target = target;
    record->propertyIndex = int32_t(propertyIndex);
    record->function = function;
    if (value.binding && value.binding->kind == Silver::AST::Node::Kind_UiPropertyDeclaration)
        record->flags = Debug::Binding::PropertyDeclaration;
    m_debugData->addBinding(record);
    return record;
}

void Compiler::recordConstantValue(uint64_t target, const MetaObject::PropertyData& member,
    const IR::ScriptValue& value, const LiteralStore& store, int32_t location, uint64_t valueReference,
    const EnumType* enumeration)
{
    if (!m_debugData || !m_current || store.constantKind == LiteralStore::NoConstant)
        return;
    Debug::ValueRecord* record = m_debugData->newValueRecord();
    record->flags = Debug::ValueRecord::InUse;
    const SourceUnit* source = value.source();
    record->fileId = unitRecord(source).sourceFileId;
    record->locationIndex = location;
    const IR::SourceRange at = value.valueRange();
    record->offset = uint32_t(at.offset);
    record->length = uint32_t(at.length);
    record->compoundId = m_current->serial;
    record->objectReference = int64_t(target);
    // A value on the main file's root object lies on the program's root
    // instance itself.
    if (m_current == fileUnitOf(m_mainUnit) && !m_current->roots.empty()) {
        const auto root = m_current->instances.find(m_current->roots.front());
        if (root != m_current->instances.end() && (root->second & ~uint64_t(3)) == (target & ~uint64_t(3)))
            record->programFlags |= Debug::ValueRecord::WholeProgram;
    }
    if (member.flags & 0x800000u)
        record->flags |= Debug::ValueRecord::PropertyFlagged;
    record->cellOffset = member.offset;
    record->dispatcher = member.handleOps;
    record->constantKind = uint8_t(store.constantKind);
    record->constantValue = store.bits;
    record->enumType = enumeration;
    if (valueReference) {
        record->flags |= Debug::ValueRecord::HasValueReference;
        record->valueReference = valueReference;
    }
}

void Compiler::recordResolvedUrl(const IR::ScriptValue& value, const KString& url)
{
    if (!m_debugData || url.isEmpty())
        return;
    const SourceUnit* source = value.source();
    const uint16_t fileId = unitRecord(source).sourceFileId;
    if (!fileId)
        return;
    Debug::TextRecord* record = m_debugData->newTextRecord();
    record->fileId = fileId;
    const IR::SourceRange at = value.valueRange();
    record->offset = uint32_t(at.offset);
    record->length = uint32_t(at.length);
    record->text = url;
}

void Compiler::listResource(const KString& text)
{
    // Files the module refers to by a relative Url, once each.
    if (m_debugData && !text.isEmpty() && !KUrl::isAbsoluteUrl(text))
        m_debugData->addReferencedFile(text);
}

} // namespace Helium
