#pragma once

#include "compiler/codegen/codegen_host.h"
#include "compiler/codegen/direct_binding.h"
#include "compiler/codegen/ir_types.h"
#include "compiler/codegen/type_words.h"
#include "compiler/common/error.h"
#include "compiler/common/suggestion.h"
#include "compiler/components/code_suggestion.h"
#include "compiler/components/compile_errors.h"
#include "compiler/components/compile_records.h"
#include "compiler/components/compile_session.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/project_style.h"
#include "compiler/components/stage_clock.h"
#include "compiler/components/suggestion_requests.h"
#include "core/result/kresult.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"
#include "vm/object/context_record.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/memory_pool.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct BindingAlternative;
struct ComponentType;
class ContextImageWriter;
struct MemberReference;
using ComponentCompileHook = void (*)(Object::MetaObjectTypePassData* data);

namespace FS {
class Path;
}
namespace Silver::AST {
class Node;
class IdentifierList;
class UiQualifiedId;
} // namespace Silver::AST
namespace Ruda::IR {
struct Variable;
struct Environment;
} // namespace Ruda::IR
namespace Ruda {
class AheadMethods;
class AheadMethodWindow;
} // namespace Ruda

namespace Vador {
class MachineCompiler;
}

namespace Helium {

class CompilerCache;
class NativeMemberNames;
struct Segment;
class UnitLoader;
struct PipelineRun;
struct PipelineStep;
struct LiteralStore;

class ResolveCompilerTypeNames;
struct SourceUnit;
namespace Debug {
class Data;
struct Binding;
} // namespace Debug
struct TypeReference;
namespace IR {
class Object;
class NameScope;
class ScriptValue;
struct DynamicEnum;
struct Behavior;
struct StateCondition;
struct PropertyValue;
struct BehaviorTrigger;
struct EventHandler;
class GroupProperty;
} // namespace IR

// The component compiler: its memory pool and main image, the compound units
// of a compilation and the order they finished in, the tables the passes
// fill, and the small operations they share; the pipeline of a compile is
// the table of Compiler::pipeline (compile_pipeline.h). The caller's set-up
// (compile_session.h), the error list (compile_errors.h), the code
// suggestions' requests (suggestion_requests.h) and the stage timing
// (stage_clock.h) are parts of their own. It is the host of the code
// generator it runs (codegen_host.h).
class Compiler : public CompileSession,
                 public CompileErrors,
                 public SuggestionRequests,
                 public StageClock,
                 public Ruda::CodegenHost {
public:
    using CompoundUnit = Helium::CompoundUnit;
    using ComponentCompoundUnit = Helium::ComponentCompoundUnit;
    using ElementCompoundUnit = Helium::ElementCompoundUnit;

    Compiler();
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // Loads the project of the main file, runs the pass pipeline over it and
    // gathers the errors of every loaded unit into errors() (see
    // finishErrors). The result is the module image; it is empty for an
    // empty path, on errors, when cancelled and when the pipeline stops
    // early: with option 0x40 after the types-only stage, and otherwise with
    // an error, as the steps after that stage are not built yet. Debug data,
    // when given, receives the serial and the source files.
    KString compile(const FS::Path& path, Debug::Data* debugData = nullptr);
    // The steps compile() runs, in order: each with its passes, where it
    // tests for cancellation and the options that stop or skip it.
    static const std::vector<PipelineStep>& pipeline();
    // The same with text standing in for the main file's content.
    KString compile(const KString& text, const FS::Path& path, Debug::Data* debugData = nullptr);
    // Loads without compiling; the main unit, null when cancelled.
    SourceUnit* loadOnly(const KString& text, const FS::Path& path);
    // Runs compile()'s steps up to and with the project's load and keeps the
    // loader: the next compile() of the same path goes on from the step
    // after it, so a caller can read the loaded units (and choose the files
    // to compile) without a second load. The main unit, null when the load
    // failed (nothing is kept then). With debug data, the load fills it and
    // only a compile into the same data goes on from it.
    SourceUnit* loadForCompile(const FS::Path& path, Debug::Data* debugData = nullptr);
    SourceUnit* mainUnit() const { return m_mainUnit; }
    // The loaded units of the extra unit paths, in their order (one loaded
    // already by a name stands where the list names it too).
    const std::vector<const SourceUnit*>& extraUnits() const { return m_extraUnits; }
    // The main file's folder with its final "/", or the root override.
    const KString& projectDirectory() const { return m_projectDirectory; }
    const ProjectStyle& projectStyle() const { return m_projectStyle; }
    std::optional<StyleColor> styleColor(const KString& name) const override;
    std::vector<KString> styleColorNames() const override;
    // Option 0x200 while the edited file's states companion compiles or the
    // compound being compiled belongs to the main unit.
    bool liveInstanceMode() const;
    void setCompilingEditedStates(bool on) { m_compilingEditedStates = on; }
    // The next source-file id of the compilation; the first is 1.
    uint16_t nextSourceFileId() { return ++m_sourceFileCounter; }
    void setNamePrefix(const KString& prefix) { m_namePrefix = prefix; }
    const KString& namePrefix() const { return m_namePrefix; }

    MemoryPool* pool() override { return &m_pool; }
    FrozenImageWriter& image() override { return m_image; }
    // Whether the last compile's module came out of the link of its segments
    // (false when the split or the link refused, with a log line: the module
    // is then the written image, the same bytes).
    bool linkedThroughSegments() const { return m_linkedThroughSegments; }
    // Keeps the last compile's segments for the caller (segments()).
    void setKeepsSegments(bool on) { m_keepsSegments = on; }
    const std::vector<Segment>* segments() const { return m_segments.get(); }
    std::shared_ptr<const std::vector<Segment>> sharedSegments() const { return m_segments; }
    // With the segments, the layout form of their link (KeptLink::encode's).
    const std::string& linkLayout() const { return m_linkLayout; }
    // With the segments, where their link placed each piece and each one's
    // unit base (LinkedModule's): where the debug records' offsets lie.
    const std::vector<std::vector<uint64_t>>& segmentPiecePositions() const { return m_piecePositions; }
    const std::vector<uint32_t>& segmentUnitBases() const { return m_unitBases; }
    // After a linked compile image() holds the module the link made, which
    // shares the returned module's bytes: the written image is released once
    // split. With this set, image() keeps the bytes as written instead (to
    // compare them with the link's).
    void setKeepsWrittenImage(bool on) { m_keepsWrittenImage = on; }
    // For a caller that reads only the module and the errors (the command
    // line's compile): once the module data is finished without an error, the
    // units the compiler parsed itself (their syntax trees, component IR and
    // texts) and the compounds' instance images are released before the split
    // and the link, so those do not hold them. Nothing may read the compile's
    // units, IR or compounds afterwards; a shared cache's units are kept.
    void setReleasesUnitsBeforeLink(bool on) { m_releasesUnitsBeforeLink = on; }
    // Runs just before that release, for a caller that reads the units once
    // more first (the warm compile's record of the loaded files).
    void setBeforeUnitsRelease(std::function<void()> reader) { m_beforeUnitsRelease = std::move(reader); }
    // On the same path, when the written image is not kept and is held
    // alone, the split leaves each segment's data where it lies in the
    // image and the link makes the module over it (splitModuleInPlace,
    // linkSegmentsInPlace): no copy of the module's bytes is made. The kept
    // segments then hold no data and no relocations, so a compile keeping
    // them hands each one's stored form (encodeSegment's bytes) here
    // instead, in segment order, on a thread of the compile's own while the
    // link runs (every one before the compile returns); without a sink such
    // a compile copies as any other does.
    using StoredSegmentSink = std::function<void(size_t index, const Segment& segment, std::string stored)>;
    void setStoredSegmentSink(StoredSegmentSink sink) { m_storedSegmentSink = std::move(sink); }
    // Whether the last compile's segments were made in place (and handed to
    // the sink).
    bool segmentsMadeInPlace() const { return m_segmentsMadeInPlace; }
    // On the same path the texts of the files other than the main one go
    // right after the load, their digests kept: this runs first, for a caller
    // that digests the texts itself (the warm compile's file digests).
    void setBeforeTextsDropped(std::function<void(const std::vector<SourceUnit*>&)> reader)
    {
        m_beforeTextsDropped = std::move(reader);
    }
    // The files whose syntax trees the last compile let go in its object
    // layout (on that path).
    size_t treesReleasedInLayout() const;
    // The states companions whose syntax trees the last compile let go
    // before its passes (on that path): those holding no code.
    size_t companionTreesReleased() const;
    // The files whose texts the last compile's load let go (on that path).
    size_t textsDroppedAfterLoad() const { return m_textsDropped; }
    // Whether this compile let its units go (setReleasesUnitsBeforeLink):
    // from then on nothing may read a unit, its tree or its IR.
    bool unitsReleased() const { return m_unitsReleased; }
    // A compile of some files only (the warm compile's): the whole project
    // loads and numbers its units as a whole compile does, but only the
    // compounds of these files and, for context, of the files their type
    // names reach (transitively) are compiled; the main file's record is
    // written only when its compound is among them. Empty: every compound.
    void setCompiledFiles(std::vector<KString> paths) { m_compiledFiles = std::move(paths); }
    const std::vector<KString>& compiledFiles() const { return m_compiledFiles; }
    // With setCompiledFiles, a load of those files only and of the files
    // their type names reach (the warm compile's sub-load): the main file is
    // read but resolved only when one of them names it, the compounds take
    // their places from a whole compile's order (placeOf, by segment name
    // as UTF-8: each after its dependencies there) and the units outside
    // that order count from its size (wholeOrder). A compound the order
    // lacks keeps the pass's place after those it has; the caller checks the
    // order. placeOf is the caller's, read by the next compile's load only
    // (which then forgets it): it must live until that load is done.
    void setLoadsCompiledFilesOnly(const std::unordered_map<std::string_view, size_t>* placeOf, size_t wholeOrder)
    {
        m_recordedPlaces = placeOf;
        m_recordedOrderSize = wholeOrder;
        m_loadsCompiledFilesOnly = true;
    }
    bool loadsCompiledFilesOnly() const { return m_loadsCompiledFilesOnly && !m_compiledFiles.empty(); }
    // The files the last load parsed (the main file, states companions not
    // counted apart).
    size_t filesLoaded() const { return m_filesLoaded; }
    void setFilesLoaded(size_t count) { m_filesLoaded = count; }
    char* imageBase() { return m_image.dataPointer(); }

    // The cache of the compile that is running: the one set, or the internal
    // one made (in the compiler's pool) on first use.
    CompilerCache* activeCache();

    // The debug data the compile keeps, null when it keeps none. Compound
    // units made while it is set get their debug records.
    void setDebugData(Debug::Data* data) { m_debugData = data; }
    Debug::Data* debugData() const override { return m_debugData; }
    // A binding record in the debug data's pool (head word 1, the rest 0),
    // for the caller to fill and list; null without debug data.
    Debug::Binding* newDebugBindingRecord();

    // The meta-object of the list models ("System.Model"): model-typed
    // members and iterable objects derive from it. Set by compile() when
    // the caller set none.
    void setModelBase(const MetaObject* meta) { m_modelBase = meta; }
    const MetaObject* modelBase() const override { return m_modelBase; }

    // The parts' members the code generator asks for.
    uint32_t options() const override { return CompileSession::options(); }
    // Read when the compiler is made and again at the start of each compile.
    uint32_t listings() const override { return m_listings; }
    std::vector<Suggestion>& suggestionList() override { return SuggestionRequests::suggestionList(); }
    void addSuggestion(const Suggestion& suggestion) override { SuggestionRequests::addSuggestion(suggestion); }
    void addCodegenSeconds(double seconds) override { StageClock::addCodegenSeconds(seconds); }

    // Ends a compilation's list: put in file and line order, and moved to
    // discardedErrors() when option 0x100 or 0x200 is set.
    void finishErrors();
    // Names shared with the rest of the program.
    static const KString& targetPropertyName(); // "target", assigned before an object's other properties
    static const KString& projectFileName(); // "project.kivometa"
    static const KString& projectStyleFileName(); // "project.style.kivo"
    static const KString& projectName(); // "Project"

    // Compound units.
    ElementCompoundUnit* elementUnitFor(SourceUnit* source);
    // The compound made for a syntax node (a definition), null when none.
    ComponentCompoundUnit* compoundOfNode(const void* node) const;
    // The first compound of the unit at path whose name is name: the file's
    // own compound, then those defined inside it in creation order.
    CompoundUnit* compoundOfUnitByName(const KString& path, const KString& name) const;
    ComponentCompoundUnit* componentUnitFor(IR::Object* definition);
    CompoundUnit* currentCompound() const { return m_current; }
    // The current compound's methods selected on a worker ahead of its
    // layout (Ruda::AheadMethods); null when none were.
    const Ruda::AheadMethods* aheadMethods() const { return m_aheadMethods; }
    SourceUnit* currentSource() const { return m_current ? m_current->source : nullptr; }
    const std::vector<CompoundUnit*>& finishedUnits() const { return m_finished; }
    enum class UnitUse {
        Pending, // first met: compiled after the current unit
        Recursive, // being compiled: a recursive type use
        Known, // started before; nothing to do
    };
    // Records that the unit being compiled uses unit.
    UnitUse useUnit(CompoundUnit* unit);
    // Compiles unit with body, then the units it used, depth first.
    void compileUnit(CompoundUnit* unit, const std::function<void(CompoundUnit*)>& body);
    // Every unit attached to compound, depth first.
    static void collectNestedCompounds(const CompoundUnit* compound, std::vector<CompoundUnit*>& out);

    // Memoised lookups.
    UnitRecord& unitRecord(const void* objectOrSource) { return m_unitRecords.get(objectOrSource); }
    TypeRecord& typeRecord(const TypeReference* reference);
    const MemoLookup<const void*, UnitRecord>& unitRecords() const { return m_unitRecords; }

    // Class names and nested datum records.
    KString metaObjectClassName(const IR::Object* object) const;
    static KString anonymousClassName(const IR::Object* object);
    static KString unitName(const SourceUnit* source);
    // The root object of a declaration's compound: its body, or null.
    static const IR::Object* elementRootObject(const IR::Object* declaration);
    // Writes the name of descriptor index of a record with count descriptors:
    // its length entry, and its bytes at the running name offset, which
    // advances by the length.
    static void writePropertyName(char* record, size_t count, size_t index, const std::string& name, size_t& running);
    struct DatumRecord {
        uint64_t reference = 0; // offset of the record in the main image
        uint32_t instanceSize = 0;
    };
    KResult<DatumRecord> writeDatumMetaObject(const DatumTypeDefinition& datum);

    // Nested datum entries of the meta-object being laid out.
    std::vector<NestedDatumType>& nestedDatumTypes() { return m_nestedDatumTypes; }
    bool isNestedDatumNameFree(const KString& name) const;
    const DatumDescriptor* copyDatumDescriptor(const DatumDescriptor& descriptor);
    void appendNestedDatumType(const KString& name, const DatumDescriptor* descriptor);
    // One zeroed word in the main image: its offset, 0 for none.
    uint64_t allocateZeroWord();

    // The machine-table offsets of the transition entries that run a
    // behaviour, in the order the state-machine compiler recorded them.
    void addBehaviorTransition(const IR::Behavior* behavior, uint32_t tableOffset)
    {
        m_behaviorTransitions[behavior].push_back(tableOffset);
    }
    const std::vector<uint32_t>& behaviorTransitions(const IR::Behavior* behavior) const;

    // Reference and type words.
    uint64_t metaObjectReference(const MetaObject* meta);
    static uint64_t metaObjectReference(const MetaObject* meta, const char* imageBase);
    static MetaObject* decodeMetaObjectReference(uint64_t word, const char* imageBase);
    static uint64_t frozenObjectMetaObject(const Object* object);
    static uint64_t registeredTypeWord(uint32_t index) { return uint64_t(index) * 2 + 1; }
    static uint64_t typeWordOf(const ComponentType* registered);
    static uint64_t typeWordOf(const void* imageRecord, const char* imageBase);
    static MetaObject* metaObjectOfTypeWord(uint64_t word, const char* imageBase);
    static uint64_t commonBaseType(uint64_t a, uint64_t b, const char* imageBase);
    static const MetaObject::PropertyData* findMember(uint64_t reference, const KString& name, const char* imageBase);

    // Environment entries.
    uint64_t allocateEnvironmentSlot(CompoundUnit* compound);
    static void appendEnvironmentEntry(CompoundUnit* compound, const EnvironmentEntry& entry);
    // What an entry names: its object, type record or machine unit.
    static const void* environmentSymbol(const EnvironmentEntry& entry);
    // The slot of the compound's entry for symbol, 0 when it has none.
    static uint64_t environmentSlotOf(const CompoundUnit* compound, const void* symbol);
    // Removes the entries for which remove answers true; the others keep
    // their order.
    static void removeEnvironmentEntries(
        CompoundUnit* compound, const std::function<bool(const EnvironmentEntry&)>& remove);
    static KString environmentEntryText(const EnvironmentEntry& entry);
    // Whether what the entry names lies within the compound itself.
    bool isLocalEntry(const EnvironmentEntry& entry, const CompoundUnit* compound);

    // Gives every enum under scope its qualified name (prefix, the element
    // names of the scopes on the way, the enum's name) and hands it to build:
    // a scope's enums newest first, then its children in child order.
    void nameEnums(const KString& prefix, const IR::NameScope* scope,
        const std::function<void(IR::DynamicEnum*, const KString&)>& build);

    // The enumeration records of a unit: every enum declaration under its
    // root scope named by nameEnums from the unit's name and built by
    // buildEnumRecord.
    void buildEnums(SourceUnit* unit);
    // Checks a declaration's names and writes its record into the main image:
    // a zero word, the full name (name prefix + qualified name) and the
    // accepted cases, each NUL-terminated, then a final NUL.
    void buildEnumRecord(IR::DynamicEnum* declaration, const KString& qualifiedName);
    struct EnumRecord {
        uint64_t position = 0; // offset of the record in the main image (even)
        std::vector<KString> cases; // the accepted cases; a case's value is its index
    };
    // The record built for a declaration, or null.
    const EnumRecord* enumRecord(const IR::DynamicEnum* declaration) const;

    // The name parts of a component file's base name ("A.B.kivo": A, B);
    // empty for states files and names that are not component names.
    static std::vector<KString> componentNameForFile(const KString& path);
    // A component name (dotted: every part): an ASCII capital, then letters,
    // digits and '_'; not "States" in any case; not a global namespace or a
    // value type. The first broken rule's message goes to message.
    static bool isValidComponentName(const KString& name, KString* message = nullptr);
    // An id or member name: starts with a-z, no '$'; unless reserved words
    // are allowed, one plain identifier that is no keyword.
    static bool isValidMemberName(const KString& name, bool allowReservedWords);
    // The component folder of a bundle file ("X.kivo/bundle.kivo": "X.kivo").
    static KString bundleFilePath(const KString& path);
    // The dotted name after a leading "__editor" keyword, else empty.
    static std::vector<KString> editorDeclaration(const KString& text);
    // The name a unit is shown by: dotted for component files ("Menu.Item"),
    // the relative path in parentheses otherwise, "(anonymous)" when empty.
    // relativePath receives the path under the project folder without the
    // built-in library prefixes.
    static KString unitDisplayName(
        const KString& path, const KString& projectDirectory, KString* relativePath = nullptr);

    // Pipeline and compound order
    // The compound units of the compile in dependency order, as the script
    // types pass listed them; every later step of the pipeline walks it.
    const std::vector<CompoundUnit*>& compoundOrder() const { return m_compoundOrder; }
    // The whole compile's order, before a compile of some files kept its
    // subset (the same as compoundOrder otherwise).
    const std::vector<CompoundUnit*>& wholeCompoundOrder() const
    {
        return m_compiledFiles.empty() ? m_compoundOrder : m_wholeCompoundOrder;
    }
    void setCompoundOrder(std::vector<CompoundUnit*> order) { m_compoundOrder = std::move(order); }
    // Gives the units their ids in compile order (a unit's id is its place
    // in the order, units outside the whole compile's order of wholeOrder
    // compounds following in creation order): the link numbers each
    // segment's unit from the count of those before it, so the linked module
    // keeps the written ids. Then it reserves the units' module records, each
    // in its compound's piece of the current step (they waited for the
    // order). The units a compile of some files dropped from the order come
    // last and get no record. Only for a compiler's first compile.
    void numberUnitsInCompileOrder(size_t wholeOrder, const std::unordered_set<const CompoundUnit*>& dropped);
    // The component ids of the finished module's meta-objects, from the
    // source-file ids the compile compared them with to the place of their
    // file among the files of the compile order (1 for the first compound's
    // file), as the link numbers files.
    void numberComponentIdsInCompileOrder();
    // Whether the state machines compiled while loading keep their tables
    // until the compile order is known: each file's are then written in its
    // first compound's piece (a first compile only).
    bool machineTablesWait() const { return m_machineTablesWait; }
    // The place of a component unit's module record. A compile of some
    // files makes no record for a unit it dropped from the order: naming
    // one there is an internal error of the current compound (the warm
    // compile then compiles cold), and gives 0.
    uint64_t moduleRecordOf(const ComponentCompoundUnit* unit);
    // Whether moduleRecordOf was asked for a dropped unit's record.
    bool namedADroppedRecord() const { return m_outsideRecordNamed; }
    // The file unit made for source, null when none was made.
    ElementCompoundUnit* fileUnitOf(const SourceUnit* source) const;
    // Every compound unit made from source, in creation order.
    const std::vector<CompoundUnit*>& compoundsOfSource(const SourceUnit* source) const;
    // The definition unit of definition, made on first use with owner as its
    // owning unit (null: not nested in another unit).
    ComponentCompoundUnit* componentUnitFor(IR::Object* definition, CompoundUnit* owner);
    // Makes unit the one the passes work on (null: none).
    // A change of compound forgets the direct bindings' names, whose
    // answers are the compound's, and the last member found.
    void setCurrentCompound(CompoundUnit* unit)
    {
        if (unit != m_current) {
            m_directBindingNames.forget();
            m_instanceMember = {};
        }
        m_current = unit;
    }

    // Meta-object data (meta_object_data.cpp)
    class MetaObjectData;
    // The record of an object, entered by whoever made it; null when none.
    MetaObjectData* metaObjectData(const IR::Object* object) const;
    void setMetaObjectData(const IR::Object* object, MetaObjectData* data);
    // The record of object, made and entered when it has none yet.
    MetaObjectData* ensureMetaObjectData(IR::Object* object);
    // The record of an object whose layout has been written; null when none.
    MetaObjectData* laidOutMetaObjectData(const IR::Object* object) const;
    void setLaidOutMetaObjectData(const IR::Object* object, MetaObjectData* data);
    // The member record of a declaration (a property, event or function
    // declaration, or an extra member), zero-filled on first lookup.
    MetaObject::PropertyData& memberRecord(const void* declaration) { return m_memberRecords.get(declaration); }
    // The instance-member names of a native class for the member checks of
    // the classes laid out on it (meta_object_pass.cpp): made on first use
    // and kept for this compile only, as the natives' tables are not the
    // compile's.
    const NativeMemberNames& nativeMemberNames(const MetaObject* native);
    // The size of the module's static area so far: 32 at first, grown by
    // every static member the meta-object pass lays out.
    uint32_t globalRecordSize() const { return m_globalRecordSize; }
    void setGlobalRecordSize(uint32_t size) { m_globalRecordSize = size; }
    // Notes the module position of a 64-bit word holding a static member's
    // place in the static object (a meta-object's storage word, a static
    // access's member, a static initialiser's target): the link relocates
    // it by the stretch of the compound that declares the member.
    void noteStaticWord(uint64_t at) { m_staticWords.push_back(at); }
    std::vector<uint64_t>* staticWords() override { return &m_staticWords; }
    // The stretch of the static object the compound's static members took
    // as its meta-objects were laid out: [start, end).
    void noteStaticStretch(const CompoundUnit* compound, uint32_t start, uint32_t end)
    {
        m_staticStretches[compound] = {start, end};
    }
    // A type reference resolved to a native type with a compile hook: every
    // object that names it gets its record, entered, and the hook's phase-0
    // call. Nothing for a type without a hook.
    void attachCompileHooks(const TypeReference* reference, const ComponentType* type);
    // The compile hook of the native type an object names (a for-each object
    // names the built-in for-each type), or null.
    ComponentCompileHook compileHookOf(const IR::Object* object);
    // The record of a condition set, zero-filled on first lookup.
    ConditionSetRecord& conditionSetRecord(const IR::StateCondition* condition)
    {
        return m_conditionSetRecords.get(condition);
    }

    // State and device conditions (compiler_conditions.cpp)
    // One conditional item of a grouping run (a behaviour declaration or a
    // state-conditional property value): its condition set and the place a
    // " set multiple times" diagnostic points at.
    struct ConditionalItem {
        const IR::StateCondition* condition = nullptr;
        Silver::SourceLocation location;
    };
    // The item order of a grouping run: items with states before items
    // without, states compared pair by pair, and among equal states the items
    // with device conditions first.
    bool conditionalItemPrecedes(const ConditionalItem& a, const ConditionalItem& b);
    // Sorts the items, splits them into groups of equal states and checks
    // every group. erroneous lists the condition sets whose states failed to
    // resolve in this run: they are skipped by the checks.
    void groupConditionalItems(std::vector<ConditionalItem>& items,
        const std::vector<const IR::StateCondition*>& erroneous, const char* label, const SourceUnit* unit);
    // Checks items [first, end) of one group: a second device-unconditional
    // item, and device conditions that add nothing; fills the records'
    // effective device masks. Diagnostics go to the unit's error list.
    void checkConditionGroup(const std::vector<ConditionalItem>& items, size_t first, size_t end,
        const std::vector<const IR::StateCondition*>& erroneous, const char* label, const SourceUnit* unit);
    // Adds a resolved state to the record; false (and "Duplicate state" at
    // name) when the record has that pair already.
    bool addResolvedState(
        ConditionSetRecord& record, const StatePair& pair, const Silver::AST::Node* name, const SourceUnit* unit);
    // Puts the record's pairs in the pair order (after all its states
    // resolved without error).
    static void sortStatePairs(ConditionSetRecord& record);
    // The diagnostics of the condition checks, appended to the unit's error
    // list; each returns the error it appended.
    Error reportDuplicateState(const Silver::AST::Node* name, const SourceUnit* unit);
    Error reportUnknownState(const Silver::AST::Node* name, const SourceUnit* unit);
    Error reportSetMultipleTimes(const char* label, const ConditionalItem& item, const SourceUnit* unit);
    Error reportDevicesConflict(const IR::StateCondition* condition, const SourceUnit* unit);
    Error reportDeviceCategoryNoEffect(const IR::StateCondition* condition, const SourceUnit* unit);
    // Resolves the state names of every item not resolved yet against the
    // state machines of the current compound and the compounds around it
    // (the nearest machine that knows a name gives its depth and id), then
    // orders and checks the items as groupConditionalItems does; returns
    // the ordered items. label: "Behavior" or "Property value".
    std::vector<ConditionalItem> groupConditions(
        std::vector<ConditionalItem> items, const char* label, const SourceUnit* unit);
    // The id of the state named name in compound's own state machine; false
    // when it has none or the machine does not know the name.
    bool compoundStateId(const CompoundUnit* compound, KStringRef name, uint32_t& id);

    // Script names across compounds (compiler_names.cpp)
    // What a name in script code denotes, found from the compound the code
    // belongs to outwards through the compounds around it.
    struct ScriptName {
        enum Kind : int32_t {
            None = 0,
            ObjectId = 1, // an object id of the current or an enclosing compound
            ElementType = 2, // a type of an element compound's type-name scope
            BaseProperty = 3, // a property of the base object's meta-object
            Member = 4, // a declared member of a component compound
            Declaration = 5, // a script declaration of a component compound
        };
        int32_t kind = None;
        // Relative to the query's base: (target - base) | 1 inside the
        // current compound, (slot - base) through an environment slot; 0
        // when the query has no base.
        uint64_t offset = 0;
        const MetaObject* metaObject = nullptr;
        IR::Object* object = nullptr;
        const MetaObject::PropertyData* property = nullptr;
        // The compound the name was found in.
        CompoundUnit* compound = nullptr;
        // Members and script declarations: their type, and their storage
        // cell (its offset from the compound's root instance, which offset
        // reaches, and its dispatcher); slot 0 when there is none.
        Ruda::IR::Typed type;
        uint64_t slot = 0;
        uint32_t dispatcher = 0;
        // A script declaration: the variable (null when it has no slot) and
        // its depth below the outermost function of the chain.
        const Ruda::IR::Variable* variable = nullptr;
        int32_t depth = 0;
    };
    struct ScriptNameQuery {
        KString name;
        // Where the name is written (a source offset): which of several
        // declarations of one name it means.
        uint32_t position = 0;
        // The scope the code is written in.
        const IR::NameScope* scope = nullptr;
        // The object the code runs on ("this"), and its reference in the
        // current compound's image (below 2: none).
        IR::Object* baseObject = nullptr;
        uint64_t base = 0;
        // Whether a property of the base object may answer.
        bool properties = true;
    };
    // Resolves the name from the current compound outwards: object ids,
    // then properties of the base object. A name search never passes an
    // isolated compound.
    ScriptName resolveScriptName(const ScriptNameQuery& query);
    // The same walk restricted to object ids and types.
    bool resolveObjectOrTypeName(const ScriptNameQuery& query, ScriptName& result);
    // Steps of the walk in one compound: an object id written in scope or
    // the scopes around it up to outer; a declared member (its cell made at
    // the first use with a base); a script declaration of the function the
    // compound is written in (a top-level one gets its cell the same way).
    bool findObjectId(CompoundUnit* compound, const IR::NameScope* scope, const IR::NameScope* outer,
        const ScriptNameQuery& query, ScriptName& result);
    bool resolveCompoundMember(ComponentCompoundUnit* component, const ScriptNameQuery& query, ScriptName& result);
    // A type-like name declared in an element compound's type-name scope (an
    // element type or an enumeration written in scope or the scopes around
    // it up to outer): kind 2 with the type, and with a base the offset of
    // the type's environment entry when there is one; no slot is made.
    bool findScopeType(CompoundUnit* compound, const IR::NameScope* scope, const IR::NameScope* outer,
        const ScriptNameQuery& query, ScriptName& result);
    bool resolveScriptDeclaration(ComponentCompoundUnit* component, const ScriptNameQuery& query, ScriptName& result);
    // How code of the current compound reaches compound's root object,
    // relative to base: tagged inside the current compound, through an
    // environment slot otherwise; 0 without a base.
    uint64_t compoundRootReference(CompoundUnit* compound, uint64_t base);
    // The compound, among those made from the object's file, that contains
    // the object: its innermost enclosing definition's, else the file's.
    CompoundUnit* compoundOfObject(const IR::Object* object);
    // The image offset of the object's instance in the compound, 0 when it
    // has none (not laid out).
    static uint64_t frozenObjectOf(const CompoundUnit* compound, const IR::Object* object);
    // The state machine of index machine among the current compound and its
    // enclosing ones (the walk ends after an isolated compound): result when
    // found, else 0. offset receives the machine's reference relative to
    // base, (slot - base) | 1 for the current compound's own machine, (slot
    // - base) through an environment slot for an enclosing one; 0 without a
    // base.
    int32_t environmentSlotForCompoundId(int32_t result, int32_t machine, uint64_t base, uint64_t* offset);
    // The object the code of a body runs on, and the one it is a child of,
    // as references relative to base (the body's object in the current
    // compound's image): this is base itself; the parent is the object base
    // was laid out in, or for a named definition's root the object the
    // definition is written in, reached through an environment slot.
    struct ObjectSlot {
        bool found = false;
        uint64_t offset = 0; // 0 without a base
        const MetaObject* metaObject = nullptr;
        IR::Object* object = nullptr;
    };
    ObjectSlot compoundObjectSlot(IR::Object* object, uint64_t base);
    ObjectSlot compoundParentSlot(IR::Object* object, uint64_t base);
    // Marks the frozen object at reference (an offset in the current
    // compound's image) as used: bit 0 of its flag word.
    void markObjectUsed(uint64_t reference);

    // Type and property lookups of script names (compiler_names.cpp)
    // The meta-object a type reference names: a component's compiled root
    // class, an element declaration's class, a native type's class; null for
    // other kinds and for classes not compiled yet.
    const MetaObject* metaObjectOfTypeReference(const TypeReference* reference);
    // The type reference resolved for a syntax node of the current
    // compound's file, and the meta-object it names; null when none.
    TypeReference* typeReferenceOfNode(const Silver::AST::Node* node);
    const MetaObject* metaObjectOfNode(const Silver::AST::Node* node);
    // The script type of a type reference: a value type or an object class;
    // Undefined for anything else.
    Ruda::IR::Typed typedOfTypeReference(const TypeReference* reference);
    // The type of the type reference the current compound's file resolved
    // for node; Undefined when none.
    Ruda::IR::Typed typedOfNode(const Silver::AST::Node* node) override
    {
        return typedOfTypeReference(typeReferenceOfNode(node));
    }
    static const MetaObject::PropertyData* findPropertyByName(const MetaObject* meta, const KString& name);
    static const MetaObject::PropertyData* propertyAt(const MetaObject* meta, int32_t index);
    // Walks a qualified id from start up to (not including) stop: type parts
    // move to the type's class, an object-valued property to its class. The
    // meta-object and index of the property before stop; {null, -1} when a
    // part is an alias, unknown, or a type part that does not resolve (the
    // last reported as an internal error).
    struct QualifiedProperty {
        const MetaObject* metaObject = nullptr;
        int32_t index = -1;
    };
    QualifiedProperty resolveTypeFromSourceNode(
        const MetaObject* start, const Silver::AST::UiQualifiedId* id, const Silver::AST::UiQualifiedId* stop);
    // The property a whole qualified id names from meta, or null.
    const MetaObject::PropertyData* propertyForQualifiedId(
        const MetaObject* meta, const Silver::AST::UiQualifiedId* id);
    // Reverse lookups for symbol information: the IR object whose compiled
    // class is meta, and the enumeration declaration whose record is at
    // position in the module image; null when none.
    IR::Object* compiledObjectForMetaObject(const MetaObject* meta);
    const IR::DynamicEnum* enumDeclarationForRecord(uint64_t position) const;

    // Environments
    // Set while the environment map and symbol propagation run; an entry
    // added while it is clear is an internal error (reported, still added).
    bool isPropagating() const { return m_propagating; }
    void setPropagating(bool on) { m_propagating = on; }
    // The number of propagation sweeps the last compile ran (the last one
    // added nothing).
    int propagationSweeps() const { return m_propagationSweeps; }
    void setPropagationSweeps(int sweeps) { m_propagationSweeps = sweeps; }

    // Completion target (compiler.cpp)
    // A type-name request of the code suggestions: its mode (1 or 2), text
    // and syntax node. Setting one replaces the compiler's resolver of the
    // node's type names with a fresh one; the loader runs it over the node
    // with the main unit as owner and loads the types it names.
    void setTypeNameRequest(int32_t mode, const KString& text, Silver::AST::Node* node);
    ResolveCompilerTypeNames* typeNameResolver() const { return m_typeNameResolver.get(); }

    // Per-object compile data (compiler.cpp)
    // Typed blocks of compile data that native compile hooks keep per IR
    // object, owned by the compiler's pool. A type is known by its run-time
    // type description (equal when the name pointers are equal).
    void* objectData(const IR::Object* object, const std::type_info& type) const;
    void setObjectData(const IR::Object* object, const std::type_info& type, void* data);
    struct ObjectDataExtraCommon {
        virtual ~ObjectDataExtraCommon() = default;
    };
    // The block of T for an object: made (value-initialised) on first use,
    // the same block on every later call.
    template <class T>
    struct ObjectDataExtra final : ObjectDataExtraCommon {
        T data{};
        static T& of(Compiler& compiler, const IR::Object* object)
        {
            if (void* found = compiler.objectData(object, typeid(T)))
                return *static_cast<T*>(found);
            auto* block = compiler.pool()->make<ObjectDataExtra<T>>();
            compiler.setObjectData(object, typeid(T), &block->data);
            return block->data;
        }
    };
    // Nested datum types (compiler.cpp)
    // The name of a datum record of an object's list: unique in list, so the
    // second "Row" is "Row_2", the third "Row_3".
    static KString nestedDatumName(const std::vector<NestedDatumType>& list, const KString& name);
    static bool isNestedDatumNameFree(const std::vector<NestedDatumType>& list, const KString& name);
    // The object whose meta-object owns an object's nested datum types: the
    // root object of the innermost definition holding it, else the first
    // root of its file.
    static IR::Object* nestedDatumOwner(IR::Object* object);
    // Names datum after owner's class, writes its frozen record and appends
    // it to list (the owner's meta-object data's list).
    KResult<DatumRecord> writeNestedDatumType(
        const IR::Object* owner, std::vector<NestedDatumType>& list, const DatumTypeDefinition& datum);
    using DatumType = DatumTypeDefinition;

    // Appends a member record {position, kind} to the current compound's
    // member list; false without a current compound.
    bool addCompoundMember(uint64_t position, uint32_t kind);
    // Registers the frozen object at position (a compile hook's object) as a
    // member of the current compound, kind 3, once per object.
    bool addObjectAsMember(uint64_t position);

    // Meta-object types and aliases
    // The type word of type for a record at holder in the module data (its
    // self-relative words count from holder): ListElement stores a list by
    // its element type, Exact keeps the type whole.
    KResult<uint64_t> encodedPropertyType(
        const Ruda::IR::Typed& type, const char* holder, TypeWords::EncodedPropertyMode mode)
    {
        const Ruda::IR::CompilerContext context{&m_image, nullptr, m_modelBase};
        return TypeWords::encodedPropertyType(context, type, holder, mode);
    }
    // Code suggestions: the requests themselves are SuggestionRequests'.
    // Code-suggestion mode (option 0x4) and the compound being compiled
    // belongs to the main unit.
    bool isSymbolRequestUnit() const
    {
        return (m_options & SuggestionMode) && m_current && m_current->source == m_mainUnit;
    }
    // Whether a symbol named by the text at span is reported: options 0x4
    // and 0x8, a callback, the main unit's compound, and span meets the
    // symbol span.
    bool reportsSymbolAt(const TextSpan& span) const;
    // Proposals: the members of a meta-object (kind 2, 3 with its argument
    // names, 4 for events; names starting "$" or "__" left out; with
    // markItems, flag bit 1 on members holding exactly an Item), and the
    // script declarations visible at offset from environment outwards
    // (kind 8).
    void suggestMembers(const MetaObject* meta, bool markItems) override;
    std::vector<KString> argumentNames(const MetaObject::PropertyData* method);
    // The name of a method's result type (an object result: its class's
    // name); empty without a result.
    KString resultTypeName(const MetaObject::PropertyData* method);
    void suggestScopeNames(const Ruda::IR::Environment* environment, uint32_t offset) override;
    // The state names of the current compound's machine, then (unless
    // onlyCurrent) those of each enclosing compound's, outwards; suggestStates
    // proposes them as kind 11 (compiler_state_names.cpp).
    std::vector<KString> stateNames(bool onlyCurrent);
    // The state names a condition may name at the innermost of definitions
    // (definition nodes, outermost first) that has a compound of its own, or
    // in the main file's compound when none has: that compound's machine,
    // then the machines of the compounds around it, outwards. For after a
    // compile; the current compound is left as it was.
    // With onlyCurrent, the first compound's machine only.
    std::vector<KString> conditionStateNames(const std::vector<const void*>& definitions, bool onlyCurrent = false);
    void suggestStates(uint32_t flags) override;
    void suggestDelegateTypeNames(const KString& qualifier, const MetaObject* expected) override;
    // Nested names of a type (kind 1): for a compiled class its built
    // enumerations (with withEnums) and the components defined in the
    // compound rooted at its object; for a built-in class its nested names
    // (without withEnums only those no member shadows). The compound form
    // walks the current compound and its enclosing ones.
    void suggestNestedNames(const MetaObject* meta, bool withEnums) override;
    int32_t completionMode() const override { return typeNameRequestMode(); }
    void suggestPropertyNames(const MetaObject* meta) override;
    void suggestNestedNamesOfCompound(const CompoundUnit* compound, bool withEnums);
    void suggestNestedNamesOfObject(const IR::Object* object, bool withEnums);
    // The type names a type-name position of the current compound may
    // write (kind 1): its nested names, then the element and import names of
    // its scopes beneath qualifier (empty: those without a dot).
    void suggestTypeNames(const KString& qualifier) override;
    void reportStringLiteral(
        int32_t start, int32_t length, const KString& text, const Ruda::IR::Typed& expected) override;
    void reportDeclaration(int32_t start, int32_t length, const KString& name, int32_t declarationStart,
        int32_t declarationLength) override;

    // Binding records (binding_records.cpp)
    // One compiled value of a property: its entry word (a code position, or
    // a constant record's offset with tag bit 1), its condition set (null:
    // unconditional) and whether it is an ordinary value.
    struct BindingSource {
        uint64_t function = 0;
        const IR::StateCondition* condition = nullptr;
        bool plain = true;
    };
    // A 48-byte binding record of the single form (entry count 1) in the
    // module image: its offset.
    uint64_t allocateBindingRecord();
    // Notes the words of every binding record that name module positions:
    // the entry words (function or constant) and the alternatives' condition
    // lists. Run once the records are final.
    void noteBindingRecordWords();
    // The same for the handler connections: their handler records.
    void noteConnectionWords();
    // Lists the members of the frozen meta-object at record (statics from
    // table position statics, count in all): a static's storage and a
    // method's function are cells of the module, noted once the record is
    // final (noteCellMemberWords).
    void noteCellMembers(uint64_t record, uint32_t statics, uint32_t count)
    {
        m_cellMembers.push_back({record, statics, count});
    }
    void noteCellMemberWords();
    // A 32-byte binding holder in the current compound's instance image,
    // {0, 0, 0 | -1 << 32, 0}: its offset there; 0 without an image.
    uint64_t allocateBindingHolder();
    // Notes the module offsets of the binding holder at holder (written
    // before): its record link and its behaviours.
    static void noteHolderWords(ContextImageWriter& image, uint64_t holder);
    // Runs a handle operation on the object at objectOffset that stores the
    // module offset value (tag bits aside) in the object, and notes the words
    // of the image it wrote with that value: where a handle keeps a frozen
    // list, a slot table or a dependents' node is its own layout.
    static void* dispatchStoringOffset(ContextImageWriter& image, uint32_t op, uint64_t objectOffset,
        const MemberReference& reference, void* argument, uint64_t value);
    // Writes a binding record of entries for the member reference at
    // boundObject, run as thisObject, and answers its module-image offset:
    // the single form when there is one entry and no table is needed, else
    // the multi-entry form, whose holder is listed with the compound.
    uint64_t writeBindingRecord(uint64_t holder, uint64_t thisObject, uint64_t boundObject,
        const MemberReference& reference, const std::vector<BindingAlternative>& entries, bool table);
    uint64_t writeBindingRecord(uint64_t holder, uint64_t thisObject, uint64_t boundObject,
        const MemberReference& reference, const BindingAlternative* entries, size_t count, bool table);
    // The state id of pair, and in environmentOffset where the machine
    // owning it is, relative to the bound object (the compound's own machine
    // slot tagged 1, an outer compound's environment slot).
    uint32_t stateLocator(const StatePair& pair, uint64_t boundObject, uint64_t* environmentOffset);
    // Writes one state locator (BindingCondition) per pair of record into
    // module data; the data offset of the first.
    uint64_t writeConditionLocators(const ConditionSetRecord& record, uint64_t boundObject);
    // Writes the binding record of sources (in order; conditions already
    // grouped, their records resolved) for member property of the object at
    // boundObject, runs as thisObject (both offsets in the current compound's
    // instance image), attaches its holder to the cell and, for animatable
    // properties, the behaviours of assignment's owner. Answers the holder's
    // offset in the instance image, 0 when nothing was attached.
    uint64_t installBindings(uint64_t thisObject, uint64_t boundObject, uint32_t propertyIndex,
        const MetaObject::PropertyData& property, const IR::PropertyValue* assignment,
        const std::vector<BindingSource>& sources)
    {
        return installBindings(
            thisObject, boundObject, propertyIndex, property, assignment, sources.data(), sources.size());
    }
    // The same with count sources at sources (a binding's one value needs
    // no list of its own).
    uint64_t installBindings(uint64_t thisObject, uint64_t boundObject, uint32_t propertyIndex,
        const MetaObject::PropertyData& property, const IR::PropertyValue* assignment, const BindingSource* sources,
        size_t count);
    // The behaviour table of the owner's behaviours that apply to the named
    // property (or "*"); with states, also those held by states. 0 when
    // there are none or options 0x100/0x200 are set.
    uint64_t compileBehavioursByName(
        uint64_t boundObject, const IR::Object* owner, const KString& propertyName, bool withStates);
    uint64_t compileBehaviours(uint64_t boundObject, const IR::PropertyValue* assignment, bool withStates);
    // 8 + 32 x count bytes: the count, then one entry per trigger.
    uint64_t writeBehaviourTable(uint64_t boundObject, const std::vector<const IR::BehaviorTrigger*>& triggers);

    // Module finalisation (module_finalisation.cpp)
    // count x 32 zeroed bytes in writer's data: their frozen pointer (tag bit
    // 1 set), or 0 when count is 0.
    static uint64_t allocateZeroedTable(FrozenImageWriter& writer, size_t count);
    // The compiled record of a compound's instance image, appended to the
    // module image. A unit with change handlers has their cells registered in
    // a copy of the image first. Nothing (a null record) for a unit whose
    // image was never laid out.
    CompiledContextRecord finishUnitImage(CompoundUnit* unit, bool noDebugData);
    // The writer finishUnitImage finishes: the unit's own, or copy with the
    // change handlers' cells registered; null for a unit without an image.
    ContextImageWriter* imageToFinish(CompoundUnit* unit, std::optional<ContextImageWriter>& copy);
    // The main file's unit image, encoded on a thread of its own while the
    // definitions' images are appended (nothing else reads or writes that
    // image then), after the units' release where they are released;
    // finishModuleData appends it.
    struct MainImageEncoding;
    void startMainImageEncoding();
    ElementCompoundUnit* mainFileUnitToFinish();
    // Image offset of the unit's interned source path (0: none).
    uint32_t sourceTextOf(const CompoundUnit* unit);
    // The module's static context: one plain Object followed by the static
    // members' storage (globalRecordSize - 32 bytes), with a binding for every
    // static property whose initialiser compiled. Appended to the module
    // image; the record is what the header keeps at offset 56.
    CompiledContextRecord buildStaticPart(bool noDebugData);
    // Writes the project style's fonts as the module's font table (count at
    // header offset 40, table at 48); nothing without fonts.
    void writeFontTable();
    // The pipeline's module step, after the object layout: the component
    // records, the font table, the static part and the entry table; the
    // finished module image (a copy of the writer's).
    std::optional<KString> finishModule();
    // The same, leaving the finished bytes in image() only; false when
    // cancelled.
    bool finishModuleData();

    // Property values (compiler_values.cpp)
    // Every instance below is an offset in the current compound's instance
    // image (its record's position); a member is named by its index in the
    // instance's meta-object. The operations report their diagnostics into
    // the error list of the value's unit and answer false after one.
    Object* instanceAt(uint64_t instance);
    // The meta-object of the instance: its compiled class record (the word in
    // front of it), else its native class; null when the offset is no record.
    const MetaObject* instanceMetaObject(uint64_t instance);
    // The member at index of the instance's meta-object; null when either is
    // missing. The steps of one value ask for the same member one after
    // another, so the last answer is kept while the current compound, its
    // instance image's buffer and the module image's buffer stay the same
    // (both only append: the same buffer holds the same records).
    const MetaObject::PropertyData* instanceMember(uint64_t instance, uint32_t index);
    // The class word in front of a compiled instance (its class record's
    // offset in the image with the low flag bits), or 0 for an instance of a
    // built-in class: unlike a pointer, it stays valid as the image grows.
    uint64_t instanceClassWord(uint64_t instance);
    // Walks the assignment's dotted name from target to the instance that
    // owns its last part (all parts when wholeName is set); target receives
    // it. False after a report, or silently for a native target.
    bool resolveAssignmentTarget(uint64_t& target, const IR::PropertyValue& assignment, bool wholeName);
    // What an alias member of another component's instance stands for: the
    // instance it names (target) and the member there (index, -1 for an
    // alias of the object itself), followed through aliases of aliases.
    // False when the alias's storage names nothing.
    bool followAlias(uint64_t instance, const MetaObject::PropertyData& alias, uint64_t& target, int32_t& index);
    // The five forms of a value; thisObject is the instance the assignment is
    // written in (the one its bindings run on), target the one that owns the
    // member.
    bool assignObjectList(
        uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment);
    bool assignValueList(
        uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment);
    bool assignObjectProperty(
        uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment);
    bool assignValueProperty(
        uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment);
    bool assignExpressionProperty(
        uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment);
    // A literal of the member's own type stored in its cell, else the value
    // compiled as a binding.
    bool storeLiteralValue(uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::ScriptValue& value,
        const IR::PropertyValue& assignment);
    // Points a String or Url cell at text, interned in the module image,
    // and marks it assigned at the location.
    bool storeTextConstant(
        uint64_t target, const MetaObject::PropertyData& member, const KString& text, uint32_t location);
    // The value as a binding: the no-code shortcuts first, else the code
    // generator (a property binding) and the binding records.
    bool compileScriptValue(uint64_t thisObject, uint64_t target, uint32_t propertyIndex,
        const IR::PropertyValue& assignment, const IR::ScriptValue& value);
    // The code position of the value compiled as a property binding of the
    // member, 0 when it did not compile (its diagnostics reported).
    uint64_t compileValueFunction(uint64_t thisObject, uint64_t target, uint32_t propertyIndex,
        const IR::PropertyValue& assignment, const IR::ScriptValue& value);
    // The 16-byte constant record (reference with tag bit 1) that stands for
    // a literal conditional value of the member's type, 0 for other values.
    uint64_t literalValueRecord(uint64_t target, uint32_t propertyIndex, const IR::ScriptValue& value);
    // One source per state- or device-conditional value, ordered and checked
    // by their conditions, then the plain value; values that failed are left
    // out.
    std::vector<BindingSource> conditionalBindingSources(
        uint64_t thisObject, uint64_t target, uint32_t propertyIndex, const IR::PropertyValue& assignment);
    // Enumeration cases and object ids stored without code; false when the
    // value is neither.
    bool assignStaticValue(uint64_t target, uint32_t propertyIndex, const IR::ScriptValue& value);
    // A case of the member's own enumeration (a leading-dot name, or a
    // qualified name the type names resolve to a case of exactly that
    // enumeration) stored without code, with a constant value record; false
    // for any other value, which is then compiled.
    bool staticEnumValue(uint64_t target, uint32_t propertyIndex, const IR::ScriptValue& value);
    // Resets the member's cell to value (a value of the cell's type) with the
    // source location index; nothing for a native target.
    void initPropertyCell(uint64_t target, uint32_t propertyIndex, const void* value, uint32_t location);
    // Resets a cell of the current compound's instance image to value (null:
    // the value its slot holds) at the location index (0 in the cell past
    // its 16 bits), and with debug data notes the state word's location in
    // the image, for the split.
    void resetCell(Object* object, const MemberReference& reference, const void* value, uint32_t location);
    // With debug data: a location entry for the value (its 1-based index),
    // 0 without.
    int32_t valueDebugLocation(const IR::ScriptValue& value);
    // With debug data: the listed binding record of a compiled or stored
    // value of the member (function 0 for a stored one); null without debug
    // data and for members flagged 0x80000000.
    Debug::Binding* recordValueBinding(
        uint64_t target, uint32_t propertyIndex, const IR::ScriptValue& value, uint64_t function);
    // With debug data: the value record of a constant stored for the member;
    // valueReference, when not 0, is where a constant record keeps it;
    // enumeration is the enumeration of an enumeration constant.
    void recordConstantValue(uint64_t target, const MetaObject::PropertyData& member, const IR::ScriptValue& value,
        const LiteralStore& store, int32_t location, uint64_t valueReference, const EnumType* enumeration = nullptr);
    // With debug data: a relative Url the module refers to, listed once.
    void listResource(const KString& text);
    // With debug data: a text record over the value's span holding the Url
    // its literal resolved to, which the code editor shows beside it.
    void recordResolvedUrl(const IR::ScriptValue& value, const KString& url);
    // How many values reached the code generator in this compiler (literal
    // stores do not).
    uint64_t compiledValueCount() const { return m_compiledValueCount; }
    // Under options 0x100 and 0x200 a compile returns its module despite
    // errors and errors() is empty; these are the errors it set aside, in
    // file and line order.
    // Seconds the property assignment took in this compiler's compiles,
    // binding compilation included.
    double assignmentSeconds() const { return m_assignmentSeconds; }

    // Event handlers (compiler_handlers.cpp)
    // Connects one event handler written in an object whose instance is at
    // instance (an offset in the current compound's instance image): walks
    // the handler's dotted name from there to the instance owning the member,
    // compiles the handler and installs its connection record on that
    // member's cell (a handler on a value property also joins the compound's
    // change handlers). Reports go to the handler's unit; under options
    // 0x100 and 0x200 nothing is connected and nothing reported. True when a
    // connection was installed.
    bool connectEventHandler(uint64_t instance, IR::EventHandler* handler);
    // One receiver of a handler: its name (may be empty) and syntax node.
    struct Receiver {
        KStringRef name;
        const Silver::AST::IdentifierList* node = nullptr;
    };
    // Appends the handler's receivers to out in order; false after reporting
    // the first that repeats an earlier name ("Duplicate receiver name") or
    // starts with an uppercase ASCII letter.
    bool checkReceivers(const IR::EventHandler* handler, std::vector<Receiver>& out);
    // With debug data, the declaration record (file, span, type text) of one
    // typed receiver; nothing for the error type.
    void recordReceiverDebugInfo(
        const IR::EventHandler* handler, const Receiver& receiver, const Ruda::IR::Typed& type);
    // Checks the handler against target, the member it names on the
    // instance at targetObject, types its receivers from the event's
    // parameters and compiles its body to run as the handler's owner (the
    // instance at ownerObject). Both offsets are in the current compound's
    // instance image. The code cell, or 0 after an error or without a body.
    uint64_t compileEventHandler(
        uint64_t targetObject, uint64_t ownerObject, const MetaObject::PropertyData& target, IR::EventHandler* handler);
    // Walks every part of the handler's name but the last from the instance
    // at target (in and out): a run of type names moves to the attached
    // object of that type (made when missing), a property holding an object
    // to that object. False after reporting why the walk stopped ("Unknown
    // property", "Alias property is not active in this context",
    // "Internal error: aliased object is not available"); false without a
    // report for a member missing on a natively created object.
    bool resolveHandlerTarget(uint64_t& target, const IR::EventHandler& handler);
    // The attached object of the type on the instance at owner (offsets in
    // the current compound's instance image), made and linked into the
    // owner's extension chain when missing; below 2 when the type has none.
    uint64_t attachedObject(uint64_t owner, const TypeReference* reference);
    // 32-byte connection records in the module image, {next, kind << 16,
    // this offset, code cell}: kind 0 runs within an event's notification,
    // kind 1 at the next polish flush after a property change. Their offset.
    uint64_t allocateEventConnection();
    uint64_t allocatePropertyChangeConnection();

    // What a state machine or a unit-level handler watches: one property of
    // an object of the current compound named by a plain path (no code), or
    // an expression compiled to yield a property reference.
    class StateExpression {
    public:
        // A property or a function is present and nothing was reported.
        bool isValid() const { return (m_index != -1 || m_function >= 4) && m_errors.empty(); }
        bool isPropertyReference() const { return m_index != -1; }
        // The reference's target is an event, a value or a list property.
        bool isEventReference() const { return referenceFlags() & MetaObject::PropertyData::Event; }
        bool isValueReference() const { return referenceFlags() & MetaObject::PropertyData::ValueProperty; }
        bool isListReference() const { return referenceFlags() & 0x2; }
        // The instance owning the property (an offset in the current
        // compound's instance image), or the compound's root for a compiled
        // expression.
        uint64_t objectOf() const { return m_object; }
        int32_t propertyIndex() const { return m_index; }
        const MetaObject::PropertyData* property() const { return m_property; }
        // The compiled expression's code cell, 0 for a property reference.
        uint64_t function() const { return m_function; }
        const Ruda::IR::Typed& type() const { return m_type; }
        const ErrorList& errors() const { return m_errors; }
        // Links listener (a connection record's offset in the module image)
        // into the referenced property's cell. A compiled expression is
        // watched: a holder in the compound's image, run as a binding when
        // the context is made, moves the listener to each member the
        // expression names; the listener is then notified with the root as
        // the notified object. A member whose dispatcher implements nothing
        // takes no listener: reported, false.
        bool connect(uint64_t listener);
        // The holder of a watched expression (an offset in the compound's
        // instance image), 0 until connect made one.
        uint64_t holder() const { return m_holder; }

    private:
        friend class Compiler;
        uint32_t referenceFlags() const { return m_type.kind == Ruda::IR::TypeKind::PropRef ? uint32_t(m_type.b) : 0; }

        Compiler* m_compiler = nullptr;
        uint64_t m_object = 0;
        int32_t m_index = -1;
        // The member by value: compiled records live in the module image,
        // which moves as it grows.
        MetaObject::PropertyData m_member;
        const MetaObject::PropertyData* m_property = nullptr;
        uint64_t m_function = 0;
        Ruda::IR::Typed m_type;
        ErrorList m_errors;
        const SourceUnit* m_source = nullptr;
        const Silver::AST::Node* m_node = nullptr;
        CompoundUnit* m_compound = nullptr;
        uint64_t m_holder = 0;
    };
    // The handle of expression (a program of the current compound's file):
    // a direct reference when it is a plain path to a property of the root
    // or of an object of the compound, else the expression compiled (entry
    // kind 2) with the root as scope.
    std::unique_ptr<StateExpression> makeStateExpression(Silver::AST::Node* expression);
    // Links a connection record into the cell of member of the instance at
    // object (an offset in the current compound's instance image): a
    // delegate holds one handler, events and cells list theirs. False when
    // the member's dispatcher implements nothing (nothing linked).
    bool installConnection(uint64_t object, const MetaObject::PropertyData& member, uint64_t connection);
    // The scope code written at the compound's own level resolves names
    // from: a definition's, else the file's.
    static const IR::NameScope* scopeOfCompound(const CompoundUnit* compound);

    // Unit-level handlers (global_event_handler_pass.cpp)
    // Compiles one handler written at a unit's own level (a file's program
    // handlers, a definition's own handlers) of the current compound: the
    // program start, broadcast messages, unhandled keys, entering or leaving
    // a state of the unit's machine, or a member of an object reached by the
    // handler's name. Checks are reported and the body still compiled for
    // its own errors; only a handler that passed them is placed. True when a
    // function was compiled; true without doing anything under options
    // 0x100 and 0x200.
    bool compileGlobalHandler(IR::EventHandler* handler);

    // Group properties (compiler_groups.cpp)
    // Fills one group property of owner, whose instance is at ownerSlot in
    // the current compound's instance image: resolves the group's name to
    // the object (or list property) it addresses, attaches the extension
    // objects written inside it and hands its children to that object's
    // default property, or to the list as elements.
    void fillGroupProperty(IR::Object* owner, uint64_t ownerSlot, IR::GroupProperty* group);
    // What a group's name addresses: the object (a slot of the current
    // compound's instance image) and, for a list of the extended dialect,
    // the list property of that object.
    struct GroupTarget {
        uint64_t object = 0;
        const MetaObject::PropertyData* list = nullptr;
    };
    // Walks the group's name from the instance at ownerSlot, through
    // sub-objects and attached objects; false with the failure reported at
    // the part that failed.
    bool resolveGroupTarget(uint64_t ownerSlot, const IR::GroupProperty* group, GroupTarget& target);
    // Attaches the laid-out extension object to the instance at ownerSlot;
    // false, with "Not an extension object" or the owner's refusal
    // reported, when it is not attached. Placeholders on either side are
    // left alone.
    bool attachExtension(const IR::Object* extension, uint64_t ownerSlot);

    // Model children (compiler_children.cpp)
    // The parent of compiled datum records ("Model.Datum" unless set).
    void setDatumBase(const MetaObject* meta) { m_datumBase = meta; }
    const MetaObject* datumBase() const;

    // Child objects (compiler_children.cpp)
    // Places children (objects written inside an object without a property
    // name, in source order) into member propertyIndex of the object whose
    // instance is at target in the current compound's instance image: its
    // type's default property for an object's own children (-1 when the type
    // has none), or the named list or object property a group writes to.
    // The property's type decides: its single object, elements of its list,
    // element declarations, or the sources of a model. Errors go to the
    // children's units; the result is always true.
    bool assignChildren(uint64_t target, const std::vector<IR::Object*>& children, int32_t propertyIndex);
    // The children of a model property (its type System.Model(...)): runs of
    // plain objects become static models, for-each children sources of their
    // own; one source is stored directly, several through a model that
    // concatenates them. Always true.
    bool assignModelChildren(uint64_t target, int32_t propertyIndex, const std::vector<IR::Object*>& children);
    // The index of the default property of the instance's type (a compiled
    // type has its native base's), -1 when it has none: what an object's own
    // children are assigned to.
    int32_t defaultPropertyOf(uint64_t instance);
    // The meta-object of an element declaration's root object (of the object
    // itself when it is no declaration), following component and element
    // types to the first one that is laid out or native; Object's when none.
    const MetaObject* elementMetaObject(const IR::Object* declaration);
    // A zeroed object list of count elements in the module image ({count,
    // count}, then count 64-bit slots): its offset.
    uint64_t allocateObjectList(uint32_t count);
    // Slot index of the list: the element's offset from the list's owner
    // (both instances of the current compound's image).
    void storeListElement(uint64_t list, uint32_t index, uint64_t element, uint64_t owner);
    // Hands child to member propertyIndex of owner: the member's handle
    // operation 27 on the child with {owner, value}; nothing for a native
    // owner.
    void parentToProperty(uint64_t owner, uint32_t propertyIndex, uint64_t child, uint64_t value);

    // State-dependent values (compiler_state_values.cpp)
    // One state-dependent value of a property: its compiled entry word (a
    // code position; below 4 nothing compiled), its condition (null:
    // unconditional) and whether it is the property's own ordinary value.
    struct StateValue {
        uint64_t binding = 0;
        const IR::StateCondition* condition = nullptr;
        uint8_t flag = 0;
        // The devices the value applies on; -1: the effective device mask
        // of its condition.
        int64_t deviceMask = -1;
    };
    // Groups declarations of object by the states their conditions name:
    // each declaration's states are resolved once (the current compound's
    // machine first, then outwards through owning units), reported as
    // "Duplicate state" or "Unknown state" in the object's source unit, and
    // the declarations are sorted by state set and cut into runs of equal
    // sets. Answers the runs as indexes into declarations; declarations
    // whose states failed are left out.
    std::vector<std::vector<size_t>> groupByStates(
        const IR::Object* object, const std::vector<const IR::StateCondition*>& declarations);
    // Stores the values of property propertyIndex of the instance at
    // instance (an offset in the current compound's instance image) whose
    // object is owner: a single-value binding record, or a table with one
    // entry per value; nothing for an empty list or a placeholder instance.
    void storeStateValues(
        uint64_t instance, uint32_t propertyIndex, const IR::Object* owner, std::vector<StateValue> values);

    // State names and for-each variables in script code (compiler_state_names.cpp)
    // The loop variable types of translated for-each object expressions,
    // for the repeated bodies that read the variable.
    std::unordered_map<const void*, Ruda::IR::Typed> forEachVariableTypes;
    // A state named in a state test, found in the machines of the current
    // compound and the compounds around it (the walk ends after an isolated
    // compound): its packed state reference, and in machineOffset the machine's reference
    // relative to base as environmentSlotForCompoundId gives it. False when
    // no machine knows the name.
    bool resolveStateName(KStringRef name, uint64_t base, int32_t& stateId, uint64_t& machineOffset);

private:
    void makeDebugRecord(CompoundUnit* unit, CompoundUnit* outer);
    void reportUnreadableMainFile(const FS::Path& path);

    MemoryPool m_pool;
    FrozenImageWriter m_image;
    SourceUnit* m_mainUnit = nullptr;
    std::vector<const SourceUnit*> m_extraUnits;
    KString m_projectDirectory;
    ProjectStyle m_projectStyle;
    KString m_namePrefix;
    CompilerCache* m_internalCache = nullptr;
    Debug::Data* m_debugData = nullptr;
    const MetaObject* m_modelBase = nullptr;
    uint32_t m_listings = Ruda::CodegenHost::listingsOfEnvironment();
    int32_t m_unitCounter = 0;
    std::vector<CompoundUnit*> m_unitsMade; // every compound unit, in creation order
    bool m_unitsInCompileOrder = false;
    bool m_unitRecordsWait = false; // component units' module records wait for the compile order
    bool m_outsideRecordNamed = false;
    bool m_machineTablesWait = false;
    std::unordered_map<const SourceUnit*, ElementCompoundUnit*> m_elementUnits;
    std::unordered_map<const void*, ComponentCompoundUnit*> m_componentUnits;
    std::unordered_map<const SourceUnit*, std::vector<CompoundUnit*>> m_componentsOfSource;
    CompoundUnit* m_current = nullptr;
    const Ruda::AheadMethods* m_aheadMethods = nullptr;
    std::vector<CompoundUnit*> m_pending;
    // Every binding record of the image: its offset and its alternatives (0:
    // the single form).
    std::vector<std::pair<uint64_t, uint32_t>> m_bindingRecords;
    // Every handler connection of the image, by offset.
    std::vector<uint64_t> m_connections;
    struct CellMembers {
        uint64_t record;
        uint32_t statics;
        uint32_t count;
    };
    std::vector<CellMembers> m_cellMembers;
    std::vector<uint64_t> m_staticWords;
    std::unordered_map<const CompoundUnit*, std::pair<uint32_t, uint32_t>> m_staticStretches;
    std::vector<CompoundUnit*> m_finished;
    MemoLookup<const void*, UnitRecord> m_unitRecords;
    MemoLookup<const TypeReference*, TypeRecord> m_typeRecords;
    std::vector<NestedDatumType> m_nestedDatumTypes;
    std::unordered_map<const IR::Behavior*, std::vector<uint32_t>> m_behaviorTransitions;
    bool m_compilingEditedStates = false;
    uint16_t m_sourceFileCounter = 0;
    std::unordered_map<const IR::DynamicEnum*, EnumRecord> m_enumRecords;

    // Pipeline and compound order (compiler_pipeline.cpp)
    // Runs the pipeline with loader: the module image, or nothing when it
    // stopped (types only, cancelled, or a step that is not built).
    std::optional<KString> runPasses(UnitLoader& loader, const FS::Path& path);
    // compile()'s settings before its first step.
    void prepareCompile(Debug::Data* debugData);
    // What loadForCompile ran: its loader, path and the pipeline's state,
    // taken by the next compile() of that path.
    struct LoadedRun;
    // (Shared: its deleter is made where the type is complete.)
    std::shared_ptr<LoadedRun> m_loadedRun;
    std::optional<KString> runPassesFrom(PipelineRun& run, size_t first);
    // Runs one step of the pipeline; false when the pipeline stops there.
    bool runStep(const PipelineStep& step, PipelineRun& run);
    // The worker that selects the compounds' methods ahead of their layout
    // (Ruda::AheadMethodWindow); null when this compile does not.
    std::unique_ptr<Ruda::AheadMethodWindow> aheadMethodWindow();
    // The driver's own steps (see pipeline()).
    bool writeHeaderStart(PipelineRun& run);
    bool noteEarlierUnits(PipelineRun& run);
    bool loadProject(PipelineRun& run);
    bool createScriptTypes(PipelineRun& run);
    bool linkMachines(PipelineRun& run);
    bool checkImports(PipelineRun& run);
    bool linkAttachments(PipelineRun& run);
    bool markItemRoots(PipelineRun& run);
    bool propagateSymbols(PipelineRun& run);
    void dropRecordedScans(PipelineRun& run);
    bool correctMemberOffsets(PipelineRun& run);
    bool writeModule(PipelineRun& run);
    // The written module (image()) split into segments and linked again:
    // the linked module, or a copy of the written one when the split or the
    // link refuses.
    KString linkThroughSegments();
    // What setReleasesUnitsBeforeLink lets go, when it is set and the compile
    // has no error so far: right after the layout, before the module data.
    void releaseUnitsBeforeLink();
    // What the module data and the split read of the units, taken before
    // they go: each compound's segment name, file and text digest (compile
    // order), the main file's path and unit, and the member each change
    // handler's property names (their meta-objects are found from the IR).
    struct UnitsRead {
        struct File {
            KString segmentName;
            KString path;
            std::array<uint8_t, 16> textDigest{};
        };
        struct ChangeHandler {
            uint64_t instance = 0;
            uint64_t offset = 0;
            uint32_t dispatcher = 0;
        };
        std::vector<File> files;
        std::unordered_map<const CompoundUnit*, size_t> places;
        KString mainPath;
        const CompoundUnit* mainFileUnit = nullptr;
        std::unordered_map<const CompoundUnit*, std::vector<ChangeHandler>> changeHandlers;
    };
    std::optional<UnitsRead> m_unitsRead;
    bool m_unitsReleased = false;
    void readUnitsBeforeRelease();
    std::vector<UnitsRead::ChangeHandler> changeHandlerMembers(const CompoundUnit* unit);
    // The compound's source path, from what was read when the units went.
    KString sourcePathOf(const CompoundUnit* unit) const;
    // Whether releaseUnitsBeforeLink lets the units go: set, no debug data,
    // the compiler's own units, and no error so far.
    bool releasesUnitsNow() const;
    // On the same path, the syntax trees of the files other than the main one
    // go in the object layout, after each file's last compound, in batches
    // while the compile has no error.
    struct TreeRelease;
    std::shared_ptr<TreeRelease> m_treeRelease;
    std::shared_ptr<MainImageEncoding> m_mainEncoding;
    void releaseTreeAfterLayout(CompoundUnit* compound);
    // On the same path, before the passes: the trees of the states
    // companions whose machines and values hold no code. Their compile at
    // the load read all the tree says; nothing later reads it.
    void releaseCodeFreeCompanionTrees(PipelineRun& run);
    // Piece steps: pipeline step i writes pieces of step (i + 1) times this,
    // the module step's sub-steps follow it (step 0 is the header).
    static constexpr uint32_t PieceStepsPerStep = 8;
    uint32_t m_pieceStep = 0;
    bool m_linkedThroughSegments = false;
    bool m_keepsSegments = false;
    bool m_keepsWrittenImage = false;
    bool m_releasesUnitsBeforeLink = false;
    std::function<void()> m_beforeUnitsRelease;
    StoredSegmentSink m_storedSegmentSink;
    bool m_segmentsMadeInPlace = false;
    std::function<void(const std::vector<SourceUnit*>&)> m_beforeTextsDropped;
    // The texts the load let go (dropSourceTexts), by unit: the digest of
    // each, which the split reads in place of the text.
    std::unordered_map<const SourceUnit*, std::array<uint8_t, 16>> m_droppedTextDigests;
    size_t m_textsDropped = 0;
    void dropSourceTexts(const std::vector<SourceUnit*>& units);
    std::vector<KString> m_compiledFiles;
    bool m_loadsCompiledFilesOnly = false;
    const std::unordered_map<std::string_view, size_t>* m_recordedPlaces = nullptr;
    size_t m_recordedOrderSize = 0;
    size_t m_filesLoaded = 0;
    // Keeps, of the compound order, the compounds of m_compiledFiles and of
    // the files they name.
    void keepCompiledFilesOnly();
    std::shared_ptr<const std::vector<Segment>> m_segments;
    std::string m_linkLayout;
    std::vector<std::vector<uint64_t>> m_piecePositions;
    std::vector<uint32_t> m_unitBases;
    void writeInstanceHeader(CompoundUnit* compound);
    void assignProperties(CompoundUnit* compound);
    void bindEnvironment(CompoundUnit* compound);
    // Resolves the annotations of a definition's parameters into its table.
    void resolveParameterTypes(ComponentCompoundUnit* unit);
    std::vector<CompoundUnit*> m_compoundOrder;
    std::vector<CompoundUnit*> m_wholeCompoundOrder;

    // Property values
    uint64_t m_compiledValueCount = 0;
    // The names the current object's bindings read, for the direct path.
    Ruda::DirectBindingNames m_directBindingNames;
    // instanceMember's last answer and what it was read from.
    struct InstanceMember {
        const CompoundUnit* compound = nullptr;
        const char* instances = nullptr;
        const char* module = nullptr;
        uint64_t instance = 0;
        uint32_t index = 0;
        const MetaObject::PropertyData* member = nullptr;
    };
    InstanceMember m_instanceMember;
    // The list each property value's compile context emits its function
    // into, lent to each in turn so that its room is made once.
    std::vector<uint64_t> m_valueFunctions;
    double m_assignmentSeconds = 0;

    // Child objects
    // The instance of an IR object in the current compound's image (0: none).
    uint64_t childSlot(const IR::Object* child) const;
    // A member's type as the type words give it (Error when they do not),
    // and a type's text as messages show it.
    Ruda::IR::Typed childPropertyType(const MetaObject::PropertyData& property);
    KString childTypeText(const Ruda::IR::Typed& type) const;
    // A native record of the type registered for meta in the current
    // compound's image: its offset, 0 when none can be made (reported at at,
    // naming typeName).
    uint64_t createModelRecord(const MetaObject* meta, const char* typeName, const IR::Object* at);
    // The records of a static model, of a model concatenating others, and of
    // the extension that ties an item to the object owning its model.
    uint64_t createSystemModelObjects(const IR::Object* at);
    uint64_t createSystemModelModels(const IR::Object* at);
    uint64_t createItemFixedOwner(const IR::Object* at);
    // The repeater of a for-each among an owner's declared children: it
    // shows the for-each's rows in the owner's group.
    void createRepeater(const IR::Object* at, uint64_t forEach, uint64_t owner, int32_t group);
    const MetaObject* m_datumBase = nullptr;
    // The item count and the list of items (offsets from record) of a model
    // record.
    void writeModelList(uint64_t record, const std::vector<uint64_t>& items);
    // Closes the run of plain objects collected for a model into one static
    // model record, appended to sources; nothing for an empty run.
    void flushStaticModel(uint64_t owner, const MetaObject* ownerMeta, std::vector<uint64_t>& run,
        std::vector<uint64_t>& sources, const IR::Object* at);
    // Element declarations and for-each children registered with a list:
    // the owner's instance and the element's index there, once each.
    std::unordered_map<const IR::Object*, std::pair<uint64_t, uint32_t>> m_elementRegistrations;

    // Module finalisation
    // A binding of the static object's member to function (a code position),
    // evaluated when the static context is created.
    void installStaticBinding(
        ContextImageWriter& image, size_t objectOffset, const MetaObject::PropertyData& member, uint64_t function);

    // Meta-object data
    std::unordered_map<const IR::Object*, MetaObjectData*> m_metaObjectData;
    std::unordered_map<const IR::Object*, MetaObjectData*> m_laidOutMetaObjectData;
    MemoLookup<const void*, MetaObject::PropertyData> m_memberRecords;
    std::unordered_map<const MetaObject*, std::shared_ptr<NativeMemberNames>> m_nativeNames;
    MemoLookup<const IR::StateCondition*, ConditionSetRecord> m_conditionSetRecords;
    uint32_t m_globalRecordSize = 32;

    // Environments
    bool m_propagating = false;
    int m_propagationSweeps = 0;

    // Completion target
    std::unique_ptr<ResolveCompilerTypeNames> m_typeNameResolver;

    // Per-object compile data
    std::unordered_map<const IR::Object*, std::vector<std::pair<const std::type_info*, void*>>> m_objectData;

    // Meta-object types and aliases

    // State-machine binding (compiler_machines.cpp)
public:
    // Set while a compound's machine is bound to it (its conditions compile).
    bool compilingMachine() const { return m_compilingMachine; }

private:
    // Links the machines of each unit's states companion to the compounds
    // made from the unit and from the companion; errors go to the unit.
    void linkStateMachines();
    // After the compound's layout: its machine instance record (and the
    // debug machine record).
    void allocateMachineInstance(CompoundUnit* compound);
    // After the compound's freeze: triggers, conditions, connections and
    // the machine member.
    void bindStateMachine(CompoundUnit* compound);
    bool m_compilingMachine = false;

    // Behaviours held by states (binding_records.cpp)
    // The condition of a behaviour trigger written inside a state of the
    // current compound's machine: that state (its id, depth 0, as the state
    // names of other conditions resolve) with the trigger's own device
    // conditions; made once per trigger.
    const IR::StateCondition* heldStateCondition(const IR::BehaviorTrigger* trigger, uint32_t stateId);
    // 8 + 32 x count bytes: the count, then one entry per trigger under the
    // condition set paired with it.
    uint64_t writeBehaviourEntries(uint64_t boundObject,
        const std::vector<std::pair<const IR::BehaviorTrigger*, const IR::StateCondition*>>& entries);
    struct HeldStateCondition;
    std::unordered_map<const IR::BehaviorTrigger*, std::shared_ptr<HeldStateCondition>> m_heldStateConditions;
    // Behaviours already told "Multi states not supported".
    std::unordered_map<const IR::Behavior*, bool> m_multiStateReported;

public:
    // Element construction (compiler_construction.cpp)
    // A definition's parameters are members of its compound: the body reads
    // them through their cells, which the constructor code fills.
    void declareParameterMembers(ComponentCompoundUnit* unit);
    // The loop variable of a for-each as the one parameter (and member) of
    // its repeated body, once the source expression has typed it.
    void declareForEachVariable(ComponentCompoundUnit* unit);
    // A compound member's type as it stands now (one naming a frozen
    // meta-object of the image is made again from its offset).
    Ruda::IR::Typed memberType(const ComponentCompoundUnit::Member& member);
    // Compiles the constructor code of a definition with parameters: each
    // positional argument stored into its parameter's cell of the new
    // instance's root. unit->constructorCode receives the code position (0
    // when no parameter has a cell); errors go to the unit's source.
    void compileConstructorCode(ComponentCompoundUnit* unit);
    // What `new` constructs, for the script services.
    struct ConstructedElement {
        enum Kind : int32_t {
            None = 0,
            Isolated = 1, // record: the definition's module record
            Enclosed = 2, // object: its component record's reference from base
        };
        int32_t kind = None;
        ComponentCompoundUnit* unit = nullptr;
        // The meta-object of the definition's root object.
        const MetaObject* metaObject = nullptr;
        uint64_t record = 0;
        uint64_t object = 0;
    };
    // The element definition named by name, written in scope, as code of the
    // current compound running at base reaches it: Isolated when the
    // definition is a unit of its own, Enclosed when its component record lies
    // in the current compound or one around it (never past an isolated one).
    ConstructedElement constructedElement(const IR::NameScope* scope, const KString& name, uint64_t base);
    ConstructedElement constructedElement(IR::Object* definition, uint64_t base);
    // The attached-object definition of the component file a type reference
    // names: its frozen context record and its root's frozen meta-object
    // (record 0 when the file has none, or its class is not frozen yet).
    struct AttachedComponent {
        uint64_t record = 0;
        const MetaObject* metaObject = nullptr;
    };
    AttachedComponent attachedComponent(const TypeReference* reference);
};

} // namespace Helium
