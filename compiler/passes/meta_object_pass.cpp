#include "compiler/passes/meta_object_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/codegen_unit.h"
#include "compiler/codegen/ir_types.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/kept_value_type_name.h"
#include "compiler/passes/pass_scratch.h"
#include "vm/object/component_type.h"
#include "vm/object/enum_type.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Helium {

namespace {

using Ruda::IR::Typed;
namespace TypeKind = Ruda::IR::TypeKind;
namespace AST = Silver::AST;
using PropertyData = MetaObject::PropertyData;

// Member flags.
constexpr uint32_t ValueFlag = 0x1;
constexpr uint32_t ListFlags = 0x6;
constexpr uint32_t ObjectFlag = 0x40;
constexpr uint32_t CallableFlag = 0x100;
constexpr uint32_t OverloadFlag = MetaObject::PropertyData::Override;
constexpr uint32_t EventFlag = MetaObject::PropertyData::Event;
constexpr uint32_t DelegateFlag = MetaObject::PropertyData::Delegate;
constexpr uint32_t ReadonlyFlags = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::FileWritable;
constexpr uint32_t ReadOnlyBit = MetaObject::PropertyData::ReadOnly;
constexpr uint32_t AliasFlag = MetaObject::PropertyData::Alias;
constexpr uint32_t StaticFlag = MetaObject::PropertyData::TypeLevel;
constexpr uint32_t PrivateFlag = MetaObject::PropertyData::ComponentPrivate;
constexpr uint32_t InvalidFlag = MetaObject::PropertyData::Hidden;
constexpr uint32_t SimpleValueFlag = MetaObject::PropertyData::DesignerSimple;

// Handle operations of members that are not values.
constexpr uint32_t CallableOps = 4;
constexpr uint32_t FunctionOps = 5;
constexpr uint32_t AliasOps = 8;

constexpr uint32_t AliasSize = 24;
constexpr uint32_t EventSize = 8;

// Names in frozen records are 8-bit: units above 254 are stored as 255.
std::string frozenName(KStringRef name)
{
    const int length = name.length();
    if (length <= 0 || !name.string())
        return std::string();
    // An 8-bit text's units are the bytes: none is above 255, and 255 stays.
    if (!name.isUtf16())
        return std::string(name.latin1Data(), size_t(length));
    std::string bytes(size_t(length), '\0');
    const auto* units = reinterpret_cast<const uint16_t*>(name.utf16Data());
    for (int i = 0; i < length; ++i)
        bytes[size_t(i)] = char(units[i] > 254 ? 255 : units[i]);
    return bytes;
}

std::string frozenName(const KString& name)
{
    return frozenName(KStringRef(name));
}

// The frozen form of a name that outlives the layout (a declaration's, an
// extra member's): an 8-bit name's own bytes, else a copy made in pool.
std::string_view frozenView(KStringRef name, MemoryPool* pool)
{
    const int length = name.length();
    if (length <= 0 || !name.string())
        return std::string_view();
    if (!name.isUtf16())
        return std::string_view(name.latin1Data(), size_t(length));
    char* bytes = static_cast<char*>(pool->allocateBytes(size_t(length)));
    const auto* units = reinterpret_cast<const uint16_t*>(name.utf16Data());
    for (int i = 0; i < length; ++i)
        bytes[i] = char(units[i] > 254 ? 255 : units[i]);
    return std::string_view(bytes, size_t(length));
}

// The hash of a frozen name: one per name serves both the used-name set and
// the native base's name table, since equal names freeze alike (a view
// hashes as the string of its bytes does).
size_t frozenHash(std::string_view frozen)
{
    return std::hash<std::string_view>()(frozen);
}

// The frozen member names of one layout: an open-addressing set (linear
// probing, at most half full) of positions + 1 into the list of names, so a
// name costs no node of its own. The names are views of the entries' names,
// which outlive the set.
class UsedNames {
public:
    explicit UsedNames(MemoryPool* pool)
        : m_names(Ruda::IR::PoolAllocator<std::string_view>(pool)), m_slots(Ruda::IR::PoolAllocator<uint32_t>(pool))
    {
    }
    void reserve(size_t count)
    {
        m_names.reserve(count);
        if ((count + 1) * 2 > m_slots.size())
            rehash(count + 1);
    }
    // False when the name was held already. hash is frozenHash(name).
    bool insert(std::string_view name, size_t hash)
    {
        if ((m_names.size() + 1) * 2 > m_slots.size())
            rehash(m_names.size() + 1);
        uint32_t* slot = find(name, hash);
        if (*slot)
            return false;
        m_names.push_back(name);
        *slot = uint32_t(m_names.size());
        return true;
    }

private:
    uint32_t* find(std::string_view name, size_t hash)
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            uint32_t& slot = m_slots[at];
            if (!slot || m_names[slot - 1] == name)
                return &slot;
        }
    }
    void rehash(size_t count)
    {
        size_t size = 16;
        while (size < count * 2)
            size *= 2;
        m_slots.assign(size, 0);
        for (size_t i = 0; i < m_names.size(); ++i)
            *find(m_names[i], frozenHash(m_names[i])) = uint32_t(i + 1);
    }

    Ruda::IR::PoolVector<std::string_view> m_names;
    Ruda::IR::PoolVector<uint32_t> m_slots;
};

