/*
 * Fills in the parts of laid-out member records that need resolved types, and settles what aliases
 * stand for. A walk over a compound's objects runs one of two phases: the types phase encodes
 * deferred properties, hook-supplied members, functions and signals, and the alias phase then
 * copies flags and type words from each alias's target. Aliases read the words the types phase
 * stores, so that phase has to run first. Records live in an image that may move whenever
 * something is appended, so places are kept as offsets, pointers are fetched again after writes,
 * and types pointing into the image are rebased before encoding. Results go both to the image
 * record and to the compiler's own member record, which must agree.
 */
#include "compiler/passes/meta_object_type_pass.h"

#include "compiler/components/property_values.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/type_words.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/property_values.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/kept_value_type_name.h"
#include "compiler/passes/member_records.h"
#include "vm/handles/behavior.h"
#include "vm/interpreter/system_component.h"
#include "vm/object/component_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/types/type_descriptor.h"

#include <array>
#include <cstring>

namespace Helium {

using Ruda::IR::Typed;
namespace TypeKind = Ruda::IR::TypeKind;
namespace AST = Silver::AST;
using PropertyData = MetaObject::PropertyData;
using MethodData = MetaObject::MethodData;

namespace {

// Member flags read or written here.
using Flags = MetaObject::PropertyData;
constexpr uint32_t ValueFlag = Flags::ValueProperty;
constexpr uint32_t CallableFlag = Flags::Method;
constexpr uint32_t EventFlag = Flags::Event;
constexpr uint32_t DelegateFlag = Flags::Delegate;
constexpr uint32_t ReadOnlyFlag = Flags::ReadOnly;
constexpr uint32_t FileWritableFlag = Flags::FileWritable;
constexpr uint32_t AliasFlag = Flags::Alias;
constexpr uint32_t FixedObjectFlag = Flags::SubObject;
// Added to an alias whose path is just an object's id: it yields that object and cannot be
// assigned.
constexpr uint32_t ObjectAliasFlags = Flags::ReadOnly | Flags::SubObject | Flags::ObjectValue;
// Marks a member whose type or alias target could not be settled; it shares its bit with Hidden.
constexpr uint32_t InvalidFlag = Flags::Hidden;
// Left out of the inherited mask below and worked out anew for the alias, since it depends on
// whether the alias itself is writable.
constexpr uint32_t SimpleValueFlag = Flags::DesignerSimple;
// The target's bits an alias does not take over.
constexpr uint32_t AliasInheritedMask =
    ~(Flags::Override | Flags::FileWritable | Flags::ComponentPrivate | Flags::Constraint | Flags::DesignerSimple);
// Pins the mask: its complement 0x002c2200 has five bits set, for the five flags named above. If
// one of their values changes, the build stops here instead of aliases silently taking over a
// different set of bits.
static_assert(AliasInheritedMask == 0xffd3ddffu);
constexpr uint32_t PropertyReferenceTypeId = Ruda::idOf(Ruda::ValueType::PropertyReference);

// Drops the two low tag bits and leaves the image offset, so 0x1002 gives 0x1000.
uint64_t offsetOf(uint64_t frozenPointer)
{
    return frozenPointer & ~uint64_t(3);
}

using MemberRecords::entryAt;
using MemberRecords::ownEntryOffset;

// Notes a type word (at `at`, counting from `from`; a member entry's counts
// from the entry) when it names a record by its distance: tag 1, a signature or a composite type's words, which this
// pass writes after the meta-objects, in another piece of the compound's
// data; tag 2, a compiled meta-object, often another compound's. Either
// distance spans the pieces of other compounds, so it is a relative word for
// the link to set.
void noteRelativeTypeWord(Compiler& compiler, uint64_t at, uint64_t from, uint64_t word)
{
    // Words with any other tag hold no distance, so there is nothing for the link to set.
    if ((word & 3) != 1 && (word & 3) != 2)
        return;
    // The third argument is the place the word points to. With from at 4096 and word 257, the tag
    // is 1, the distance 256 and the target 4352. The signed casts let a distance that points
    // backwards come out right as well.
    compiler.image().noteRelativeWord(size_t(at), size_t(from), size_t(int64_t(from) + int64_t(word & ~uint64_t(3))));
}

// Reads the word back from the image, so the entry's typeWord has to be stored before this is
// called.
void noteRelativeTypeWord(Compiler& compiler, int64_t entry)
{
    noteRelativeTypeWord(compiler, uint64_t(entry) + offsetof(PropertyData, typeWord), uint64_t(entry),
        entryAt(compiler, entry)->typeWord);
}

// Errors are collected on the unit's record and the pass goes on, so one run can report several.
// The error comes by value, which lets the path be set here without touching the caller's object.
void report(Compiler& compiler, const SourceUnit* source, Error error)
{
    if (source)
        error.setFile(source->path);
    compiler.unitRecord(source).errors.push_back(error);
}

// The file is left empty here; report fills it in from the source unit.
Error errorAt(const Silver::SourceLocation& location, const char* message)
{
    return Error(KString(), location, KString::fromLiteral(message));
}

// A null node gives the text with nothing between the quotes.
KString unknownTypeName(const AST::DeclarationKind* node)
{
    KString text = KString::fromLiteral("Unknown type name '");
    if (node)
        text += node->typeString();
    text += '\'';
    return text;
}

// The finished record of the root object of a compound's type, as a type.
Typed laidOutType(Compiler& compiler, const IR::Object* root)
{
    // A null root, an object without layout data and a record not yet frozen all give the
    // undefined type. Otherwise the result holds a pointer into the image as it lies now, so it
    // must be rebased once anything has been appended.
    Compiler::MetaObjectData* data = root ? compiler.laidOutMetaObjectData(root) : nullptr;
    if (!data || data->frozenMetaObject.isNull())
        return Typed();
    return Typed::object(
        reinterpret_cast<const MetaObject*>(compiler.imageBase() + offsetOf(data->frozenMetaObject.word)));
}

// The type a resolved type reference names when it is an object type.
Typed referencedObjectType(Compiler& compiler, TypeReference* reference)
{
    // An undefined result means that the reference names nothing usable here, and
    // resolveMemberType then goes on to its other resolvers. Pointers into the image returned from
    // here follow the same rule as those of laidOutType.
    const TypeRecord& record = compiler.typeRecord(reference);
    switch (record.kind) {
    case 1: {
        // A component type without a meta-object counts as unresolved.
        const auto* type = static_cast<const ComponentType*>(record.target);
        return type && type->metaObject ? Typed::object(type->metaObject) : Typed();
    }
    case 4: {
        // The type of a source file is the record of its first root object, so a file without a
        // program or without roots has none.
        const auto* unit = static_cast<const SourceUnit*>(record.target);
        if (!unit || !unit->program || unit->program->roots.empty())
            return Typed();
        return laidOutType(compiler, unit->program->roots.front());
    }
    case 5:
        return laidOutType(compiler, Compiler::elementRootObject(static_cast<const IR::Object*>(record.target)));
    case 6:
        // A value type is named by its number alone, so this result does not depend on where the
        // image lies.
        return Typed::value(uint32_t(record.number));
    case 2:
        // An enumeration the program declares.
        return compiler.typedOfTypeReference(reference);
    case 8: {
        // A model's row type: its compiled record in the image.
        const auto* datum = static_cast<const DatumDescriptor*>(record.target);
        return datum ? Typed::object(reinterpret_cast<const MetaObject*>(compiler.imageBase() + datum->typeWord))
                     : Typed();
    }
    default:
        return Typed();
    }
}

// The resolver of written types without a component context: value types,
// native classes and the generic forms.
Typed resolveWithoutComponent(Compiler& compiler, const AST::DeclarationKind* node, KString* error)
{
    // A unit made for this one call: it lends the resolver the compiler's image, pool, model base
    // and options, and goes away on return.
    Ruda::CodegenUnit unit;
    unit.compiler = &compiler;
    unit.pool = compiler.pool();
    unit.irContext.image = &compiler.image();
    unit.irContext.modelBase = compiler.modelBase();
    unit.options = compiler.options();
    return Ruda::Codegen::resolveTypeName(node, error, unit, true);
}

// Undefined serves both as "did not resolve" and as "no result declared". Var is a different kind,
// so an untyped parameter does not count as empty.
bool isEmptyType(const Typed& type)
{
    return type.kind == TypeKind::Undefined;
}

// Appends a suggestion to the last error's message and sets its fix: the
// unmatched component's text replaced by the suggestion.
void suggest(Compiler& compiler, const SourceUnit* source, const KString& suggestion, const IR::SourceRange& range)
{
    suggestOnLastError(compiler, source, suggestion, range);
}

// A native signature's parameter names, decoded.
std::vector<KString> nativeParameterNames(Compiler& compiler, const PropertyData* base)
{
    // Values below 4 leave nothing once the tag bits are set aside, so there is no signature to
    // read. The word is used as a plain address, which is why this suits native records and not
    // image records, whose words are distances.
    std::vector<KString> names;
    if (!base || !(base->flags & CallableFlag) || base->typeWord < 4)
        return names;
    const auto* data = reinterpret_cast<const MethodData*>(base->typeWord);
    for (uint32_t i = 0; i < data->parameterCount; ++i)
        names.push_back(TypeRegistry::decodeTypeName(data->parameters()[i].name, compiler.imageBase()));
    return names;
}

// Symbol-information mode asks about a region that overlaps range.
bool symbolRequested(const Compiler& compiler, const IR::SourceRange& range)
{
    // Masking with both option bits and comparing with both demands the two together; either one
    // alone does not pass.
    return (compiler.options() & (Compiler::SuggestionMode | Compiler::SymbolInformation)) ==
        (Compiler::SuggestionMode | Compiler::SymbolInformation) &&
        compiler.symbolInfoCallback() && compiler.isSymbolRequestUnit() &&
        compiler.overlapsSymbolRequest(range.offset, range.length);
}

// Whether two texts of length units hold the same units, compared in place
// (a tree's names are often 16-bit views, their copies 8-bit texts).
bool sameUnits(KStringRef a, KStringRef b, int length)
{
    // Both texts must already be known to have the given length, since nothing here checks it.
    // Texts of equal width are compared as raw memory, with two bytes for each 16-bit unit.
    if (a.isUtf16() == b.isUtf16()) {
        return a.isUtf16() ? std::memcmp(a.utf16Data(), b.utf16Data(), 2 * size_t(length)) == 0
                           : std::memcmp(a.latin1Data(), b.latin1Data(), size_t(length)) == 0;
    }
    // With mixed widths, one text is narrow and the other wide, whichever way round they came in.
    // The cast to uint8_t below keeps a byte such as 0xE9 at 233; as a signed char it would turn
    // negative and not match the wide unit 233.
    const char* bytes = (a.isUtf16() ? b : a).latin1Data();
    const auto* wide = reinterpret_cast<const uint16_t*>((a.isUtf16() ? a : b).utf16Data());
    for (int i = 0; i < length; ++i) {
        if (uint8_t(bytes[i]) != wide[i])
            return false;
    }
    return true;
}

// A parameter's name as a text. Names repeat from one signature to the next
// (n, x, index): the last few made on this thread are handed out again, a
// shared copy, instead of a copy of the tree's text each time. A name is
// taken again only from a view of the same width, which toString would
// have copied alike.
KString parameterName(KStringRef name)
{
    // An empty name takes no slot. This also means that unused slots, whose text has length 0,
    // cannot match any name searched for below.
    if (name.isEmpty())
        return name.toString();
    struct Made {
        KString text;
        bool fromUtf16 = false;
    };
    constexpr size_t Kept = 8;
    // Kept per thread, so the slots need no lock.
    thread_local std::array<Made, Kept> kept;
    thread_local size_t next = 0;
    const bool utf16 = name.isUtf16();
    const int length = name.length();
    for (const Made& made : kept) {
        // The width compared is that of the view the copy was made from, not that of the copy
        // itself.
        if (made.fromUtf16 != utf16 || made.text.length() != length)
            continue;
        if (sameUnits(KStringRef(made.text), name, length))
            return made.text;
    }
    // The slots are overwritten in turn: after eight misses the index is back at 0, and the ninth
    // new name replaces the first.
    Made& made = kept[next];
    made.text = name.toString();
    made.fromUtf16 = utf16;
    next = (next + 1) % Kept;
    return made.text;
}

// An interned string's offset with tag 2, or 0 for no name. Callers note a nonzero word as an
// offset word once it is stored; a 0 must stay unnoted because it points nowhere.
uint64_t nameWord(Compiler& compiler, const KString& name)
{
    return name.isEmpty() ? 0 : compiler.image().internString(name) | 2;
}

} // namespace

// A signature record for the member at index built from a decoded callable
// type; parameter names are taken from the native record's signature.
static KResult<uint64_t> copySignature(Compiler& compiler, uint64_t meta, uint32_t index, const Typed& closure,
    const PropertyData* native, const TypeWords::ImageView& resolvedIn)
{
    // Starts with one undefined entry for the result, so a closure without a signature still gives
    // writeSignature a well-formed list with no parameters.
    std::vector<Typed> types{Typed()};
    std::vector<KString> names = nativeParameterNames(compiler, native);
    std::vector<uint32_t> positions;
    std::vector<Typed> optionalTypes;
    std::vector<KString> optionalNames;
    if (const Ruda::IR::FunctionSignature* signature = closure.signature()) {
        types.front() = signature->result;
        types.insert(types.end(), signature->formals.begin(), signature->formals.end());
        for (const Ruda::IR::FunctionSignature::Optional& optional : signature->optionals) {
            // The key stored in the signature is carried over unchanged, not renumbered.
            positions.push_back(optional.word);
            optionalTypes.push_back(optional.type);
            optionalNames.push_back(optional.name);
        }
    }
    // Brings the names to the number of formals. With three formals and two native names, the
    // third name is empty and is written as 0.
    names.resize(types.size() - 1);
    // The table has to exist before the signature, because the signature record stores its
    // distance to it.
    KResult<uint64_t> table =
        MetaObjectTypePass::writeOptionalParameters(compiler, positions, optionalTypes, optionalNames, resolvedIn);
    if (!table.ok())
        return table.error();
    return MetaObjectTypePass::writeSignature(compiler, meta, index, types, names, table.value(), resolvedIn);
}

// ---- Entry points ----

void MetaObjectTypePass::run(Compiler* compiler, CompoundUnit* compound, int phase)
{
    // One call runs one phase over all roots, so the caller makes a separate call for types and
    // for aliases.
    MetaObjectTypePass pass(compiler, phase);
    for (IR::Object* root : compound->roots)
        root->accept(&pass);
}

bool MetaObjectTypePass::visit(IR::Object* object)
{
    // Objects without a frozen record of their own have no members to finish and are passed over.
    if (Compiler::MetaObjectData* data = m_compiler->laidOutMetaObjectData(object)) {
        if (!data->frozenMetaObject.isNull()) {
            if (m_phase == TypesPhase)
                typesPhase(object, data);
            else
                aliasPhase(object, data);
        }
    }
    // The answer depends on the kind of object alone and not on whether it had a record to finish.
    return !object->isComponentDefinition();
}

// ---- Types ----

Typed MetaObjectTypePass::resolveMemberType(
    Compiler& compiler, const SourceUnit* source, const AST::DeclarationKind* node, KString* error)
{
    // Resolvers are tried from the most specific to the most general: the file's own type
    // references, value type names kept from earlier lookups, generic forms over component types,
    // and last the resolver that knows no components. An undefined result means that none of them
    // matched.
    if (!node) {
        if (error)
            *error = unknownTypeName(node);
        return Typed();
    }
    // A name the file's type references resolve.
    bool bare = false;
    // A plain name only: signatures and generic forms cannot be looked up as one reference.
    if (node->typeName && !node->signature() && !node->firstArgument() && source && source->program) {
        if (TypeReference* reference = source->program->typeForNode(node)) {
            const Typed referenced = referencedObjectType(compiler, reference);
            // If the reference exists but gives no type, the search goes on with bare still false,
            // so the general resolver's answer is not kept for later.
            if (!isEmptyType(referenced))
                return referenced;
        } else {
            // The kept names are consulted and extended only when the node belongs to the program
            // now being compiled and the file has no type reference for it.
            const SourceUnit* current = compiler.currentSource();
            bare = !node->secondArgument() && current && current->program == source->program;
            if (const Typed* kept = bare ? KeptValueTypeName::find(node->typeNameText()) : nullptr)
                return *kept;
        }
    }
    // The generic forms whose arguments may be component types.
    if (node->firstArgument() && !node->signature()) {
        const KStringRef name = node->typeNameText();
        // Arguments are resolved by the same steps, so an Array of an Array of a component works
        // from the inside out. Their errors are dropped here: if an argument stays unresolved,
        // control falls through to the general resolver, which receives the whole node and the
        // caller's error text.
        const Typed first = resolveMemberType(compiler, source, node->firstArgument(), nullptr);
        if (!isEmptyType(first)) {
            MemoryPool* pool = compiler.pool();
            if (!node->secondArgument() && name == "Array")
                return Typed::array(pool, first);
            if (!node->secondArgument() && name == "Task")
                return Typed::task(pool, first);
            // A key type that cannot serve as a dictionary key also falls through to the general
            // resolver.
            if (node->secondArgument() && name == "Dictionary" && first.isDictionaryKey()) {
                const Typed second = resolveMemberType(compiler, source, node->secondArgument(), nullptr);
                if (!isEmptyType(second))
                    return Typed::dictionary(pool, first, second);
            }
        }
    }
    const Typed resolved = resolveWithoutComponent(compiler, node, error);
    if (bare)
        KeptValueTypeName::keep(node->typeNameText(), resolved);
    return resolved;
}

// Writes the table of optional parameters: a 32-bit count at the start, then the options from byte
// 8. The three lists run in parallel and positions sets the count; a missing type becomes
// undefined and a missing name empty. The result is the table's image offset, where 0 means no
// table.
KResult<uint64_t> MetaObjectTypePass::writeOptionalParameters(Compiler& compiler,
    const std::vector<uint32_t>& positions, const std::vector<Typed>& types, const std::vector<KString>& names,
    const TypeWords::ImageView& resolvedIn)
{
    if (positions.empty())
        return uint64_t(0);
    FrozenImageWriter& image = compiler.image();
    const size_t count = positions.size();
    std::vector<uint64_t> nameWords;
    nameWords.reserve(count);
    for (size_t i = 0; i < count; ++i)
        nameWords.push_back(nameWord(compiler, i < names.size() ? names[i] : KString()));
    // Kept as an offset, since encoding the types below may move the image and leave a pointer
    // dangling.
    const uint64_t table = uint64_t(image.allocate(8 + count * sizeof(MethodData::NamedOption)) - image.dataPointer());
    const uint32_t count32 = uint32_t(count);
    std::memcpy(image.dataPointer() + table, &count32, 4);
    // Each type is rebased from where the image lay when it was resolved to where it lies now.
    // This is done afresh for each option, as encoding the one before may have moved the image.
    for (size_t i = 0; i < count; ++i) {
        const uint64_t at = table + 8 + i * sizeof(MethodData::NamedOption);
        // Type words are relative to the table, as the reader takes them.
        const Typed type = i < types.size()
            ? TypeWords::rebasedType(compiler.pool(), types[i], resolvedIn, image.dataPointer())
            : Typed();
        KResult<uint64_t> word =
            compiler.encodedPropertyType(type, image.dataPointer() + table, TypeWords::EncodedPropertyMode::Exact);
        if (!word.ok())
            return word.error();
        MethodData::NamedOption option;
        option.id = positions[i];
        option.name = nameWords[i];
        option.typeWord = word.value();
        // The option is built in a local and copied through a freshly read data pointer, because
        // the encoding above may have moved the image.
        std::memcpy(image.dataPointer() + at, &option, sizeof option);
        if (option.name)
            image.noteOffsetWord(size_t(at + offsetof(MethodData::NamedOption, name)));
        noteRelativeTypeWord(compiler, at + offsetof(MethodData::NamedOption, typeWord), table, option.typeWord);
    }
    return table;
}

// Writes a signature record and points the member's type word at it. The first type is the result
// and the rest are the formals, so types {R, A, B} go with two names. Returns the record's offset,
// or 0 when there is nothing to describe, in which case the member's type word is left as it was.
KResult<uint64_t> MetaObjectTypePass::writeSignature(Compiler& compiler, uint64_t metaObject, uint32_t memberIndex,
    const std::vector<Typed>& types, const std::vector<KString>& names, uint64_t optionalTable,
    const TypeWords::ImageView& resolvedIn)
{
    const uint64_t metaOffset = offsetOf(metaObject);
    const int64_t member = ownEntryOffset(compiler, metaOffset, memberIndex);
    // A negative offset means that the index is not among this record's own entries.
    if (member < 0)
        return KError(KErrorCode::InvalidArgument, KString::fromLiteral("signature of a member the record lacks"));
    const Typed result = types.empty() ? Typed() : types.front();
    const size_t count = types.empty() ? 0 : types.size() - 1;
    // A single Var parameter, or an optional table alone, is enough to need a record.
    if (isEmptyType(result) && count == 0 && optionalTable == 0)
        return uint64_t(0);

    FrozenImageWriter& image = compiler.image();
    // The words stand on the stack for the usual few parameters.
    constexpr size_t OnStack = 8;
    // One more type word than names, for the result: eight parameters need nine words and still
    // fit, while nine parameters go to the heap lists.
    uint64_t nameStack[OnStack];
    uint64_t wordStack[OnStack + 1];
    std::vector<uint64_t> nameHeap;
    std::vector<uint64_t> wordHeap;
    if (count > OnStack) {
        nameHeap.resize(count);
        wordHeap.resize(types.size());
    }
    uint64_t* const nameWords = count > OnStack ? nameHeap.data() : nameStack;
    uint64_t* const words = count > OnStack ? wordHeap.data() : wordStack;
    for (size_t i = 0; i < count; ++i)
        nameWords[i] = nameWord(compiler, i < names.size() ? names[i] : KString());
    // The parameters follow the header directly, and the record's place is again kept as an
    // offset.
    const uint64_t record =
        uint64_t(image.allocate(sizeof(MethodData) + count * sizeof(MethodData::Parameter)) - image.dataPointer());
    // Every type word is taken before the fields are written: a composite
    // type appends its words and may move the image, as the allocations above
    // may have: each type is taken where the image now is.
    for (size_t i = 0; i < types.size(); ++i) {
        const Typed type = TypeWords::rebasedType(compiler.pool(), types[i], resolvedIn, image.dataPointer());
        KResult<uint64_t> word =
            compiler.encodedPropertyType(type, image.dataPointer() + record, TypeWords::EncodedPropertyMode::Exact);
        // An early return leaves the allocated space in the image, but the member's word is set
        // last, so no member points at a half-written record.
        if (!word.ok())
            return word.error();
        words[i] = word.value();
    }
    const uint64_t resultWord = types.empty() ? 0 : words[0];
    // The header as raw words: the result's type is the second, the parameter count is stored
    // twice, at bytes 16 and 20, and the last word leads to the optional table.
    uint64_t head[4] = {0, resultWord, 0, 0};
    const uint32_t count32 = uint32_t(count);
    std::memcpy(reinterpret_cast<char*>(head) + 16, &count32, 4);
    std::memcpy(reinterpret_cast<char*>(head) + 20, &count32, 4);
    // The distance may be negative, since callers write the table first. With the table at 960 and
    // the record at 1024 it is -64, which wraps as an unsigned number and with tag 1 becomes
    // 0xffffffffffffffc1.
    if (optionalTable)
        head[3] = (uint64_t(int64_t(optionalTable) - int64_t(record)) & ~uint64_t(3)) | 1;
    // This pointer can be taken now because the last type has been encoded; taken before that
    // loop, it could point at the image's old place.
    char* at = image.dataPointer() + record;
    std::memcpy(at, head, sizeof head);
    // The type words count from the record.
    noteRelativeTypeWord(compiler, record + 8, record, resultWord);
    for (size_t i = 0; i < count; ++i) {
        // The type index is one ahead of the name index, because words[0] belongs to the result.
        const MethodData::Parameter parameter{nameWords[i], words[i + 1]};
        std::memcpy(at + sizeof(MethodData) + i * sizeof parameter, &parameter, sizeof parameter);
        if (parameter.name)
            image.noteOffsetWord(size_t(record + sizeof(MethodData) + i * sizeof parameter));
        noteRelativeTypeWord(compiler,
            record + sizeof(MethodData) + i * sizeof parameter + offsetof(MethodData::Parameter, typeWord), record,
            parameter.typeWord);
    }
    // Links the member to its signature by distance, with tag 1. For a member at 4096 and a record
    // at 8192 the word is 4097.
    entryAt(compiler, member)->typeWord = (uint64_t(int64_t(record) - member) & ~uint64_t(3)) | 1;
    noteRelativeTypeWord(compiler, member);
    return record;
}

// Handles the four groups of members whose type words were left open, in order: deferred
// properties, extra members, functions and signals. A member that fails is reported and skipped,
// and the others are still finished.
void MetaObjectTypePass::typesPhase(IR::Object* object, Compiler::MetaObjectData* data)
{
    Compiler& compiler = *m_compiler;
    const uint64_t meta = data->frozenMetaObject.word;
    const uint64_t metaOffset = offsetOf(meta);

    // Object-typed properties whose type could not be encoded at layout.
    for (IR::PropertyDeclaration* declaration : data->deferredTypeProperties) {
        // Two records describe the same member: own is the compiler's, and the one at entry is in
        // the image. Both receive the word.
        PropertyData& own = compiler.memberRecord(declaration);
        const int64_t entry = ownEntryOffset(compiler, metaOffset, own.index);
        if (entry < 0)
            continue;
        KString message;
        // Without a written type the node is null; resolveMemberType then supplies the message,
        // and the error is placed at the declaration's name.
        const AST::DeclarationKind* typeNode = declaration->node ? declaration->node->memberType : nullptr;
        const Typed type = resolveMemberType(compiler, declaration->source, typeNode, &message);
        // An unresolved type becomes a failed result carrying the resolver's message, so that
        // failures to resolve and failures to encode share the one error path below.
        KResult<uint64_t> word = isEmptyType(type) ? KResult<uint64_t>(KError(KErrorCode::InvalidArgument, message))
                                                   : compiler.encodedPropertyType(type, compiler.imageBase() + entry,
                                                         TypeWords::EncodedPropertyMode::ListElement);
        if (!word.ok()) {
            entryAt(compiler, entry)->flags = InvalidFlag;
            own.flags |= InvalidFlag;
            report(compiler, declaration->source,
                Error(KString(), typeNode ? typeNode->firstLocation() : declaration->nameLocation(),
                    word.error().message()));
            continue;
        }
        entryAt(compiler, entry)->typeWord = word.value();
        noteRelativeTypeWord(compiler, entry);
        own.typeWord = word.value();
    }

    // Extra members: the native hook gives them their final types.
    Object::MetaObjectTypePassData& pass = data->passData;
    if (!pass.extraMembers.empty()) {
        // Tells the hook which step it is called for. Without a hook, the types already present in
        // extraMembers are used as they stand.
        pass.phase = 1;
        if (ComponentCompileHook hook = compiler.compileHookOf(object))
            hook(&pass);
        const MetaObject::FrozenHeader* header =
            reinterpret_cast<const MetaObject::FrozenHeader*>(compiler.imageBase() + metaOffset);
        const uint32_t entries = header->ownProperties + header->ownStatics;
        // The member entries follow the header directly, and the extra members are taken to lead
        // them in the same order. If the first entry has index 5, the third extra member has index
        // 7.
        const uint32_t firstIndex = entries ? reinterpret_cast<const PropertyData*>(header + 1)->index : 0;
        // The hook's types name records where the image lay when it ran; a
        // signature written below may move the image, so each member's type
        // is taken from there to where the image then is.
        const TypeWords::ImageView resolvedIn{compiler.imageBase(), compiler.image().size()};
        for (size_t i = 0; i < pass.extraMembers.size() && i < entries; ++i) {
            const Object::MetaObjectTypePassData::ExtraMember& extra = pass.extraMembers[i];
            const uint32_t index = firstIndex + uint32_t(i);
            const int64_t entry = ownEntryOffset(compiler, metaOffset, index);
            if (entry < 0)
                continue;
            // Looked up by the element's address in extraMembers, since these members have no
            // declaration to look up by.
            PropertyData& own = compiler.memberRecord(&pass.extraMembers[i]);
            if (entryAt(compiler, entry)->flags & CallableFlag) {
                std::vector<Typed> types;
                std::vector<KString> names = nativeParameterNames(
                    compiler, i < pass.inheritedMembers.size() ? pass.inheritedMembers[i] : nullptr);
                // A closure type supplies the result and the formals. Any other type is taken as
                // the result of a method without parameters.
                if (extra.type.kind == TypeKind::Closure && extra.type.signature()) {
                    types.push_back(extra.type.signature()->result);
                    for (const Typed& formal : extra.type.signature()->formals)
                        types.push_back(formal);
                } else {
                    types.push_back(extra.type);
                }
                // Native names may be fewer or more than the formals: extra ones are cut and
                // missing ones left empty.
                names.resize(types.size() - 1);
                KResult<uint64_t> written = writeSignature(compiler, meta, index, types, names, 0, resolvedIn);
                if (!written.ok()) {
                    report(compiler, object->source,
                        Error(KString(), object->range,
                            KString::fromLiteral("Internal error: ") + written.error().message()));
                    continue;
                }
            } else {
                const Typed type =
                    TypeWords::rebasedType(compiler.pool(), extra.type, resolvedIn, compiler.imageBase());
                KResult<uint64_t> word = compiler.encodedPropertyType(
                    type, compiler.imageBase() + entry, TypeWords::EncodedPropertyMode::ListElement);
                if (!word.ok()) {
                    report(compiler, object->source,
                        Error(KString(), object->range,
                            KString::fromLiteral("Internal error: ") + word.error().message()));
                    continue;
                }
                entryAt(compiler, entry)->typeWord = word.value();
                noteRelativeTypeWord(compiler, entry);
            }
            // Read back from the image, because for a callable it is writeSignature that stored
            // the word there.
            own.typeWord = entryAt(compiler, entry)->typeWord;
        }
    }

    // Functions. Their lists are kept from one function to the next and
    // emptied for each, so that they grow once for the object.
    MemoryPool* pool = compiler.pool();
    std::vector<Typed> types;
    std::vector<KString> names;
    std::vector<uint32_t> optionalPositions;
    std::vector<Typed> optionalTypes;
    std::vector<KString> optionalNames;
    for (const Compiler::MetaObjectData::FunctionEntry& function : data->functions) {
        IR::FunctionDeclaration* declaration = function.declaration;
        const AST::FunctionDeclaration* node = declaration ? declaration->functionNode() : nullptr;
        if (!node)
            continue;
        PropertyData& own = compiler.memberRecord(declaration);
        if (ownEntryOffset(compiler, metaOffset, own.index) < 0)
            continue;
        // Component types resolve to records of the image, which the writing
        // below may move.
        const TypeWords::ImageView resolvedIn{compiler.imageBase(), compiler.image().size()};
        // Stays undefined when no return type is written, and also when the written one does not
        // resolve; no error is reported for that at this point.
        Typed result;
        if (node->returnType)
            result = resolveMemberType(compiler, declaration->source, node->returnType, nullptr);
        if (node->isAsync) {
            // The asynchronous form: a task of the declared value type, a
            // task of nothing without one.
            const bool valueResult =
                !isEmptyType(result) && result.kind != TypeKind::Var && result.kind != TypeKind::Task;
            result = valueResult ? Typed::task(pool, result) : Typed::task(pool, Typed());
        }
        types.clear();
        names.clear();
        optionalPositions.clear();
        optionalTypes.clear();
        optionalNames.clear();
        types.push_back(result);
        // A parameter without a written type is Var, while one whose type does not resolve stays
        // undefined. For (a, b?, c?) the lists end up as types {result, a}, names {a} and optional
        // positions 0 and 1, so optionals do not add to the signature's parameter count.
        for (const AST::FormalParameterList* formal = node->formals; formal; formal = formal->next) {
            Typed type = formal->type ? resolveMemberType(compiler, declaration->source, formal->type, nullptr)
                                      : Typed(TypeKind::Var);
            if (formal->optionalLocation.length != 0) {
                // Its place among the optionals: the key the callee reads it by.
                optionalPositions.push_back(uint32_t(optionalPositions.size()));
                optionalTypes.push_back(type);
                optionalNames.push_back(parameterName(formal->name));
            } else {
                types.push_back(type);
                names.push_back(parameterName(formal->name));
            }
        }
        // The table goes first, because the signature stores the distance to it. A failure to
        // write the table is carried into written, and one report covers both.
        KResult<uint64_t> table =
            writeOptionalParameters(compiler, optionalPositions, optionalTypes, optionalNames, resolvedIn);
        KResult<uint64_t> written = table.ok()
            ? writeSignature(compiler, meta, own.index, types, names, table.value(), resolvedIn)
            : KResult<uint64_t>(table.error());
        if (!written.ok()) {
            report(compiler, declaration->source,
                Error(KString(), declaration->nameLocation(),
                    KString::fromLiteral("Internal error: ") + written.error().message()));
            continue;
        }
        own.typeWord = entryAt(compiler, ownEntryOffset(compiler, metaOffset, own.index))->typeWord;
    }

    // Events and delegates with parameters, a value type or the
    // alternative form.
    for (IR::SignalDeclaration* declaration : object->signals) {
        const AST::UiEventDeclaration* node = declaration->node;
        // A signal with no parameters, no value type and no async form has nothing to add to the
        // record made at layout.
        if (!node || (!node->parameters && !node->returnType && !node->isAsync))
            continue;
        PropertyData& own = compiler.memberRecord(declaration);
        const int64_t entry = ownEntryOffset(compiler, metaOffset, own.index);
        if (entry < 0 || !(entryAt(compiler, entry)->flags & CallableFlag))
            continue;
        // Taken anew for each signal: the signature written for the one before may have moved the
        // image, and the types resolved below point to where it lies now.
        const TypeWords::ImageView resolvedIn{compiler.imageBase(), compiler.image().size()};
        bool failed = false;
        Typed value;
        if (node->returnType) {
            KString message;
            value = resolveMemberType(compiler, declaration->source, node->returnType, &message);
            // The error is reported, but the signature is still written, with the undefined type
            // in that place.
            if (isEmptyType(value)) {
                report(compiler, declaration->source, Error(KString(), node->returnType->firstLocation(), message));
                failed = true;
            }
        }
        if (node->isAsync)
            value = Typed::task(pool, value);
        std::vector<Typed> types{value};
        std::vector<KString> names;
        for (const AST::FormalParameterList* formal = node->parameters; formal; formal = formal->next) {
            Typed type(TypeKind::Var);
            if (formal->type) {
                KString message;
                type = resolveMemberType(compiler, declaration->source, formal->type, &message);
                if (isEmptyType(type)) {
                    report(compiler, declaration->source, Error(KString(), formal->type->firstLocation(), message));
                    failed = true;
                }
            }
            // An unresolved type is pushed too, which keeps the parameter count right and each
            // name beside its own type.
            types.push_back(type);
            names.push_back(parameterName(formal->name));
        }
        (void)failed;
        KResult<uint64_t> written = writeSignature(compiler, meta, own.index, types, names, 0, resolvedIn);
        if (!written.ok()) {
            report(compiler, declaration->source,
                Error(KString(), declaration->nameLocation(),
                    KString::fromLiteral("Internal error: ") + written.error().message()));
            continue;
        }
        own.typeWord = entryAt(compiler, entry)->typeWord;
    }
}

// ---- Aliases ----

std::vector<MetaObjectTypePass::PathComponent> MetaObjectTypePass::aliasPath(const AST::Node* target)
{
    // The tree nests from the right: for a.b.c the walk starts at c and ends at the identifier a,
    // so the parts are gathered backwards and turned round at the end.
    std::vector<PathComponent> path;
    const AST::Node* at = target;
    while (at && at->kind == AST::Node::Kind_FieldMemberExpression) {
        const auto* member = static_cast<const AST::FieldMemberExpression*>(at);
        path.push_back({member->name.toString(), member, IR::SourceRange::at(member->identifierLocation)});
        at = member->base;
    }
    // The innermost base must be a plain identifier. Anything else, a null target included, gives
    // an empty path, which the caller reports as an invalid alias target.
    if (!at || at->kind != AST::Node::Kind_IdentifierExpression)
        return {};
    const auto* identifier = static_cast<const AST::IdentifierExpression*>(at);
    path.push_back({identifier->name.toString(), identifier, IR::SourceRange::at(identifier->identifierLocation)});
    std::vector<PathComponent> ordered(path.rbegin(), path.rend());
    return ordered;
}

// Finds the record that lists an object's members, or null if it has none. The pointer may lead
// into the image, so it holds only until something is appended there.
const MetaObject* MetaObjectTypePass::objectMetaObject(Compiler& compiler, const IR::Object* object)
{
    if (!object)
        return nullptr;
    if (object->isComponentDefinition())
        return SystemComponent::staticMetaObject();
    if (object->kind == IR::Object::BehaviorObject)
        return Behavior::staticMetaObject();
    if (object->kind == IR::Object::ForEach) {
        const auto* type = static_cast<const ComponentType*>(IR::builtinTypeEntry(object, compiler));
        return type ? type->metaObject : nullptr;
    }
    // An object's own record comes before that of its type, because it also covers members
    // declared on the object itself.
    if (Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(object)) {
        if (!data->frozenMetaObject.isNull())
            return reinterpret_cast<const MetaObject*>(compiler.imageBase() + offsetOf(data->frozenMetaObject.word));
    }
    // Without a record of its own, only an ordinary typed object can fall back on its type. The
    // type is then sought in turn as a built-in one, another source file, a component definition
    // and a model's row type.
    if (object->asGroupProperty() || object->kind != IR::Object::Typed)
        return nullptr;
    if (const auto* type = static_cast<const ComponentType*>(IR::builtinTypeEntry(object, compiler)))
        return type->metaObject;
    if (SourceUnit* unit = IR::compositeTarget(object, compiler)) {
        if (unit->program && !unit->program->roots.empty())
            return laidOutType(compiler, unit->program->roots.front()).metaObject();
        return nullptr;
    }
    if (IR::Object* definition = IR::componentTarget(object, compiler))
        return laidOutType(compiler, Compiler::elementRootObject(definition)).metaObject();
    if (const auto* datum = static_cast<const DatumDescriptor*>(IR::datumTarget(object, compiler)))
        return reinterpret_cast<const MetaObject*>(compiler.imageBase() + (datum->typeWord & ~uint64_t(3)));
    return nullptr;
}

void MetaObjectTypePass::aliasPhase(IR::Object* object, Compiler::MetaObjectData* data)
{
    // aliasTargets runs parallel to aliasProperties and is written by index, so it must be at
    // least as long before the first alias is resolved.
    if (data->aliasTargets.size() < data->aliasProperties.size())
        data->aliasTargets.resize(data->aliasProperties.size());
    // The order among aliases does not matter: an alias that targets another alias is refused, so
    // none reads a word another has yet to receive.
    for (size_t i = 0; i < data->aliasProperties.size(); ++i)
        resolveAlias(object, data, i);
}

// Follows the alias's path from an object id through type names and properties, then gives the
// alias its flags, its type word and the target's index. The alias's record is fetched through its
// offset at each use, since writing a signature may move the image.
void MetaObjectTypePass::resolveAlias(IR::Object* object, Compiler::MetaObjectData* data, size_t aliasIndex)
{
    Compiler& compiler = *m_compiler;
    IR::PropertyDeclaration* declaration = data->aliasProperties[aliasIndex];
    const SourceUnit* source = declaration->source;
    PropertyData& own = compiler.memberRecord(declaration);
    const uint64_t metaOffset = offsetOf(data->frozenMetaObject.word);
    const int64_t entry = ownEntryOffset(compiler, metaOffset, own.index);
    if (entry < 0)
        return;
    const AST::Node* target = declaration->aliasTarget;
    const auto invalid = [&] { entryAt(compiler, entry)->flags |= InvalidFlag; };
    // Brings the compiler's record in line with the image record. It runs on success, after the
    // flags and the type word are in place.
    const auto finish = [&] {
        const PropertyData* module = entryAt(compiler, entry);
        std::memcpy(static_cast<void*>(&own), module, 32);
        own.flags = module->flags;
    };

    if (target && target->kind == AST::Node::Kind_PlaceholderExpression) {
        // A placeholder gives a warning and not an error, yet the alias is still marked invalid,
        // as there is nothing for it to stand for.
        Error warning = errorAt(target->firstLocation(), "Alias target required");
        warning.setSeverity(1);
        report(compiler, source, warning);
        invalid();
        return;
    }
    std::vector<PathComponent> path;
    if (target) {
        path = aliasPath(target);
    } else {
        // An alias without a target stands for the object whose id equals the alias's own name.
        const Silver::SourceLocation name = declaration->nameLocation();
        path.push_back({declaration->name().toString(), nullptr, IR::SourceRange::at(name)});
    }
    const Silver::SourceLocation targetLocation = target ? target->firstLocation() : declaration->nameLocation();
    if (path.empty()) {
        report(compiler, source, errorAt(targetLocation, "Invalid alias target"));
        invalid();
        return;
    }

    const PathComponent& first = path.front();
    const IR::Object* found = IR::findObjectById(object->nameScope(), first.name, 2);
    if (!found) {
        report(compiler, source, Error(KString(), first.range, KString::fromLiteral("Undeclared identifier")));
        invalid();
        return;
    }
    if (symbolRequested(compiler, first.range))
        compiler.symbolInfoCallback()->objectFound(found);
    const MetaObject* meta = objectMetaObject(compiler, found);
    if (!meta) {
        invalid();
        return;
    }
    const Ruda::IR::CompilerContext context{&compiler.image(), nullptr, compiler.modelBase()};
    // Just an id: the alias stands for the object itself, and its type is that object's
    // meta-object.
    if (path.size() == 1) {
        KResult<uint64_t> word = compiler.encodedPropertyType(
            Typed::object(meta), compiler.imageBase() + entry, TypeWords::EncodedPropertyMode::Exact);
        if (!word.ok()) {
            report(compiler, source,
                Error(KString(), first.range, KString::fromLiteral("Internal error: ") + word.error().message()));
            invalid();
            return;
        }
        PropertyData* module = entryAt(compiler, entry);
        module->flags |= ObjectAliasFlags;
        module->typeWord = word.value();
        noteRelativeTypeWord(compiler, entry);
        // Here -1 means the whole object; an alias of a property stores that property's index
        // instead.
        data->aliasTargets[aliasIndex].propertyIndex = -1;
        finish();
        return;
    }

    // Passed to the property lookups below, so that they are made on behalf of the file that
    // declares the alias.
    const uint16_t fileId = compiler.unitRecord(source).sourceFileId;
    // Part 0 was the object, so the walk begins at 1. Each round either sets meta for the next
    // part and continues, or deals with the last part and returns.
    for (size_t k = 1; k < path.size(); ++k) {
        if (IR::isTypeNamePart(path[k].name)) {
            // Neighbouring type name parts form one qualified name. In id.Ns.Type.prop the index
            // moves from Ns to Type, and the reference is looked up by the node of the last part.
            while (k + 1 < path.size() && IR::isTypeNamePart(path[k + 1].name))
                ++k;
            const PathComponent& last = path[k];
            // A type name alone is not a property, so the path cannot end with one.
            if (k + 1 == path.size()) {
                report(compiler, source, Error(KString(), last.range, KString::fromLiteral("Unknown property")));
                return;
            }
            TypeReference* reference =
                source && source->program && last.node ? source->program->typeForNode(last.node) : nullptr;
            const TypeRecord* record = reference ? &compiler.typeRecord(reference) : nullptr;
            meta = nullptr;
            // The walk goes on in the attached object of the named type, not in the type itself:
            // for a source file that is the root of its attached unit, for a native type its
            // attachedType.
            if (record && record->kind == TypeRecord::Component) {
                auto* unit = static_cast<SourceUnit*>(const_cast<void*>(record->target));
                const CompoundUnit* compound = unit ? compiler.elementUnitFor(unit) : nullptr;
                const CompoundUnit* attached = compound ? compound->attachment : nullptr;
                if (attached && !attached->roots.empty())
                    meta = laidOutType(compiler, attached->roots.front()).metaObject();
            } else if (record && record->kind == TypeRecord::NativeType) {
                const auto* type = static_cast<const ComponentType*>(record->target);
                meta = type && type->attachedType ? type->attachedType->metaObject : nullptr;
            }
            if (!meta) {
                report(compiler, source, Error(KString(), last.range, KString::fromLiteral("Unknown property")));
                return;
            }
            continue;
        }
        const PathComponent& component = path[k];
        const PropertyData* property = meta->findProperty(component.name, fileId);
        if (!property) {
            report(compiler, source, Error(KString(), component.range, KString::fromLiteral("Unknown property")));
            suggest(compiler, source, closestPropertyName(meta, component.name, 2, fileId), component.range);
            invalid();
            return;
        }
        // Checked for each property on the path and not just for the last, so a path that runs
        // through an alias is refused too.
        if (property->flags & AliasFlag) {
            report(compiler, source, errorAt(targetLocation, "Alias cannot target an alias"));
            invalid();
            return;
        }
        // A callable's type word leads to a signature, so a type id is compared only for members
        // that are not callable.
        if (!(property->flags & CallableFlag) && property->typeId() == PropertyReferenceTypeId) {
            report(compiler, source, errorAt(targetLocation, "Alias cannot target a property reference"));
            invalid();
            return;
        }
        if (symbolRequested(compiler, component.range))
            compiler.symbolInfoCallback()->propertyFound(meta, property);
        if (k + 1 < path.size()) {
            // An alias is bound once, here. If a property along the path could later hold another
            // object, the alias would go on naming the old one's property, so each step before the
            // last must be a fixed object.
            if (!(property->flags & FixedObjectFlag)) {
                report(compiler, source,
                    Error(KString(), path[k + 1].range,
                        KString::fromLiteral("Alias cannot target this property as its object can change")));
                return;
            }
            meta = property->objectMetaObject();
            if (!meta) {
                report(compiler, source, Error(KString(), path[k + 1].range, KString::fromLiteral("Unknown property")));
                return;
            }
            continue;
        }

        // The target: the alias takes over its flags and its type.
        const char* image = compiler.imageBase();
        // The target's record may lie in the image or outside it. Only for one inside can its
        // distances be worked out again from offsets; for the others the offset is -1 and goes
        // unused.
        const auto* targetBytes = reinterpret_cast<const char*>(property);
        const bool targetInImage =
            targetBytes >= image && targetBytes + sizeof(PropertyData) <= image + compiler.image().size();
        const int64_t targetOffset = targetInImage ? int64_t(targetBytes - image) : -1;
        // Copied by value, because rebuilding a signature below may move the image and leave
        // property pointing at its old place.
        const PropertyData targetCopy = *property;
        // The alias keeps the flags it got at layout and adds those of the target that the mask
        // lets through.
        uint32_t flags = entryAt(compiler, entry)->flags | (targetCopy.flags & AliasInheritedMask);
        // The file-writable bit can come only from the alias's own record, as the mask holds back
        // the target's. It is cleared here because a read-only target cannot be written through
        // the alias.
        if (targetCopy.flags & ReadOnlyFlag)
            flags &= ~FileWritableFlag;
        if ((targetCopy.flags & ValueFlag) && !(flags & ReadOnlyFlag)) {
            const uint32_t id = targetCopy.typeId();
            if (id < uint32_t(Ruda::VM::TypeDescriptor::Count) &&
                (Ruda::VM::TypeDescriptor::at(id).flags & Ruda::VM::TypeDescriptor::TypeSimple))
                flags |= SimpleValueFlag;
        }
        uint64_t typeWord = 0;
        // A signature this pass has just written for the alias is noted
        // with it.
        bool noted = false;
        if (targetCopy.flags & CallableFlag) {
            // The error is reported, but the alias is still resolved below.
            if (declaration->isReadonly()) {
                // Events are tested first, so a member with both the event and the delegate bit is
                // called an event.
                const char* kind = (targetCopy.flags & EventFlag)                       ? "events"
                    : ((targetCopy.flags & (EventFlag | DelegateFlag)) == DelegateFlag) ? "delegates"
                                                                                        : "functions";
                report(compiler, source,
                    Error(KString(), declaration->modifierLocation(KString::fromLiteral("readonly")),
                        KString::fromLiteral("'readonly' cannot be applied to ") + KString::fromLiteral(kind)));
            }
            // The distance counts from the record that holds it and so must be worked out again.
            // With the target at 1000 and word 2001, the signature lies at 3000; for an alias at
            // 1200 the distance is 1800 and the word 1801.
            if ((targetCopy.typeWord & 1) && targetInImage) {
                // One signature shared by the target and the alias.
                const int64_t signature = targetOffset + int64_t(targetCopy.typeWord & ~uint64_t(3));
                typeWord = (uint64_t(signature - entry) & ~uint64_t(3)) | 1;
            } else if (targetCopy.typeWord >= 4) {
                // A native signature: rebuilt in the module data from its types.
                const TypeWords::ImageView view{compiler.imageBase(), compiler.image().size()};
                // The view has to be taken before the signature is written, since the closure's
                // types refer to the image as it lies then. Parameter names come from the copied
                // target record.
                KResult<Typed> closure = TypeWords::closureType(compiler.pool(), context, view, &targetCopy);
                KResult<uint64_t> written = closure.ok() ? copySignature(compiler, data->frozenMetaObject.word,
                                                               own.index, closure.value(), &targetCopy, view)
                                                         : KResult<uint64_t>(closure.error());
                if (!written.ok()) {
                    report(compiler, source,
                        Error(KString(), component.range,
                            KString::fromLiteral("Internal error: ") + written.error().message()));
                    invalid();
                    return;
                }
                // writeSignature has already stored and noted this word in the alias's entry;
                // noted keeps it from being noted a second time below.
                typeWord = entryAt(compiler, entry)->typeWord;
                noted = true;
            }
        } else if ((targetCopy.typeWord & 3) && targetInImage) {
            // Relative words follow the record they move to.
            typeWord = targetCopy.typeWord + uint64_t(targetOffset - entry);
        } else {
            // A word without a tag does not depend on where its record lies and can be copied as
            // it is.
            typeWord = targetCopy.typeWord;
        }
        // Fetched only now, since copying a signature may have moved the image.
        PropertyData* module = entryAt(compiler, entry);
        module->flags = flags;
        module->typeWord = typeWord;
        if (!noted)
            noteRelativeTypeWord(compiler, entry);
        data->aliasTargets[aliasIndex].propertyIndex = int32_t(targetCopy.index);
        finish();
        return;
    }
}

} // namespace Helium