bool startsWithCapital(KStringRef name)
{
    if (name.isEmpty())
        return false;
    const uint16_t first = name.at(0).unicode();
    return first >= 'A' && first <= 'Z';
}

// The parameters of a formal list, which the parser may leave circular.
template <class F>
void forEachFormal(AST::FormalParameterList* formals, F&& body)
{
    for (AST::FormalParameterList* f = formals; f; f = f->next) {
        body(f);
        if (f->next == formals)
            break;
    }
}

// One entry of the table being laid out.
struct Entry {
    PropertyData* record = nullptr; // the declaration's record in the compiler's map
    std::string_view name; // frozen (frozenView)
    bool isStatic = false;
    bool instanceStorage = false; // offset counted back from the object
    IR::FunctionDeclaration* function = nullptr;
};

// A declared type as the layout needs it: the type, and whether its type
// word is left to the meta-object type pass (component and declared enum
// types have no encoding while their compounds are being laid out).
struct DeclaredType {
    Typed type;
    bool resolved = false;
    bool deferred = false;
    KString error;
};

struct BaseSearch {
    Compiler::MetaObjectData* data = nullptr; // a laid-out compiled base
    const ComponentType* nativeType = nullptr; // a built-in base type
    CompoundUnit* baseUnit = nullptr; // the last unit the walk went through
    bool passedUnit = false;
    bool frozenReference = false; // a base given as a frozen record only
    bool found() const { return data || nativeType; }
};

} // namespace

void MetaObjectPass::run(Compiler* compiler, CompoundUnit* compound)
{
    MetaObjectPass(compiler, compound).run();
}

void MetaObjectPass::run()
{
    if (!m_compound)
        return;
    const uint32_t start = m_compiler->globalRecordSize();
    for (IR::Object* root : m_compound->roots) {
        if (root)
            root->accept(this);
    }
    m_compiler->noteStaticStretch(m_compound, start, m_compiler->globalRecordSize());
}

bool MetaObjectPass::visit(IR::Object* object)
{
    if (needsMetaObject(object) && !m_compiler->laidOutMetaObjectData(object))
        buildMetaObject(object);
    return !object->isComponentDefinition();
}

bool MetaObjectPass::needsMetaObject(const IR::Object* object)
{
    if (m_compound && !m_compound->roots.empty() && m_compound->roots.front() == object) {
        if (m_compound->asElement())
            return true;
        const ComponentCompoundUnit* component = m_compound->asComponent();
        if (component && component->definition && component->definition->kind == IR::Object::Element)
            return true;
    }
    if (m_compiler->compileHookOf(object))
        return true;
    return !object->propertyDeclarations.empty() || !object->signals.empty() || !object->functions.empty() ||
        !object->enums.empty();
}

uint64_t MetaObjectPass::finishedMetaObject(Compiler* compiler, const IR::Object* object)
{
    const Compiler::MetaObjectData* data = compiler->laidOutMetaObjectData(object);
    if (!data || data->frozenMetaObject.word < 4)
        return 0;
    return data->frozenMetaObject.word | 1;
}

namespace {

// Walks the type chain of object to its base: a laid-out compiled object, a
// built-in type, or nothing (a cycle, an unresolved type). Each object is
// visited at most once, so a cycle ends the walk and a long chain is walked
// in linear time.
BaseSearch findBase(Compiler& compiler, const IR::Object* object)
{
    BaseSearch search;
    // Most chains are a level or two: the first objects are checked in a
    // short list, and a longer chain goes on in a set.
    constexpr size_t FewLevels = 8;
    const IR::Object* few[FewLevels];
    size_t fewCount = 0;
    std::unordered_set<const IR::Object*> visited;
    const auto firstVisit = [&](const IR::Object* at) {
        if (fewCount < FewLevels) {
            if (std::find(few, few + fewCount, at) != few + fewCount)
                return false;
            few[fewCount++] = at;
            return true;
        }
        if (visited.empty())
            visited.insert(few, few + FewLevels);
        return visited.insert(at).second;
    };
    const IR::Object* current = object;
    while (current) {
        if (!firstVisit(current))
            return BaseSearch();
        if (current != object) {
            if (Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(current)) {
                search.data = data;
                return search;
            }
        }
        if (const void* entry = IR::builtinTypeEntry(current, compiler)) {
            const auto* type = static_cast<const ComponentType*>(entry);
            if (!type->metaObject)
                return BaseSearch();
            search.nativeType = type;
            return search;
        }
        if (!current->typeReference || current->kind != IR::Object::Typed)
            return BaseSearch();
        const TypeRecord& record = compiler.typeRecord(current->typeReference);
        if (record.kind == TypeRecord::Component) {
            auto* source = static_cast<SourceUnit*>(const_cast<void*>(record.target));
            if (!source || !source->program || source->program->roots.empty())
                return BaseSearch();
            search.baseUnit = compiler.fileUnitOf(source);
            search.passedUnit = true;
            current = source->program->roots.front();
            continue;
        }
        if (record.kind == TypeRecord::Element) {
            auto* definition = static_cast<IR::Object*>(const_cast<void*>(record.target));
            if (!definition)
                return BaseSearch();
            search.baseUnit = compiler.compoundOfNode(
                definition->node ? static_cast<const void*>(definition->node) : static_cast<const void*>(definition));
            search.passedUnit = true;
            current = Compiler::elementRootObject(definition);
            continue;
        }
        if (record.kind == TypeRecord::Datum) {
            // A model datum type: a frozen record without a layout of ours.
            search.frozenReference = true;
            return search;
        }
        return BaseSearch();
    }
    return BaseSearch();
}

// The declared type of a property, resolved against the type references of
// the file (components, enums, value types) and then as the script compiler
// resolves type names.
DeclaredType resolveDeclaredType(Compiler& compiler, const IR::Program* program, AST::DeclarationKind* node)
{
    DeclaredType out;
    // A bare name that the file maps to no type reference, here and for the
    // compound being compiled (whose file the script compiler asks): its
    // resolution then depends on the name alone.
    bool bare = false;
    if (node && node->typeName && !node->signature() && !node->secondArgument()) {
        if (node->firstArgument()) {
            if (node->typeNameText() == "Array") {
                DeclaredType element = resolveDeclaredType(compiler, program, node->firstArgument());
                if (!element.resolved)
                    return element;
                element.type = Typed::array(compiler.pool(), element.type);
                return element;
            }
        } else if (program) {
            TypeReference* const* found = program->inlineComponentTypes.find(node);
            const SourceUnit* current = compiler.currentSource();
            bare = !found && current && current->program == program;
            if (const Typed* kept = bare ? KeptValueTypeName::find(node->typeNameText()) : nullptr) {
                out.type = *kept;
                out.resolved = true;
                return out;
            }
            if (found && *found) {
                const TypeRecord& record = compiler.typeRecord(*found);
                switch (record.kind) {
                case 1: {
                    const auto* type = static_cast<const ComponentType*>(record.target);
                    out.type = Typed::object(type ? type->metaObject : nullptr);
                    out.resolved = true;
                    return out;
                }
                case 2:
                    out.type = Typed(TypeKind::Enum);
                    out.resolved = true;
                    out.deferred = true;
                    return out;
                case 4:
                case 5:
                    out.type = Typed(TypeKind::Object);
                    out.resolved = true;
                    out.deferred = true;
                    return out;
                case 6:
                    out.type = Typed::value(uint32_t(record.number));
                    out.resolved = true;
                    return out;
                case 8:
                    // A model's row type: its compiled record in the image.
                    if (const auto* datum = static_cast<const DatumDescriptor*>(record.target)) {
                        out.type =
                            Typed::object(reinterpret_cast<const MetaObject*>(compiler.imageBase() + datum->typeWord));
                        out.resolved = true;
                        return out;
                    }
                    break;
                default:
                    break;
                }
            }
        }
    }
    Ruda::CodegenUnit unit;
    unit.compiler = &compiler;
    unit.pool = compiler.pool();
    unit.irContext = {&compiler.image(), nullptr, compiler.modelBase()};
    KString error;
    out.type = Ruda::Codegen::resolveTypeName(node, &error, unit, true);
    if (bare)
        KeptValueTypeName::keep(node->typeNameText(), out.type);
    if (out.type.kind == TypeKind::Undefined || out.type.kind == TypeKind::Var) {
        out.error = !error.isEmpty() ? error
            : node ? KString::fromLiteral("Unknown type name '") + node->typeString() + KString::fromLiteral("'")
                   : KString::fromLiteral("Unknown type name");
        return out;
    }
    out.resolved = true;
    return out;
}

} // namespace

// The instance-member names of a native class chain, each with whether
// findProperty answers a member for it: one table over the chain's names
// (its listing, which for a native class is every name its tables hold), so
// that a name asked is probed once, by its frozen name's hash, instead of
// copied, hashed and probed in each class's table in turn.
class NativeMemberNames {
public:
    explicit NativeMemberNames(const MetaObject* native) : m_native(native), m_count(native->propertyCount())
    {
        const std::vector<std::pair<KString, MetaObject::PropertyData*>> names = native->properties();
        size_t capacity = 8;
        while (capacity < names.size() * 2)
            capacity *= 2;
        m_slots.resize(capacity);
        const size_t mask = capacity - 1;
        for (const auto& [name, data] : names) {
            const size_t hash = frozenHash(frozenName(name));
            size_t slot = hash & mask;
            bool taken = false;
            for (; m_slots[slot].used; slot = (slot + 1) & mask) {
                if (m_slots[slot].hash == hash && m_slots[slot].name == name) {
                    taken = true;
                    break;
                }
            }
            if (taken)
                continue;
            Slot& entry = m_slots[slot];
            entry.name = name;
            entry.hash = hash;
            entry.used = true;
            // The answer of the lookup this table stands in for.
            entry.member = native->findProperty(name) != nullptr;
        }
    }

    // False once the class has gained members since the table was made.
    bool covers(const MetaObject* native) const { return native == m_native && native->propertyCount() == m_count; }

    // hash is frozenHash of name's frozen form.
    bool has(KStringRef name, size_t hash) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hash & mask; m_slots[slot].used; slot = (slot + 1) & mask) {
            const Slot& entry = m_slots[slot];
            if (entry.hash == hash && entry.name == name)
                return entry.member;
        }
        return false;
    }

private:
    struct Slot {
        KString name;
        size_t hash = 0;
        bool used = false;
        bool member = false;
    };
    std::vector<Slot> m_slots; // open addressing, a power of two long, at most half full
    const MetaObject* m_native;
    int m_count;
};

const NativeMemberNames& Compiler::nativeMemberNames(const MetaObject* native)
{
    std::shared_ptr<NativeMemberNames>& names = m_nativeNames[native];
    if (!names || !names->covers(native))
        names = std::make_shared<NativeMemberNames>(native);
    return *names;
}

namespace {

class Layout {
public:
    Layout(Compiler& compiler, CompoundUnit* compound, IR::Object* object, Compiler::MetaObjectData* data)
        : m_compiler(compiler), m_compound(compound), m_object(object), m_data(data), m_used(m_scratch.pool()),
          m_extra(m_scratch.allocator()), m_instanceProperties(m_scratch.allocator()),
          m_instanceEvents(m_scratch.allocator()), m_instanceFunctions(m_scratch.allocator()),
          m_staticProperties(m_scratch.allocator()), m_staticEvents(m_scratch.allocator()),
          m_staticFunctions(m_scratch.allocator())
    {
    }

    bool build();

private:
    void report(const SourceUnit* source, const Silver::SourceLocation& at, const KString& message, int severity = 0)
    {
        const SourceUnit* unit = source ? source : m_object->source;
        Error error(unit ? unit->path : KString(), at, message);
        error.setSeverity(severity);
        m_compiler.unitRecord(unit).errors.push_back(error);
    }
    void reportAtObject(const KString& message)
    {
        const SourceUnit* unit = m_object->source;
        m_compiler.unitRecord(unit).errors.push_back(
            Compiler::errorAtRecord(unit ? unit->path : KString(), m_object, message));
    }

    // The name checks shared by every kind of member: true when the name is
    // accepted (and then recorded as used).
    // frozen is name's frozen form, which the caller's entry keeps too.
    bool checkName(KStringRef name, std::string_view frozen, const char* kind, const SourceUnit* source,
        const Silver::SourceLocation& at);

    void layOutExtraMembers();
    void layOutProperty(IR::PropertyDeclaration* declaration);
    void layOutSignal(IR::SignalDeclaration* declaration);
    void layOutFunction(IR::FunctionDeclaration* declaration);
    bool writeRecord();

    // The layout's lists and names: first, so that they go before it.
    PassScratch<Layout> m_scratch;
    Compiler& m_compiler;
    CompoundUnit* m_compound;
    IR::Object* m_object;
    Compiler::MetaObjectData* m_data;

    BaseSearch m_base;
    const MetaObject* m_nativeBase = nullptr;
    // The native base's names when it is a native class (the compile's memo).
    const NativeMemberNames* m_nativeNames = nullptr;
    uint32_t m_indexBase = 0;
    uint16_t m_sourceFileId = 0;
    bool m_itemVariant = false;
    uint32_t m_instanceSize = 0;
    UsedNames m_used;
    Ruda::IR::PoolVector<Entry> m_extra;
    Ruda::IR::PoolVector<Entry> m_instanceProperties;
    Ruda::IR::PoolVector<Entry> m_instanceEvents;
    Ruda::IR::PoolVector<Entry> m_instanceFunctions;
    Ruda::IR::PoolVector<Entry> m_staticProperties;
    Ruda::IR::PoolVector<Entry> m_staticEvents;
    Ruda::IR::PoolVector<Entry> m_staticFunctions;
};

bool Layout::checkName(KStringRef name, std::string_view frozen, const char* kind, const SourceUnit* source,
    const Silver::SourceLocation& at)
{
    // The parser's stand-in for a missing name; its length first, as almost
    // every name differs in it.
    static constexpr int PlaceholderLength = sizeof("<<placeholder>>") - 1;
    if (name.length() == PlaceholderLength && name == "<<placeholder>>") {
        report(source, at, KString::fromLiteral(kind) + KString::fromLiteral(" name required"), 1);
        return false;
    }
    if (startsWithCapital(name)) {
        report(
            source, at, KString::fromLiteral(kind) + KString::fromLiteral(" name must start with a lowercase letter"));
        return false;
    }
    // Names are compared in their frozen form: two names that differ only
    // in characters the record cannot hold would be one member at run time.
    const size_t hash = frozenHash(frozen);
    const bool nativeHasIt = m_nativeNames
        ? m_nativeNames->has(name, hash)
        : m_nativeBase && m_nativeBase->findProperty(KString::fromRawData(name), m_sourceFileId) != nullptr;
    if (nativeHasIt || !m_used.insert(frozen, hash)) {
        report(source, at, KString::fromLiteral(kind) + KString::fromLiteral(" name already exists"));
        return false;
    }
    return true;
}

void Layout::layOutExtraMembers()
{
    Object::MetaObjectTypePassData& pass = m_data->passData;
    pass.inheritedMembers.clear();
    for (size_t i = 0; i < pass.extraMembers.size(); ++i) {
        Object::MetaObjectTypePassData::ExtraMember& member = pass.extraMembers[i];
        const KString& lookup = member.baseName.isEmpty() ? member.name : member.baseName;
        const PropertyData* inherited = m_nativeBase ? m_nativeBase->findProperty(lookup, m_sourceFileId) : nullptr;
        pass.inheritedMembers.push_back(inherited);
        PropertyData& record = m_compiler.memberRecord(&member);
        record = PropertyData();
        if (inherited) {
            // Storage, handle operation, index, type and flags; the last
            // reserved word stays 0.
            std::memcpy(static_cast<void*>(&record), inherited, 36);
            if (i > 0 && (record.flags & CallableFlag) && member.name == pass.extraMembers[i - 1].name)
                record.flags |= OverloadFlag;
        } else {
            reportAtObject(KString::fromLiteral("Internal error: No base member '") + lookup +
                KString::fromLiteral("' for an extra member"));
            record.flags = InvalidFlag;
        }
        // An overload shares its name on purpose; any other repeat of a name
        // is caught by the member checks below.
        Entry entry;
        entry.record = &record;
        entry.name = frozenView(KStringRef(member.name), m_scratch.pool());
        m_used.insert(entry.name, frozenHash(entry.name));
        m_extra.push_back(std::move(entry));
    }
}

void Layout::layOutProperty(IR::PropertyDeclaration* declaration)
{
    PropertyData& record = m_compiler.memberRecord(declaration);
    record = PropertyData();
    const KStringRef name = declaration->name();
    const bool isStatic = declaration->isStatic();
    Entry entry;
    entry.record = &record;
    entry.name = frozenView(name, m_scratch.pool());
    entry.isStatic = isStatic;
    auto finish = [&]() { (isStatic ? m_staticProperties : m_instanceProperties).push_back(std::move(entry)); };

    if (name.isEmpty()) {
        record.flags = InvalidFlag;
        return finish();
    }
    if (!checkName(name, entry.name, "Property", declaration->source, declaration->nameLocation())) {
        record.flags = InvalidFlag;
        return finish();
    }
    AST::UiPropertyDeclaration* node = declaration->node;
    const bool itemVariant = !isStatic && m_itemVariant;
    uint32_t flags = 0;
    if (declaration->isPrivate())
        flags |= PrivateFlag;
    if (declaration->isReadonly())
        flags |= ReadonlyFlags;

    if (declaration->isAlias()) {
        if (isStatic) {
            report(declaration->source, declaration->modifierLocation(KString::fromLiteral("static")),
                KString::fromLiteral("'static' cannot be applied to aliases"));
            record.flags = InvalidFlag;
            return finish();
        }
        record.flags = flags | AliasFlag;
        record.offset = m_instanceSize;
        record.typeWord = 0;
        record.handleOps = AliasOps;
        m_data->aliasProperties.push_back(declaration);
        m_instanceSize += AliasSize;
        entry.instanceStorage = true;
        return finish();
    }

    AST::DeclarationKind* typeNode = node ? node->memberType : nullptr;
    // Where a type error is reported: found only for a report.
    const auto typeAt = [&]() { return typeNode ? typeNode->firstLocation() : declaration->nameLocation(); };
    const DeclaredType declared =
        resolveDeclaredType(m_compiler, declaration->source ? declaration->source->program : nullptr, typeNode);
    if (!declared.resolved) {
        report(declaration->source, typeAt(), declared.error);
        record.flags = InvalidFlag;
        return finish();
    }
    const Typed& type = declared.type;
    // A type whose word is a sequence in the module data (a task, a
    // container, a callable, or an array of one of those) is encoded once
    // the record has its place in the image, with the other deferred types.
    const Typed& stored = type.kind == TypeKind::Array ? type.elementType() : type;
    const bool encoded = stored.kind == TypeKind::Closure || stored.kind == TypeKind::Task ||
        stored.kind == TypeKind::Array || stored.kind == TypeKind::Dictionary || stored.kind == TypeKind::Element ||
        stored.kind == TypeKind::Model;
    const bool deferred = declared.deferred || encoded;
    const uint32_t staticBit = isStatic ? StaticFlag : 0;
    uint64_t size = 0;
    if (type.kind == TypeKind::Array) {
        const Typed& element = type.elementType();
        const bool objectElement = element.kind == TypeKind::Object;
        const uint32_t elementId = element.valueTypeId();
        const Ruda::VM::TypeDescriptor& cell = Ruda::VM::TypeDescriptor::at(elementId);
        flags |= ListFlags | staticBit;
        if (objectElement)
            flags |= ObjectFlag;
        record.handleOps = cell.listCellOps;
        if (objectElement || deferred)
            record.typeWord = 0;
        else if (element.kind == TypeKind::Enum && element.enumRecord())
            record.typeWord = MetaObject::enumTypeId(element.enumRecord()->index());
        else
            record.typeWord = uint64_t(elementId) << 4;
        size = cell.listCellSize;
    } else {
        const bool object = type.kind == TypeKind::Object;
        const uint32_t id = type.valueTypeId();
        const Ruda::VM::TypeDescriptor& cell = Ruda::VM::TypeDescriptor::at(id);
        flags |= ValueFlag | staticBit;
        if ((cell.flags & Ruda::VM::TypeDescriptor::TypeSimple) && !(flags & ReadOnlyBit))
            flags |= SimpleValueFlag;
        if (object)
            flags |= ObjectFlag;
        record.handleOps = itemVariant ? cell.itemCellOps : cell.fullCellOps;
        if (object || deferred)
            record.typeWord = 0;
        else if (type.kind == TypeKind::Enum && type.enumRecord())
            record.typeWord = MetaObject::enumTypeId(type.enumRecord()->index());
        else
            record.typeWord = uint64_t(id) << 4;
        size = cell.cellSize;
    }
    if (size == 0) {
        report(declaration->source, typeAt(),
            KString::fromLiteral("Internal error: Unable to resolve property storage size"));
        record = PropertyData();
        record.flags = InvalidFlag;
        return finish();
    }
    if (type.kind == TypeKind::Object || deferred ||
        (type.kind == TypeKind::Array && type.elementType().kind == TypeKind::Object))
        m_data->deferredTypeProperties.push_back(declaration);
    record.flags = flags;
    if (isStatic) {
        // Only a property that was laid out has an initial value to compile.
        if (node && (node->statement || node->binding))
            m_data->staticInitialisers.push_back({declaration, KFrozenPointer<>()});
        record.offset = m_compiler.globalRecordSize();
        m_compiler.setGlobalRecordSize(uint32_t(m_compiler.globalRecordSize() + size));
    } else {
        record.offset = m_instanceSize;
        m_instanceSize += uint32_t(size);
        entry.instanceStorage = true;
    }
    finish();
}

void Layout::layOutSignal(IR::SignalDeclaration* declaration)
{
    PropertyData& record = m_compiler.memberRecord(declaration);
    record = PropertyData();
    const KStringRef name = declaration->name();
    const bool isStatic = declaration->isStatic();
    Entry entry;
    entry.record = &record;
    entry.name = frozenView(name, m_scratch.pool());
    entry.isStatic = isStatic;
    auto finish = [&]() { (isStatic ? m_staticEvents : m_instanceEvents).push_back(std::move(entry)); };
    if (name.isEmpty())
        return finish();
    const bool delegate = declaration->isDelegate();
    const char* kind = delegate ? "Delegate" : "Event";
    if (!checkName(name, entry.name, kind, declaration->source, declaration->nameLocation())) {
        record.flags = InvalidFlag;
        return finish();
    }
    AST::UiEventDeclaration* node = declaration->node;
    bool failed = false;
    std::unordered_set<std::string> seen;
    forEachFormal(node ? node->parameters : nullptr, [&](AST::FormalParameterList* parameter) {
        const Silver::SourceLocation at =
            parameter->identifierLocation.length != 0 ? parameter->identifierLocation : parameter->firstLocation();
        if (parameter->optionalLocation.length != 0) {
            report(declaration->source, parameter->firstLocation(),
                KString::fromLiteral(kind) + KString::fromLiteral(" parameter cannot be optional"));
            failed = true;
        }
        if (parameter->name.isEmpty())
            return;
        if (startsWithCapital(parameter->name)) {
            report(declaration->source, at, KString::fromLiteral("Argument name must start with a lowercase letter"));
            failed = true;
        }
        if (!seen.insert(frozenName(parameter->name)).second) {
            report(declaration->source, at, KString::fromLiteral("Duplicate argument name"));
            failed = true;
        }
    });
    if (failed) {
        // The event keeps its entry but no storage.
        record.flags = InvalidFlag;
        return finish();
    }
    uint32_t flags = CallableFlag;
    if (delegate)
        flags |= DelegateFlag;
    else
        flags |= EventFlag | (node && node->isAsync ? DelegateFlag : 0);
    if (declaration->isPrivate())
        flags |= PrivateFlag;
    if (isStatic) {
        flags |= StaticFlag;
        record.offset = m_compiler.globalRecordSize();
        m_compiler.setGlobalRecordSize(m_compiler.globalRecordSize() + EventSize);
    } else {
        record.offset = m_instanceSize;
        m_instanceSize += EventSize;
        entry.instanceStorage = true;
    }
    record.flags = flags;
    record.typeWord = 0;
    record.handleOps = CallableOps;
    finish();
}

void Layout::layOutFunction(IR::FunctionDeclaration* declaration)
{
    PropertyData& record = m_compiler.memberRecord(declaration);
    record = PropertyData();
    const KStringRef name = declaration->name();
    const bool isStatic = declaration->isStatic();
    bool accepted = false;
    const std::string_view frozen = frozenView(name, m_scratch.pool());
    if (!name.isEmpty()) {
        if (checkName(name, frozen, "Function", declaration->source, declaration->nameLocation())) {
            accepted = true;
            record.flags = CallableFlag | (declaration->isPrivate() ? PrivateFlag : 0) | (isStatic ? StaticFlag : 0);
            record.typeWord = 0;
            record.handleOps = FunctionOps;
        } else {
            record.flags = InvalidFlag;
        }
    }
    // Every function gets its code cell, accepted or not, so that the table
    // is the same whatever the errors.
    record.offset = m_compiler.allocateZeroWord() & ~uint64_t(2);
    Entry entry;
    entry.record = &record;
    entry.name = frozen;
    entry.isStatic = isStatic;
    entry.function = accepted ? declaration : nullptr;
    (isStatic ? m_staticFunctions : m_instanceFunctions).push_back(std::move(entry));
}

bool Layout::build()
{
    m_base = findBase(m_compiler, m_object);
    if (m_base.frozenReference) {
        reportAtObject(KString::fromLiteral("Internal error: A model datum type cannot be a base type"));
        return false;
    }
    if (!m_base.found())
        return false;
    if (m_base.data) {
        m_nativeBase = m_base.data->nativeBase;
        m_indexBase = m_base.data->memberCount;
        m_data->base = m_base.data;
        m_data->baseCompound = m_base.baseUnit;
    } else {
        m_nativeBase = m_base.nativeType->metaObject;
        m_indexBase = uint32_t(m_nativeBase->propertyCount());
        m_data->baseCompound = m_base.baseUnit;
    }
    m_data->nativeBase = m_nativeBase;
    if (m_nativeBase && !m_nativeBase->isFrozen())
        m_nativeNames = &m_compiler.nativeMemberNames(m_nativeBase);
    if (m_nativeBase) {
        static const KString shaderEffect = KString::fromLiteral("ShaderEffect");
        static const KString itemVG = KString::fromLiteral("ItemVG");
        const KString nativeName = m_nativeBase->name();
        m_itemVariant = nativeName == shaderEffect || nativeName == itemVG;
    }
    m_sourceFileId = m_compiler.unitRecord(m_compound ? m_compound->source : m_object->source).sourceFileId;
    if (!Ruda::VM::TypeDescriptor::isSetUp())
        Ruda::VM::TypeDescriptor::setUpAll();

    // Every member name enters the set of names used: it grows once.
    m_used.reserve(m_data->passData.extraMembers.size() + m_object->propertyDeclarations.size() +
        m_object->signals.size() + m_object->functions.size());
    layOutExtraMembers();
    m_data->memberIndices.reserve(m_object->propertyDeclarations.size() + m_object->signals.size());
    // Members are mostly of instances: their lists grow once.
    m_instanceProperties.reserve(m_object->propertyDeclarations.size());
    m_instanceEvents.reserve(m_object->signals.size());
    for (IR::PropertyDeclaration* declaration : m_object->propertyDeclarations)
        layOutProperty(declaration);
    for (IR::SignalDeclaration* declaration : m_object->signals)
        layOutSignal(declaration);
    const uint32_t options = m_compiler.options();
    if (!(options & (Compiler::NoBehaviours | Compiler::RootMode))) {
        m_instanceFunctions.reserve(m_object->functions.size());
        for (IR::FunctionDeclaration* declaration : m_object->functions)
            layOutFunction(declaration);
    }
    return writeRecord();
}

bool Layout::writeRecord()
{
    // Instance size: a level on a built-in base carries the header word in
    // front of a compiled instance.
    uint32_t size = m_instanceSize;
    if (!m_base.data) {
        size += 8;
        if (m_base.passedUnit &&
            !(m_object->typeReference && (m_compiler.typeRecord(m_object->typeReference).flags & TypeRecord::Failed)))
            reportAtObject(KString::fromLiteral("Internal error: No parent meta-object found"));
    }
    size = (size + 7) & ~uint32_t(7);
    m_data->instanceSize = size;
    const uint32_t chain = size + (m_base.data ? m_base.data->chainInstanceSize : 0);
    m_data->chainInstanceSize = chain;

    Ruda::IR::PoolVector<Entry*> table{m_scratch.allocator<Entry*>()};
    table.reserve(m_extra.size() + m_instanceProperties.size() + m_instanceEvents.size() + m_instanceFunctions.size() +
        m_staticProperties.size() + m_staticEvents.size() + m_staticFunctions.size());
    for (Ruda::IR::PoolVector<Entry>* list : {&m_extra, &m_instanceProperties, &m_instanceEvents, &m_instanceFunctions})
        for (Entry& entry : *list)
            table.push_back(&entry);
    const size_t instanceCount = table.size();
    for (Ruda::IR::PoolVector<Entry>* list : {&m_staticProperties, &m_staticEvents, &m_staticFunctions})
        for (Entry& entry : *list)
            table.push_back(&entry);
    const size_t count = table.size();

    const std::string className = frozenName(m_compiler.metaObjectClassName(m_object));
    size_t nameBytes = 0;
    size_t instanceNameBytes = 0;
    for (size_t i = 0; i < count; ++i) {
        nameBytes += table[i]->name.size();
        if (i < instanceCount)
            instanceNameBytes += table[i]->name.size();
    }

    for (size_t i = 0; i < count; ++i) {
        Entry& entry = *table[i];
        entry.record->index = m_indexBase + uint32_t(i);
        if (entry.instanceStorage) {
            entry.record->offset = uint64_t(int64_t(entry.record->offset) - int64_t(chain));
            m_data->memberIndices.push_back(int32_t(i));
        }
        if (entry.function)
            m_data->functions.push_back({entry.function, entry.record->offset});
    }

    const size_t total = 40 + 44 * count + nameBytes + className.size();
    char* bytes = m_compiler.image().allocate(total);
    if (!bytes)
        return false;
    const uint64_t offset = uint64_t(bytes - m_compiler.imageBase());

    MetaObject::FrozenHeader header{};
    if (m_base.data)
        header.parentWord = (m_base.data->frozenMetaObject.offset() - offset) | 3;
    else
        header.parentWord = uint64_t(m_base.nativeType->index) * 4 + 1;
    header.componentId = m_sourceFileId;
    header.ownProperties = uint32_t(instanceCount);
    header.ownStatics = uint32_t(count - instanceCount);
    header.nameBytes = uint32_t(nameBytes);
    header.classNameLength = uint32_t(className.size());
    header.staticNamesOffset = uint32_t(instanceNameBytes);
    std::memcpy(bytes, &header, sizeof header);
    if (m_base.data)
        m_compiler.image().noteRelativeWord(size_t(offset + offsetof(MetaObject::FrozenHeader, parentWord)),
            size_t(offset), size_t(m_base.data->frozenMetaObject.offset()));
    if (header.componentId != 0)
        m_compiler.image().noteComponentWord(size_t(offset + offsetof(MetaObject::FrozenHeader, componentId)));
    size_t running = 40 + 44 * count;
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(bytes + 40 + 40 * i, table[i]->record, sizeof(PropertyData));
        // The name's length in the table after the entries, its bytes after
        // the lengths (Compiler::writePropertyName's form, from a view).
        const std::string_view name = table[i]->name;
        const uint32_t length = uint32_t(name.size());
        std::memcpy(bytes + 40 + 40 * count + 4 * i, &length, 4);
        if (!name.empty())
            std::memcpy(bytes + running, name.data(), name.size());
        running += name.size();
    }
    std::memcpy(bytes + running, className.data(), className.size());
    m_compiler.noteCellMembers(offset, uint32_t(instanceCount), uint32_t(count));

    m_data->frozenMetaObject = KFrozenPointer<>(offset | 2);
    m_data->memberCount = m_indexBase + uint32_t(count);
    return true;
}

} // namespace

bool MetaObjectPass::buildMetaObject(IR::Object* object)
{
    Compiler::MetaObjectData* data = m_compiler->ensureMetaObjectData(object);
    Layout layout(*m_compiler, m_compound, object, data);
    if (!layout.build())
        return false;
    m_compiler->setLaidOutMetaObjectData(object, data);
    return true;
}

} // namespace Helium
