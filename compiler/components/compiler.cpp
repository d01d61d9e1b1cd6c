/*
 * Makes the units of a compile, one for a source file and one for a component defined inside it,
 * then names and numbers them and writes their records into the module image. elementUnitFor and
 * componentUnitFor make a unit on first request and index it. compileUnit runs a caller's body
 * over a unit, then over the units that useUnit queued meanwhile, with m_current naming the one in
 * work. Records are kept as offsets from m_image.dataPointer(), since an allocation may move the
 * image. Serials are provisional until numberUnitsInCompileOrder replaces them. The remaining code
 * covers error lists, name rules, type words, environment entries, nested datum types and
 * enumerations.
 */
#include "compiler/components/compiler.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/script_globals.h"
#include "compiler/codegen/type_words.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/resolve_type_names.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/components/unit_loader.h"
#include "compiler/parser/lexer.h"
#include "core/fs/path.h"
#include "core/log/kdebug.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>

namespace Helium {

namespace {

// Names in frozen records are 8-bit: units above 254 are stored as 255.
std::string frozenName(const KString& name)
{
    // One byte is kept for each code unit, so the size of the result can be stored as the name's
    // length and used to step to the next name.
    std::string bytes(size_t(name.length()), '\0');
    for (int i = 0; i < name.length(); ++i) {
        const uint16_t unit = name.at(i).unicode();
        bytes[size_t(i)] = char(unit > 254 ? 255 : unit);
    }
    return bytes;
}

// Accepts an ASCII capital followed by ASCII letters, digits or underscores: "Row_2" passes, while
// "row", "2Row" and the empty string fail. Both the file name rule and the component name check
// build on this test.
bool isComponentNamePart(const KString& part)
{
    if (part.isEmpty())
        return false;
    const uint16_t first = part.at(0).unicode();
    if (first < 'A' || first > 'Z')
        return false;
    for (int i = 1; i < part.length(); ++i) {
        const uint16_t unit = part.at(i).unicode();
        const bool ok =
            (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9') || unit == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// Destroying m_typeNameResolver needs the complete ResolveCompilerTypeNames type, whose header is
// included above.
Compiler::~Compiler() = default;

void CompileSession::setOption(uint32_t bits, bool on)
{
    // bits may hold several options at once; options outside the mask keep their value either way.
    m_options = on ? (m_options | bits) : (m_options & ~bits);
}

void CompileErrors::printErrors() const
{
    if (m_errors.empty())
        return;
    // The heading goes out before severities are looked at, so a list holding nothing but severity
    // 3 prints the heading alone.
    KDebug() << "Errors:\n";
    for (const Error& error : m_errors) {
        if (error.severity() == 3)
            continue;
        KDebug() << "    " << error.toString() << "\n";
    }
}

void CompileErrors::sortErrors(ErrorList& errors)
{
    // Columns are not compared. Two errors on the same line of one file keep the order they were
    // added in, which is why the sort has to be stable.
    std::stable_sort(errors.begin(), errors.end(), [](const Error& a, const Error& b) {
        if (a.file() != b.file())
            return KString::compare(a.file(), b.file()) < 0;
        return a.line() < b.line();
    });
}

void Compiler::finishErrors()
{
    sortErrors(m_errors);
    // A body the parser recovered from fails with a stand-in message so that
    // its caller has one; where the parser's own report stands at the same
    // place, the stand-in only repeats it.
    static const KString standIn = KString::fromLiteral("The script could not be compiled");
    std::set<std::tuple<std::string, int, int>> reported;
    for (const Error& error : m_errors) {
        if (error.message() != standIn)
            reported.emplace(error.file().toStdString(), error.line(), error.column());
    }
    std::erase_if(m_errors, [&](const Error& error) {
        return error.message() == standIn &&
            reported.count({error.file().toStdString(), error.line(), error.column()}) != 0;
    });
    // The designer's modes take the module with placeholders for what
    // failed; the errors stay readable for it to show.
    m_discardedErrors.clear();
    // The discarded list was just cleared, so the swap leaves m_errors empty: hasErrors() then
    // answers false and the errors are read through discardedErrors().
    if (m_options & (NoBehaviours | RootMode))
        m_discardedErrors.swap(m_errors);
}

Error CompileErrors::errorAtSpan(const KString& file, uint64_t lineColumn, uint64_t offset, const KString& message)
{
    return Error(file, uint32_t(offset), 0, int(int32_t(lineColumn >> 32)), int(int32_t(lineColumn)), message);
}

Error CompileErrors::errorAtNode(const KString& file, const Silver::AST::Node* node, const KString& message)
{
    return Error::atNode(file, node, message);
}

const KString& Compiler::targetPropertyName()
{
    static const KString name = KString::fromLiteral("target");
    return name;
}

const KString& Compiler::projectFileName()
{
    static const KString name = KString::fromLiteral("project.kivometa");
    return name;
}

const KString& Compiler::projectStyleFileName()
{
    static const KString name = KString::fromLiteral("project.style.kivo");
    return name;
}

// Fixed colors are searched before dynamic ones, so a name in both lists gives the fixed entry.
// The second member of the result tells which list answered: false for fixed, true for dynamic.
std::optional<Compiler::StyleColor> Compiler::styleColor(const KString& name) const
{
    for (const ProjectStyle::Color& entry : m_projectStyle.colors) {
        if (entry.name == name)
            return StyleColor{entry.color, false};
    }
    for (const ProjectStyle::Color& entry : m_projectStyle.dynamicColors) {
        if (entry.name == name)
            return StyleColor{entry.color, true};
    }
    return std::nullopt;
}

// Keeps the search order of styleColor, fixed names before dynamic ones. A name standing in both
// lists is returned twice.
std::vector<KString> Compiler::styleColorNames() const
{
    std::vector<KString> names;
    names.reserve(m_projectStyle.colors.size() + m_projectStyle.dynamicColors.size());
    for (const ProjectStyle::Color& entry : m_projectStyle.colors)
        names.push_back(entry.name);
    for (const ProjectStyle::Color& entry : m_projectStyle.dynamicColors)
        names.push_back(entry.name);
    return names;
}

const KString& Compiler::projectName()
{
    static const KString name = KString::fromLiteral("Project");
    return name;
}

// The key has to be the one componentUnitFor stored: the syntax node of the definition, or the
// definition object itself when it has no node. Asking with the object of a definition that does
// have a node finds nothing.
ComponentCompoundUnit* Compiler::compoundOfNode(const void* node) const
{
    auto at = m_componentUnits.find(node);
    return at == m_componentUnits.end() ? nullptr : at->second;
}

// Finds the file unit whose source has this path, tries that unit's own name, then the other
// compounds of the same source. The first source with a matching path decides: if the name is not
// among its compounds the answer is null and no further source is tried.
CompoundUnit* Compiler::compoundOfUnitByName(const KString& path, const KString& name) const
{
    for (const auto& [source, unit] : m_elementUnits) {
        if (!source || source->path != path)
            continue;
        if (unit->name == name)
            return unit;
        auto components = m_componentsOfSource.find(source);
        if (components == m_componentsOfSource.end())
            return nullptr;
        for (CompoundUnit* component : components->second) {
            // elementUnitFor also enters the file unit in this list; its name was already compared
            // above.
            if (component != unit && component->name == name)
                return component;
        }
        return nullptr;
    }
    return nullptr;
}

Error CompileErrors::errorAtRecord(const KString& file, const IR::Object* record, const KString& message)
{
    // Without a record the error names just the file; -1 stands for the missing line and column.
    if (!record)
        return Error(file, 0, 0, -1, -1, message);
    return Error(file, 0, 0, record->line, record->column, message);
}

// Returns the one file unit of a source and makes it on the first call. fileUnitOf is the lookup
// that never makes one.
ElementCompoundUnit* Compiler::elementUnitFor(SourceUnit* source)
{
    // This is a reference into the map, so assigning the new unit below also registers it; a null
    // entry means the unit was not made yet.
    ElementCompoundUnit*& unit = m_elementUnits[source];
    if (unit)
        return unit;
    unit = m_pool.make<ElementCompoundUnit>(this);
    // The serial has to be set before makeDebugRecord, which copies it as the debug id. It follows
    // the order of creation until numberUnitsInCompileOrder gives the final number.
    unit->serial = ++m_unitCounter;
    m_unitsMade.push_back(unit);
    unit->source = source;
    unit->name = unitName(source);
    unit->namePrefix = unit->name;
    // A source that has no parsed program still gets a unit, with an empty list of roots.
    if (source && source->program)
        unit->roots = source->program->roots;
    m_componentsOfSource[source].push_back(unit);
    makeDebugRecord(unit, nullptr);
    return unit;
}

// Gives the image offset of a component's module record, where 0 means that it has none. Having
// none is expected while the records wait for the compile order, or when m_compiledFiles is empty.
// In other cases the zero is reported as an internal error and remembered in m_outsideRecordNamed.
uint64_t Compiler::moduleRecordOf(const ComponentCompoundUnit* unit)
{
    if (unit->mainSlot != 0 || m_compiledFiles.empty() || m_unitRecordsWait)
        return unit->mainSlot;
    SourceUnit* source = m_current ? m_current->source : nullptr;
    if (source) {
        // The error goes to the file now being compiled, the one that names the component, and not
        // to the file that defines it. With no current unit the flag below is the sole trace.
        unitRecord(source).errors.push_back(Error(source->path, IR::SourceRange(),
            KString("Internal error: a component outside the compiled files is named: ") + unit->name));
    }
    m_outsideRecordNamed = true;
    return 0;
}

ElementCompoundUnit* Compiler::fileUnitOf(const SourceUnit* source) const
{
    auto found = m_elementUnits.find(source);
    return found == m_elementUnits.end() ? nullptr : found->second;
}

const std::vector<CompoundUnit*>& Compiler::compoundsOfSource(const SourceUnit* source) const
{
    // An unknown source gets this shared empty list, so that callers can loop over the result
    // without a null check and no map entry is made by asking.
    static const std::vector<CompoundUnit*> none;
    auto found = m_componentsOfSource.find(source);
    return found == m_componentsOfSource.end() ? none : found->second;
}

ComponentCompoundUnit* Compiler::componentUnitFor(IR::Object* definition)
{
    // A declaration is attached to the unit being compiled; any other definition gets no outer
    // unit.
    return componentUnitFor(definition, definition->isDeclaration() ? m_current : nullptr);
}

// Makes or finds the component unit of a definition. The owner matters on the first call alone: a
// unit that already exists is returned as it is, without being attached again.
ComponentCompoundUnit* Compiler::componentUnitFor(IR::Object* definition, CompoundUnit* owner)
{
    // Definitions that share a syntax node share one unit. The object's own address is the key
    // just for definitions without a node.
    ComponentCompoundUnit*& unit = m_componentUnits[definition->node ? static_cast<const void*>(definition->node)
                                                                     : static_cast<const void*>(definition)];
    if (unit)
        return unit;
    unit = m_pool.make<ComponentCompoundUnit>(this);
    unit->serial = ++m_unitCounter;
    m_unitsMade.push_back(unit);
    // The unit's 32-byte module record; its first word is the unit id. While
    // the script types step orders the units, the records wait for the
    // order, so that each lies in its own compound's data.
    if (!m_unitRecordsWait) {
        unit->mainSlot = uint64_t(m_image.allocate(32) - m_image.dataPointer());
        m_image.writeWord(size_t(unit->mainSlot), uint64_t(uint32_t(unit->serial)));
    }
    unit->definition = definition;
    if (owner) {
        unit->outer = owner;
        // Attaching puts the unit in the owner's child list, which is what collectNestedCompounds
        // walks.
        owner->attachChild(unit);
    }
    unit->source = definition->source;
    // The roots are the objects written inside the definition, in child order; the definition
    // itself is not one of them.
    for (IR::Object* child = definition->firstChild; child; child = child->nextSibling)
        unit->roots.push_back(child);
    if (definition->node) {
        const Silver::SourceLocation first = definition->node->firstLocation();
        unit->location = {
            int32_t(first.offset), int32_t(first.length), int32_t(first.startLine), int32_t(first.startColumn)};
    }
    // The first attached declaration made while a unit is current becomes that unit's attachment;
    // later ones leave it alone. This goes by m_current and not by owner, which may be a different
    // unit or null.
    if (definition->isAttachedDeclaration && m_current && !m_current->attachment)
        m_current->attachment = unit;

    // Named after the unit being compiled, or the nearest outer one that does
    // not hide itself from the naming.
    const KString n = definition->declarationName.isEmpty() ? definition->objectId : definition->declarationName;
    CompoundUnit* namer = m_current;
    while (
        namer && (namer->flags & CompoundUnit::HiddenFromNaming) && namer->asComponent() && namer->asComponent()->outer)
        namer = namer->asComponent()->outer;
    if (namer) {
        // namePrefix includes the file's name and name does not. In a file Main, a component Row
        // gets the prefix "Main.Row" and the name "Row"; a component Cell made while Row is
        // current gets "Main.Row.Cell" and "Row.Cell".
        unit->namePrefix = namer->namePrefix + KString(".") + n;
        unit->name = namer->asElement() ? n : namer->name + KString(".") + n;
    } else {
        unit->namePrefix = n;
        unit->name = n;
    }
    // The file unit or other compounds of the same source may stand here already;
    // compoundOfUnitByName and compoundsOfSource read this list.
    m_componentsOfSource[unit->source].push_back(unit);
    makeDebugRecord(unit, unit->outer);
    return unit;
}

// Replaces the provisional serials by final ones and allocates the component records that were
// held back. wholeOrder is the number of compounds a whole compile orders; it must not be smaller
// than m_compoundOrder, or numbers would repeat. No unit may stand both in the order and in
// dropped, since it would be listed and numbered twice.
void Compiler::numberUnitsInCompileOrder(size_t wholeOrder, const std::unordered_set<const CompoundUnit*>& dropped)
{
    std::unordered_set<const CompoundUnit*> ordered(m_compoundOrder.begin(), m_compoundOrder.end());
    std::vector<CompoundUnit*> units(m_compoundOrder.begin(), m_compoundOrder.end());
    // The loops run over m_unitsMade and use the sets for membership alone, so the numbering
    // follows creation order and not the unspecified order of a hash set.
    for (CompoundUnit* unit : m_unitsMade) {
        if (!ordered.count(unit) && !dropped.count(unit))
            units.push_back(unit);
    }
    // Units from this index on were dropped: they get a serial but no record.
    const size_t outside = units.size();
    for (CompoundUnit* unit : m_unitsMade) {
        if (dropped.count(unit))
            units.push_back(unit);
    }
    // The units outside the whole compile's order follow its places, as in
    // a whole compile: their records lie in the module's segment. The units
    // a compile of some files dropped come last, with no record.
    int32_t serial = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        // With 3 ordered units, a wholeOrder of 5, 2 units outside the order and 1 dropped, the
        // serials are 1, 2, 3, then 6, 7, then 8. Numbers 4 and 5 stay free for the compounds this
        // compile leaves out.
        serial = int32_t(i < m_compoundOrder.size() ? i + 1 : wholeOrder + (i - m_compoundOrder.size()) + 1);
        units[i]->serial = serial;
        if (units[i]->debug)
            units[i]->debug->id = serial;
    }
    // The records: those of units outside the order in the module's piece,
    // then each ordered unit's in a piece of its own compound.
    auto allocateRecord = [this](CompoundUnit* unit) {
        // File units have no module record and are passed over. The serial is written as the
        // record's first word, so the numbering loop has to be finished before this runs.
        if (ComponentCompoundUnit* component = unit->asComponent()) {
            component->mainSlot = uint64_t(m_image.allocate(32) - m_image.dataPointer());
            m_image.writeWord(size_t(component->mainSlot), uint64_t(uint32_t(component->serial)));
        }
    };
    for (size_t i = m_compoundOrder.size(); i < outside; ++i)
        allocateRecord(units[i]);
    for (size_t i = 0; i < m_compoundOrder.size(); ++i) {
        if (units[i]->asComponent()) {
            // The piece number i + 1 equals the serial of the unit at that place in the order.
            // File units start no piece here, because nothing of theirs would be put in it.
            m_image.beginPiece(m_pieceStep, uint32_t(i + 1));
            allocateRecord(units[i]);
        }
    }
    // From now on componentUnitFor allocates a record at once, and moduleRecordOf treats a missing
    // one as an error when m_compiledFiles is not empty.
    m_unitRecordsWait = false;
    // Units made later must get numbers above those just given. Taking the maximum also keeps the
    // counter from going back when fewer numbers were used than before.
    m_unitCounter = std::max(m_unitCounter, serial);
    // The ids in the debug records were changed above, after the records had been added under
    // their old ids.
    if (m_debugData)
        m_debugData->rekeyCompounds();
}

// Replaces the source file ids written in the image by places in compile order, so that they
// depend on the order of the compounds and not on how ids were handed out at load. It must run
// once: a second run would read the new numbers as old ids and map them again.
void Compiler::numberComponentIdsInCompileOrder()
{
    std::unordered_map<uint16_t, uint16_t> places;
    for (const CompoundUnit* compound : m_compoundOrder) {
        const uint16_t id = unitRecord(compound->source).sourceFileId;
        // Id 0 means no id and is skipped. emplace ignores an id met before, so files take the
        // place of their first compound: ids 7, 4, 7, 9 become 1, 2, 1, 3. The limit makes
        // AnyComponent - 1 the highest number given and keeps AnyComponent itself out of use.
        if (id != 0 && places.size() < MetaObject::AnyComponent - 1)
            places.emplace(id, uint16_t(places.size() + 1));
    }
    for (const uint64_t entry : m_image.numberWords()) {
        // The low bit of an entry marks the ones handled here and the rest is the byte position:
        // 0x41 is marked and points at byte 32. Entries with an even value are left alone.
        if (!(entry & 1))
            continue;
        const size_t at = size_t(entry >> 1);
        uint16_t id = 0;
        // Copied bytewise, because the position need not be aligned for a 16-bit read.
        std::memcpy(&id, m_image.dataPointer() + at, 2);
        const auto found = places.find(id);
        // An id of no compound's file stays, and the split refuses it.
        if (found != places.end())
            std::memcpy(m_image.dataPointer() + at, &found->second, 2);
    }
}

void Compiler::makeDebugRecord(CompoundUnit* unit, CompoundUnit* outer)
{
    // Debug data is optional. Code that reads a unit's debug record, such as the renumbering,
    // therefore tests it for null.
    if (!m_debugData)
        return;
    Debug::Compound* record = m_debugData->newCompound();
    record->id = unit->serial;
    record->flags = unit->asElement() ? Debug::Compound::FileUnit : Debug::Compound::ComponentDefinition;
    // The outer unit must have its own debug record by now, or the parent link stays null for
    // good.
    record->parent = outer ? outer->debug : nullptr;
    m_debugData->addCompound(record);
    unit->debug = record;
}

// Tells a body how far another unit is. Recursive means that its body is running now, so the
// caller stands inside it; Known means that it was started earlier and is not running; Pending
// means that it is queued for compileUnit.
Compiler::UnitUse Compiler::useUnit(CompoundUnit* unit)
{
    if (unit->flags & CompoundUnit::Compiling)
        return UnitUse::Recursive;
    if (unit->flags & CompoundUnit::Started) {
        // The Finished flag is set together with the entry in m_finished, here and in compileUnit,
        // so a unit is entered there once.
        if (!(unit->flags & CompoundUnit::Finished)) {
            unit->flags |= CompoundUnit::Finished;
            m_finished.push_back(unit);
        }
        return UnitUse::Known;
    }
    // Keeps m_pending free of duplicates and in the order of first use, which becomes the order of
    // compilation.
    if (std::find(m_pending.begin(), m_pending.end(), unit) == m_pending.end())
        m_pending.push_back(unit);
    return UnitUse::Pending;
}

// Compiles a unit, then the units its body asked for, after the body has ended and not in the
// middle of it. If A uses B and C, and B uses C, the bodies run in the order A, B, C; when A's
// list reaches C it is already started and is skipped.
void Compiler::compileUnit(CompoundUnit* unit, const std::function<void(CompoundUnit*)>& body)
{
    if (unit->flags & CompoundUnit::Started) {
        useUnit(unit);
        return;
    }
    // Both flags are set before the body runs: a use of the unit from within its own body then
    // gives Recursive instead of queuing it again.
    unit->flags |= CompoundUnit::Compiling | CompoundUnit::Started;
    CompoundUnit* const outer = m_current;
    // The queue of the surrounding compile is set aside so that the body fills one of its own. The
    // clear is needed because a moved-from vector has no guaranteed content.
    std::vector<CompoundUnit*> outerPending = std::move(m_pending);
    m_pending.clear();
    setCurrentCompound(unit);
    body(unit);
    if (!(unit->flags & CompoundUnit::Finished)) {
        unit->flags |= CompoundUnit::Finished;
        m_finished.push_back(unit);
    }
    unit->flags &= uint8_t(~CompoundUnit::Compiling);
    // The queue and the current compound are put back before the used units are compiled. These
    // thus run beside the unit that asked for them, with the surrounding compound as m_current,
    // and not nested in it.
    std::vector<CompoundUnit*> used = std::move(m_pending);
    m_pending = std::move(outerPending);
    setCurrentCompound(outer);
    for (CompoundUnit* next : used) {
        // A unit compiled earlier in this loop may have started this one through its own queue.
        if (!(next->flags & CompoundUnit::Started))
            compileUnit(next, body);
    }
}

// Appends the compounds below the given one, which is not itself included. With children a and b,
// where a holds a1 and a2, the result is a, a1, a2, b.
void Compiler::collectNestedCompounds(const CompoundUnit* compound, std::vector<CompoundUnit*>& out)
{
    // An explicit stack: each unit before the units attached to it, siblings
    // in child-list order.
    std::vector<CompoundUnit*> stack;
    for (CompoundUnit* child = compound->firstChild(); child; child = child->nextSibling)
        stack.push_back(child);
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        CompoundUnit* unit = stack.back();
        stack.pop_back();
        out.push_back(unit);
        const size_t mark = stack.size();
        for (CompoundUnit* child = unit->firstChild(); child; child = child->nextSibling)
            stack.push_back(child);
        // Only the children just pushed, above mark, are reversed, so the first of them is popped
        // next; siblings waiting further down keep their order.
        std::reverse(stack.begin() + std::ptrdiff_t(mark), stack.end());
    }
}

TypeRecord& Compiler::typeRecord(const TypeReference* reference)
{
    TypeRecord& record = m_typeRecords.get(reference);
    record.key = reference;
    return record;
}

KString Compiler::unitName(const SourceUnit* source)
{
    // The parts of the component name are joined by dots, so the parts Controls and Button give
    // "Controls.Button". A null source gives an empty name.
    return source ? KString::join(source->componentName, KChar('.')) : KString();
}

const IR::Object* Compiler::elementRootObject(const IR::Object* declaration)
{
    // The object written in a declaration is its first child. The result is null for null, for an
    // object that is no declaration and for an empty declaration.
    return declaration && declaration->isDeclaration() ? declaration->firstChild : nullptr;
}

// Writes one name and its length into a record laid out as a 40-byte header, count entries of 40
// bytes, count lengths of 4 bytes, then the names without separators. For count 3 and index 1 the
// length goes to byte 40 + 120 + 4 = 164. running is the offset of the next free name byte; it
// starts at 40 + 44 * count and is moved past the name, so calls have to follow the index order.
void Compiler::writePropertyName(char* record, size_t count, size_t index, const std::string& name, size_t& running)
{
    const uint32_t length = uint32_t(name.size());
    std::memcpy(record + 40 + 40 * count + 4 * index, &length, 4);
    std::memcpy(record + running, name.data(), name.size());
    running += name.size();
}

// Builds names such as "Item@Main:12:5" from type, unit, line and column; the position tells apart
// objects of the same type in one file.
KString Compiler::anonymousClassName(const IR::Object* object)
{
    KString text = object->typeName;
    text += '@';
    text += unitName(object->source);
    text += ':';
    text += KString::number(object->line);
    text += ':';
    text += KString::number(object->column);
    return text;
}

// Picks the class name by where the object stands. The root of a file takes the unit's name, the
// body of a declaration takes the declaration's path, and anything else the anonymous form with
// its position. m_namePrefix goes before each of them.
KString Compiler::metaObjectClassName(const IR::Object* object) const
{
    const KString unit = unitName(object->source);
    if (!object->enclosing)
        return m_namePrefix + unit;
    // A declaration's body: the object written inside it.
    const IR::Object* declaration = object->enclosing->isDeclaration() ? object->enclosing : nullptr;
    // Tested before the declaration's name, so an attached declaration that also has a name still
    // becomes "$Attached".
    if (declaration && declaration->isAttachedDeclaration)
        return m_namePrefix + unit + KString(".$Attached");
    if (declaration && !declaration->declarationName.isEmpty()) {
        std::vector<KString> names;
        // Collects the named declarations from the inside out, passing over plain objects and
        // unnamed ones. Reversed, a Cell declared within Row in the file Main gives
        // "Main.Row.Cell".
        for (const IR::Object* at = declaration; at; at = at->enclosing) {
            if (at->isDeclaration() && !at->declarationName.isEmpty())
                names.push_back(at->declarationName);
        }
        std::reverse(names.begin(), names.end());
        return m_namePrefix + unit + KString(".") + KString::join(names, KChar('.'));
    }
    return m_namePrefix + anonymousClassName(object);
}

// Lays out the fields first to learn the sizes, then allocates the record once and fills it. The
// result holds the record's image offset and the instance size. When a field's type cannot be
// encoded the error is returned, and the bytes already allocated stay in the image.
KResult<Compiler::DatumRecord> Compiler::writeDatumMetaObject(const DatumTypeDefinition& datum)
{
    using Ruda::IR::Typed;
    namespace TypeKind = Ruda::IR::TypeKind;
    // The descriptors have to be set up before TypeDescriptor::at is asked for one below.
    Ruda::VM::TypeDescriptor::setUpAll();

    struct Laid {
        int64_t offset;
        uint32_t handleOps;
        uint32_t flags;
        std::string name;
    };
    std::vector<Laid> laid;
    uint64_t running = 0;
    size_t nameTotal = 0;
    for (const DatumTypeDefinition::Field& field : datum.fields) {
        const bool list = field.type.kind == TypeKind::Array;
        // A list field is described by its element type, with the list variants of the cell's
        // operations and size.
        const Typed& cellType = list ? field.type.elementType() : field.type;
        const bool object = cellType.kind == TypeKind::Object;
        uint32_t id = 8;
        if (cellType.kind == TypeKind::Value)
            id = cellType.valueId();
        else if (cellType.kind == TypeKind::Enum)
            id = 3;
        const Ruda::VM::TypeDescriptor& cell = Ruda::VM::TypeDescriptor::at(id);
        uint32_t flags = list ? 0x6 : 0x1;
        if (object)
            flags |= MetaObject::PropertyData::ObjectValue;
        laid.push_back({int64_t(running), list ? cell.listCellOps : cell.fullCellOps, flags, frozenName(field.name)});
        // Cells follow one another in field order with no padding added here, so the running total
        // is the offset of the next one.
        running += list ? cell.listCellSize : cell.cellSize;
        nameTotal += laid.back().name.size();
    }
    const std::string className = frozenName(datum.name);
    const size_t count = laid.size();
    // The header, then 40 + 4 bytes for each property, the property names and the class name.
    // Fields "x" and "tag" in a class "Point" take 40 + 88 + 4 + 5 = 137 bytes.
    const size_t total = 40 + 44 * count + nameTotal + className.size();
    const uint64_t record = uint64_t(m_image.allocate(total) - m_image.dataPointer());
    const uint32_t instanceSize = uint32_t(running + 8);
    const MetaObject* parent = datumBase();
    const uint32_t baseCount = parent ? uint32_t(parent->propertyCount()) : 0;

    MetaObject::FrozenHeader header{};
    // A native parent is named by its component type's index (the run time
    // checks it against the registry).
    const ComponentType* parentType = parent ? ComponentTypeRegistry::instance()->findByMetaObject(parent) : nullptr;
    const uint64_t parentIndex = parentType ? parentType->index : parent ? parent->typeIndex() : 0;
    // An index of 5 is written as 21: the index stands above two low bits, of which the lowest is
    // set.
    header.parentWord = parentIndex * 4 + 1;
    header.ownProperties = uint32_t(count);
    header.nameBytes = uint32_t(nameTotal);
    // No statics: their names start after all property names.
    header.staticNamesOffset = uint32_t(nameTotal);
    header.classNameLength = uint32_t(className.size());
    std::memcpy(m_image.dataPointer() + record, &header, sizeof(header));

    const Ruda::IR::CompilerContext context{&m_image, nullptr, m_modelBase};
    for (size_t i = 0; i < count; ++i) {
        const size_t at = size_t(record) + 40 + 40 * i;
        // The type word first: a composite type appends its words, which may
        // move the image.
        KResult<uint64_t> typeWord = TypeWords::encodedPropertyType(
            context, datum.fields[i].type, m_image.dataPointer() + at, TypeWords::EncodedPropertyMode::ListElement);
        if (!typeWord.ok())
            return typeWord.error();
        MetaObject::PropertyData data;
        // Offsets count back from the end of the instance and are stored as wrapped negative
        // numbers. With two 8-byte cells instanceSize is 24, so the fields are stored at -24 and
        // -16.
        data.offset = uint64_t(laid[i].offset - int64_t(instanceSize));
        data.handleOps = laid[i].handleOps;
        // Property numbers go on after those of the base class; without one they start at 0.
        data.index = baseCount + uint32_t(i);
        data.typeWord = typeWord.value();
        data.flags = laid[i].flags;
        std::memcpy(m_image.dataPointer() + at, &data, sizeof(data));
    }
    // Taken after the loop, since encoding a type may have moved the image; nothing allocates
    // between here and the last copy.
    char* base = m_image.dataPointer() + record;
    size_t names = 40 + 44 * count;
    for (size_t i = 0; i < count; ++i)
        writePropertyName(base, count, i, laid[i].name, names);
    // The names loop has moved names past the last property name, which is where the class name
    // belongs.
    std::memcpy(base + names, className.data(), className.size());
    return DatumRecord{record, instanceSize};
}

bool Compiler::isNestedDatumNameFree(const KString& name) const
{
    for (const NestedDatumType& entry : m_nestedDatumTypes) {
        if (entry.name == name)
            return false;
    }
    return true;
}

// The copy lives in the compiler's pool, so the pointer kept in a NestedDatumType does not depend
// on the caller's descriptor, which may be a temporary.
const DatumDescriptor* Compiler::copyDatumDescriptor(const DatumDescriptor& descriptor)
{
    auto* copy = static_cast<DatumDescriptor*>(m_pool.allocate(sizeof(DatumDescriptor)));
    *copy = descriptor;
    return copy;
}

void Compiler::appendNestedDatumType(const KString& name, const DatumDescriptor* descriptor)
{
    m_nestedDatumTypes.push_back({name, descriptor});
}

uint64_t Compiler::allocateZeroWord()
{
    char* word = m_image.allocate(8);
    // Gives the word's image offset; 0 stands for a failed allocation.
    return word ? uint64_t(word - m_image.dataPointer()) : 0;
}

uint64_t Compiler::metaObjectReference(const MetaObject* meta)
{
    return metaObjectReference(meta, m_image.dataPointer());
}

// Encodes a meta-object as one word: a frozen one as its image offset with the low bit set, a
// native one as its plain address, null as 0. A frozen record at offset 0x200 becomes 0x201. The
// frozen object must lie in the image that starts at imageBase, or the difference means nothing.
uint64_t Compiler::metaObjectReference(const MetaObject* meta, const char* imageBase)
{
    if (!meta)
        return 0;
    if (meta->isFrozen())
        return uint64_t(reinterpret_cast<const char*>(meta) - imageBase) | 1;
    return uint64_t(reinterpret_cast<uintptr_t>(meta));
}

MetaObject* Compiler::decodeMetaObjectReference(uint64_t word, const char* imageBase)
{
    // Even words are addresses, 0 among them, which gives null.
    if (!(word & 1))
        return reinterpret_cast<MetaObject*>(uintptr_t(word));
    // 1 and 3 name nothing, so a record at the very start of the image cannot be referred to in
    // this form.
    if (word < 4)
        return nullptr;
    // Clears both low bits, 0x201 back to 0x200, which relies on records starting at multiples of
    // four.
    return reinterpret_cast<MetaObject*>(const_cast<char*>(imageBase) + (word & ~uint64_t(3)));
}

uint64_t Compiler::frozenObjectMetaObject(const Object* object)
{
    // The pointer values 0 and 1 stand for no object and must not be dereferenced.
    if (reinterpret_cast<uintptr_t>(object) < 2)
        return 0;
    const uint64_t frozen = object->frozenPointer();
    // An object with a frozen record gives that record's reference, tagged as in
    // metaObjectReference; otherwise the address of its class is used.
    if (frozen > 3)
        return frozen | 1;
    return uint64_t(reinterpret_cast<uintptr_t>(object->metaObject()));
}

uint64_t Compiler::typeWordOf(const ComponentType* registered)
{
    return registered ? registeredTypeWord(registered->index) : 0;
}

// An image type is named by its plain offset, with no tag bit; this differs from
// metaObjectReference, where image offsets are the odd words.
uint64_t Compiler::typeWordOf(const void* imageRecord, const char* imageBase)
{
    return imageRecord ? uint64_t(static_cast<const char*>(imageRecord) - imageBase) : 0;
}

MetaObject* Compiler::metaObjectOfTypeWord(uint64_t word, const char* imageBase)
{
    // 0 to 3 name nothing, odd words among them too.
    if (word < 4)
        return nullptr;
    // The tag is the reverse of decodeMetaObjectReference: here odd words are registry indexes and
    // even ones image offsets. 0x15 asks the registry for class 10, 0x200 is the record at offset
    // 0x200. The two kinds of word must not be mixed.
    if (word & 1)
        return TypeRegistry::classAt(uint32_t(word >> 1));
    return reinterpret_cast<MetaObject*>(const_cast<char*>(imageBase) + (word & ~uint64_t(3)));
}

// Takes and returns words in the form of metaObjectReference. It climbs from a through its parents
// and returns the first class that b inherits, the nearest to a. The answer is 0 when they share
// none or when either word names nothing, but equal words come back unchanged without being
// decoded.
uint64_t Compiler::commonBaseType(uint64_t a, uint64_t b, const char* imageBase)
{
    if (a == b)
        return a;
    const MetaObject* first = decodeMetaObjectReference(a, imageBase);
    const MetaObject* second = decodeMetaObjectReference(b, imageBase);
    if (!first || !second)
        return 0;
    for (const MetaObject* meta = first; meta; meta = meta->parent()) {
        if (second->inherits(meta)) {
            const uint64_t word = metaObjectReference(meta, imageBase);
            // A frozen class at the start of the image would be encoded as 1, which decodes to
            // null, so it is given as 0.
            return (word & 1) && word < 4 ? 0 : word;
        }
    }
    return 0;
}

const MetaObject::PropertyData* Compiler::findMember(uint64_t reference, const KString& name, const char* imageBase)
{
    const MetaObject* meta = decodeMetaObjectReference(reference, imageBase);
    return meta ? meta->findProperty(name) : nullptr;
}

uint64_t Compiler::allocateEnvironmentSlot(CompoundUnit* compound)
{
    return compound->allocateInstanceWord();
}

// The entry list and the symbol index are changed together, here and in removeEnvironmentEntries.
// For a symbol entered twice the index keeps the first slot, since emplace does not replace.
void Compiler::appendEnvironmentEntry(CompoundUnit* compound, const EnvironmentEntry& entry)
{
    compound->environment.push_back(entry);
    compound->environmentSlots.emplace(environmentSymbol(entry), entry.slot);
}

// An entry is known by its object, else its type, else its machine. Adding and removing both take
// the key from here, so the order of these tests must be the same for them.
const void* Compiler::environmentSymbol(const EnvironmentEntry& entry)
{
    if (entry.object)
        return entry.object;
    if (entry.type)
        return entry.type;
    return entry.machine;
}

uint64_t Compiler::environmentSlotOf(const CompoundUnit* compound, const void* symbol)
{
    auto found = compound->environmentSlots.find(symbol);
    // 0 means that the symbol has no entry, so a real slot must not be 0.
    return found == compound->environmentSlots.end() ? 0 : found->second;
}

void Compiler::removeEnvironmentEntries(
    CompoundUnit* compound, const std::function<bool(const EnvironmentEntry&)>& remove)
{
    std::vector<EnvironmentEntry>& entries = compound->environment;
    auto kept = std::remove_if(entries.begin(), entries.end(), [&](const EnvironmentEntry& entry) {
        if (!remove(entry))
            return false;
        // The symbol is read inside the predicate, while the entry is still intact; remove_if may
        // afterwards overwrite it with one that is kept.
        compound->environmentSlots.erase(environmentSymbol(entry));
        return true;
    });
    entries.erase(kept, entries.end());
}

// Gives texts such as "Symbol(machine:Main)", choosing the part in the order of environmentSymbol.
// A type record without a name borrows that of its reference, and an entry that holds nothing
// gives "Symbol()".
KString Compiler::environmentEntryText(const EnvironmentEntry& entry)
{
    KString text("Symbol(");
    if (entry.object)
        text += KString("object:") + entry.object->description();
    else if (entry.type)
        text += KString("type:") +
            (entry.type->name.isEmpty() && entry.type->key ? entry.type->key->name : entry.type->name);
    else if (entry.machine)
        text += KString("machine:") + entry.machine->name;
    text += ')';
    return text;
}

bool Compiler::isNestedDatumNameFree(const std::vector<NestedDatumType>& list, const KString& name)
{
    for (const NestedDatumType& entry : list) {
        if (entry.name == name)
            return false;
    }
    return true;
}

KString Compiler::nestedDatumName(const std::vector<NestedDatumType>& list, const KString& name)
{
    auto isFree = [&list](const KString& candidate) { return isNestedDatumNameFree(list, candidate); };
    if (isFree(name))
        return name;
    // If "Point" is taken, the search for a free name starts from "Point_2" and uses the same test
    // against this list.
    return makeUniqueName(name + KString("_2"), isFree);
}

// Finds the object whose class holds the datum types nested at an object: the body of the nearest
// enclosing declaration, else the first root of the file, else the object itself. The search
// starts at the enclosing object, so a declaration is not its own owner. The result can be null
// for a null object or an empty declaration.
IR::Object* Compiler::nestedDatumOwner(IR::Object* object)
{
    for (IR::Object* at = object ? object->enclosing : nullptr; at; at = at->enclosing) {
        if (at->isDeclaration())
            return at->firstChild;
    }
    if (object && object->source && object->source->program && !object->source->program->roots.empty())
        return object->source->program->roots.front();
    return object;
}

KResult<Compiler::DatumRecord> Compiler::writeNestedDatumType(
    const IR::Object* owner, std::vector<NestedDatumType>& list, const DatumTypeDefinition& datum)
{
    const KString chosen = nestedDatumName(list, datum.name);
    DatumTypeDefinition copy = datum;
    // The image record carries the full name and the list just the short one: a datum "Point"
    // owned by the class "Main" is written as "Main.Point" and listed as "Point".
    copy.name = (owner ? metaObjectClassName(owner) : KString()) + KString(".") + chosen;
    KResult<DatumRecord> written = writeDatumMetaObject(copy);
    // A failed write adds nothing to the list, so the name stays free for another try.
    if (!written.ok())
        return written;
    list.push_back({chosen, copyDatumDescriptor({written.value().reference, written.value().instanceSize})});
    return written;
}

void Compiler::setTypeNameRequest(int32_t mode, const KString& text, Silver::AST::Node* node)
{
    m_typeNameRequestMode = mode;
    m_typeNameRequestText = text;
    m_typeNameRequestNode = node;
    // A new resolver replaces the one of an earlier request; the request fields are set first, so
    // they are in place when it is made. The node is kept as a pointer and must outlive the
    // request.
    m_typeNameResolver = std::make_unique<ResolveCompilerTypeNames>(this);
}

void* Compiler::objectData(const IR::Object* object, const std::type_info& type) const
{
    auto found = m_objectData.find(object);
    if (found == m_objectData.end())
        return nullptr;
    for (const auto& [identity, data] : found->second) {
        if (identity->name() == type.name())
            return data;
    }
    return nullptr;
}

void Compiler::setObjectData(const IR::Object* object, const std::type_info& type, void* data)
{
    // Appends without looking for earlier data of the same type; objectData searches from the
    // front, so the data set first is the one it finds.
    m_objectData[object].emplace_back(&type, data);
}

// Members go into the member list of the compound's instance image, which
// the module carries and context creation runs; the compound keeps its own
// list of what was added.
bool Compiler::addCompoundMember(uint64_t position, uint32_t kind)
{
    // False means just that no compound is current. A compound without an instance image still
    // gets the entry in its own list.
    if (!m_current)
        return false;
    m_current->image.members.push_back({position, kind});
    if (m_current->instanceImage)
        m_current->instanceImage->addMemberRecord(kind, position);
    return true;
}

bool Compiler::addObjectAsMember(uint64_t position)
{
    if (!m_current)
        return false;
    // The set keeps an object from being added twice. Asking again for the same position changes
    // nothing and still returns true.
    if (m_current->image.objectMembers.insert(position).second) {
        m_current->image.members.push_back({position, 3});
        if (m_current->instanceImage)
            m_current->instanceImage->addMemberRecord(ContextImageWriter::CompleteInitialize, position);
    }
    return true;
}

// Gives the enumerations of a scope and of the scopes below it their qualified names and writes
// them into the declarations; build may be empty. A scope whose owner has no name passes the
// prefix on unchanged. From the prefix "Main", an enumeration Mode in the scope of a component Row
// becomes "Main.Row.Mode".
void Compiler::nameEnums(const KString& prefix, const IR::NameScope* scope,
    const std::function<void(IR::DynamicEnum*, const KString&)>& build)
{
    scope->enums.forEach([&](const KString& name, IR::DynamicEnum* declaration) {
        const KString qualified = prefix + KString(".") + name;
        declaration->qualifiedName = qualified;
        if (build)
            build(declaration, qualified);
    });
    for (const IR::NameScope* child = scope->firstChild(); child; child = child->nextSibling) {
        const KString& element = child->owner ? child->owner->declarationName : KString();
        nameEnums(element.isEmpty() ? prefix : prefix + KString(".") + element, child, build);
    }
}

namespace {

// The declaration whose compound holds an object: the nearest declaration
// among the objects enclosing it.
const IR::Object* declarationOf(const IR::Object* object)
{
    for (const IR::Object* at = object ? object->enclosing : nullptr; at; at = at->enclosing) {
        if (at->isDeclaration())
            return at;
    }
    return nullptr;
}

} // namespace

// Decides whether an environment entry belongs to the compound itself, by the kind of symbol: a
// type in a file unit through the chain of root types, a machine by identity, an object by its
// file and enclosing declaration.
bool Compiler::isLocalEntry(const EnvironmentEntry& entry, const CompoundUnit* compound)
{
    const IR::Object* firstRoot = compound->roots.empty() ? nullptr : compound->roots.front();
    if (entry.type && compound->asElement()) {
        // A type that is no component has no file for the chain of roots to reach.
        if (entry.type->kind != TypeRecord::Component)
            return false;
        // The compound's first root comes from the component's file, or is of
        // a component type whose first root does, followed through any chain.
        std::unordered_set<const SourceUnit*> followed;
        const IR::Object* root = firstRoot;
        while (root) {
            if (root->source == entry.type->target)
                return true;
            if (!root->typeReference)
                return false;
            const TypeRecord& record = typeRecord(root->typeReference);
            const auto* next = static_cast<const SourceUnit*>(record.target);
            // The set ends a circular chain: a file met a second time cannot be inserted again,
            // and the entry counts as not local. A root of a type that is no component ends the
            // search as well.
            if (record.kind != TypeRecord::Component || !next || !followed.insert(next).second)
                return false;
            auto unit = m_elementUnits.find(next);
            if (unit == m_elementUnits.end() || unit->second->roots.empty())
                return false;
            root = unit->second->roots.front();
        }
        return false;
    }
    // For an entry without an object, and for static components, only the machine counts. A type
    // entry in a component unit arrives here too and is not local unless it also names this
    // compound as its machine.
    if (!entry.object || entry.object->kind == IR::Object::StaticComponent)
        return entry.machine && entry.machine == compound;
    // A file shares its scope with its states companion: the companion's
    // objects are the file unit's own.
    if (compound->asElement() && compound->source && entry.object->source &&
        unitRecord(compound->source).statesUnit == entry.object->source)
        return true;
    // The file alone is not enough, because components written in one file share it. The nearest
    // enclosing declaration must match as well, and both are null for objects outside any
    // declaration. A compound without roots has no local objects by this rule.
    return firstRoot && entry.object->source == firstRoot->source &&
        declarationOf(entry.object) == declarationOf(firstRoot);
}

std::vector<KString> Compiler::componentNameForFile(const KString& path)
{
    const KString extension(".kivo");
    // A states companion also ends in ".kivo" and has to be refused by name, since it is no
    // component of its own.
    if (!path.endsWith(extension) || path.endsWith(KString(".states.kivo")))
        return {};
    const int slash = path.lastIndexOf(KChar('/'));
    // The folder and the extension are cut off: "/a/My.Kit.kivo" leaves "My.Kit" and gives the
    // parts My and Kit. One part that breaks the naming rule makes the whole result empty.
    const KString base = path.mid(slash + 1, path.length() - slash - 1 - extension.length());
    std::vector<KString> parts = base.split(KChar('.'));
    for (const KString& part : parts) {
        if (!isComponentNamePart(part))
            return {};
    }
    return parts;
}

bool Compiler::isValidComponentName(const KString& name, KString* message)
{
    // Fills in the reason if the caller wants one. A valid name leaves the message untouched.
    auto fail = [message](const char* text) {
        if (message)
            *message = KString(text);
        return false;
    };
    if (name.contains(KChar('.'))) {
        // Dotted names are checked part by part, and the message is that of the first part
        // refused.
        for (const KString& part : name.split(KChar('.'))) {
            if (!isValidComponentName(part, message))
                return false;
        }
        return true;
    }
    if (name.isEmpty())
        return fail("cannot be empty");
    const uint16_t first = name.at(0).unicode();
    if (first < 'A' || first > 'Z')
        return fail("must start with an uppercase letter");
    // The name is known to be non-empty and to start with a capital by now, so a failure here can
    // only come from a later character.
    if (!isComponentNamePart(name))
        return fail("can only contain letters, number and underscores");
    // Six characters and a matching prefix make this a comparison of the whole name without regard
    // to ASCII case: "STATES" is refused, "StatesList" is not.
    if (name.length() == 6 && name.startsWith(KString("states"), KString::CaseMode::AsciiInsensitive))
        return fail("cannot be \"States\"");
    if (Ruda::isGlobalNamespace(name) || TypeRegistry::valueTypeByName(name) != 0)
        return fail("cannot conflict with global namespaces");
    return true;
}

bool Compiler::isValidMemberName(const KString& name, bool allowReservedWords)
{
    if (name.isEmpty() || name.contains(KChar('$')))
        return false;
    // With allowReservedWords the lexer is not asked at all, so apart from the ban on '$' only the
    // first character is checked.
    if (!allowReservedWords &&
        (!Silver::Lexer::isIdentifier(name) || Silver::Lexer::classify(name) != Silver::T_IDENTIFIER))
        return false;
    const uint16_t first = name.at(0).unicode();
    return first >= 'a' && first <= 'z';
}

KString Compiler::bundleFilePath(const KString& path)
{
    // 12 is the length of "/bundle.kivo": "a/Chart.kivo/bundle.kivo" becomes "a/Chart.kivo".
    return path.endsWith(KString::fromLiteral(".kivo/bundle.kivo")) ? path.left(path.length() - 12) : path;
}

// Reads the dotted name after an editor keyword that must be the first token of the text. The
// result is empty when the text starts with something else or no identifier follows.
std::vector<KString> Compiler::editorDeclaration(const KString& text)
{
    std::vector<KString> parts;
    Silver::Lexer lexer(nullptr);
    lexer.setCode(text, 1);
    if (lexer.lex() != Silver::T_EDITOR)
        return parts;
    // Relies on the identifier tokens being numbered without a gap from T_IDENTIFIER to
    // T_UPPER_IDENTIFIER_NL. Reading stops at the first token that is no dot, and a dot at the end
    // leaves the parts read so far.
    for (int token = lexer.lex(); token >= Silver::T_IDENTIFIER && token <= Silver::T_UPPER_IDENTIFIER_NL;
         token = lexer.lex()) {
        parts.push_back(lexer.tokenText());
        if (lexer.lex() != Silver::T_DOT)
            break;
    }
    return parts;
}

// Names a file for messages and records. With the project directory "/p/",
// "/p/Controls/Button.kivo" becomes "Controls.Button", while "/p/controls/Button.kivo" becomes
// "(controls/Button.kivo)" because it does not start with a capital. The directory should end in a
// slash; otherwise the relative path starts with one and is put in parentheses.
KString Compiler::unitDisplayName(const KString& path, const KString& projectDirectory, KString* relativePath)
{
    const KString anonymous = KString::fromLiteral("(anonymous)");
    if (path.isEmpty()) {
        if (relativePath)
            *relativePath = KString();
        return anonymous;
    }
    // Asked twice for every file the load reads: the relative path is found
    // by its bounds in path and cut once, rather than cut again at each step.
    const auto hasAt = [&path](int at, std::string_view ascii) {
        if (at < 0 || at + int(ascii.size()) > path.length())
            return false;
        for (size_t i = 0; i < ascii.size(); ++i) {
            if (path.at(at + int(i)).unicode() != uint16_t(uint8_t(ascii[i])))
                return false;
        }
        return true;
    };
    // A bundle folder X.kivo holding bundle.kivo is named as X.kivo.
    const std::string_view bundle = ".kivo/bundle.kivo";
    int end = path.length();
    // Cuts off "/bundle.kivo" and keeps the folder's own ".kivo", which the suffix step further
    // down removes.
    if (hasAt(end - int(bundle.size()), bundle))
        end -= 12;
    int start = 0;
    // end may already lie before the end of path, so the directory has to fit in front of it. A
    // file outside the project is named by its last path part alone; that search starts at end - 1
    // to skip the slash in front of a bundle file.
    if (!projectDirectory.isEmpty() && projectDirectory.length() <= end && path.startsWith(projectDirectory))
        start = projectDirectory.length();
    else
        start = end > 0 ? path.lastIndexOf(KChar('/'), end - 1) + 1 : 0;
    const std::string_view builtin = "__kivo_builtin__/";
    // The two markers are taken off in this order, so "__kivo_builtin__/$Core/Text.kivo" ends up
    // as "Text".
    if (start + int(builtin.size()) <= end && hasAt(start, builtin))
        start += int(builtin.size());
    const std::string_view core = "$Core/";
    if (start + int(core.size()) <= end && hasAt(start, core))
        start += int(core.size());
    const KString relative = path.mid(start, end - start);
    if (relativePath)
        *relativePath = relative;
    if (relative.isEmpty())
        return anonymous;
    const uint16_t first = relative.at(0).unicode();
    const uint16_t second = relative.length() > 1 ? relative.at(1).unicode() : 0;
    const bool component = (first >= 'A' && first <= 'Z') || (first == '$' && second >= 'A' && second <= 'Z');
    if (!component)
        return KString::fromLiteral("(") + relative + KString::fromLiteral(")");
    const std::string_view suffix = ".kivo";
    // The suffix must lie wholly within the part that is left, or the cut below would get a
    // negative length.
    const bool suffixed = end - start >= int(suffix.size()) && hasAt(end - int(suffix.size()), suffix);
    KString dotted = suffixed ? path.mid(start, end - start - int(suffix.size())) : relative;
    if (dotted.indexOf(KChar('/')) >= 0)
        dotted.replace(KChar('/'), KChar('.'));
    return dotted.isEmpty() ? anonymous : dotted;
}

// Loads a project from the given text without compiling it, and keeps the main unit, the project
// folder and the style. The text stands in for the file during the load alone.
SourceUnit* Compiler::loadOnly(const KString& text, const FS::Path& path)
{
    m_nativeNames.clear();
    addSourceOverride(path.path(), text);
    UnitLoader loader(*this);
    m_mainUnit = loader.loadProject(path);
    m_projectDirectory = loader.projectDirectory();
    m_projectStyle = loader.takeProjectStyle();
    // Takes off the newest override, which is the one added above as long as the load leaves the
    // override list as it found it.
    removeLastSourceOverride();
    return m_mainUnit;
}

Debug::Binding* Compiler::newDebugBindingRecord()
{
    return m_debugData ? m_debugData->newBinding() : nullptr;
}

void Compiler::reportUnreadableMainFile(const FS::Path& path)
{
    // A main file that is a folder, missing or empty has no parse error;
    // say why instead of failing silently.
    if (sourceOverride(path.path()) || (m_mainUnit && m_mainUnit->program && !m_mainUnit->source.isEmpty()))
        return;
    FS::Drive* drive = path.drive();
    // Starts from the mildest reason and replaces it: a folder is tested before a missing file,
    // and a path without a drive counts as not found.
    const char* message = "Main file is empty";
    if (drive && drive->isDir(path.path()))
        message = "Main file is a folder";
    else if (!drive || !drive->rawFileExists(path.path()))
        message = "Main file not found";
    Error error(path.path(), 0, 0, -1, -1, KString(message));
    unitRecord(m_mainUnit).errors.push_back(error);
}

KString Compiler::compile(const KString& text, const FS::Path& path, Debug::Data* debugData)
{
    // The newest override wins, so text replaces the file even if an earlier override has the same
    // path. It is removed after the compile, so a later one reads the path as before.
    addSourceOverride(path.path(), text);
    KString result = compile(path, debugData);
    removeLastSourceOverride();
    return result;
}

// RootMode is required in any case. Beyond that, either the edited states are being compiled or
// the current compound has to come from the main file.
bool Compiler::liveInstanceMode() const
{
    if (!(m_options & RootMode))
        return false;
    return m_compilingEditedStates || (m_current && m_mainUnit && m_current->source == m_mainUnit);
}

const std::vector<uint32_t>& Compiler::behaviorTransitions(const IR::Behavior* behavior) const
{
    static const std::vector<uint32_t> none;
    auto found = m_behaviorTransitions.find(behavior);
    return found == m_behaviorTransitions.end() ? none : found->second;
}

void Compiler::buildEnums(SourceUnit* unit)
{
    if (!unit || !unit->program || !unit->program->rootScope)
        return;
    // The names nameEnums gives, worked out without writing them into the
    // unit: a parsed unit may be shared with other compilations through the
    // compiler cache. A scope's enums newest first, then its children; the
    // prefix is made only for scopes that declare enums (most declare none).
    std::vector<const IR::NameScope*> stack{unit->program->rootScope};
    std::vector<const IR::NameScope*> children;
    while (!stack.empty()) {
        const IR::NameScope* scope = stack.back();
        stack.pop_back();
        if (!scope->enums.isEmpty()) {
            std::vector<const KString*> names;
            // Gathers the names of the enclosing declarations from the inside out and stops before
            // the scope without a parent, because the unit's name stands for that one. The names
            // are then appended in reverse, outermost first.
            for (const IR::NameScope* at = scope; at && at->parent; at = at->parent) {
                if (at->owner && !at->owner->declarationName.isEmpty())
                    names.push_back(&at->owner->declarationName);
            }
            KString prefix = unitName(unit);
            for (auto it = names.rbegin(); it != names.rend(); ++it)
                prefix += KString(".") + **it;
            scope->enums.forEach([&](const KString& name, IR::DynamicEnum* declaration) {
                buildEnumRecord(declaration, prefix + KString(".") + name);
            });
        }
        children.clear();
        for (const IR::NameScope* child = scope->firstChild(); child; child = child->nextSibling)
            children.push_back(child);
        // The children are pushed in reverse, so the first is popped next and its whole subtree
        // comes before its siblings, the same order as the recursion in nameEnums.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

namespace {

// Enumeration names are stored as 8-bit text; a code unit above 254 becomes 255.
std::string eightBit(const KString& text)
{
    std::string bytes;
    bytes.reserve(size_t(text.length()));
    for (int i = 0; i < text.length(); ++i) {
        const uint16_t unit = text.at(i).unicode();
        bytes.push_back(static_cast<char>(unit > 254 ? 255 : unit));
    }
    return bytes;
}

bool startsUpper(const std::string& name)
{
    return !name.empty() && name[0] >= 'A' && name[0] <= 'Z';
}

} // namespace

// Checks one enumeration and writes its names into the image. Names that break the capital letter
// rule are reported but still recorded; empty names are skipped and repeated cases reported and
// left out. An enumeration whose own name is empty gets no record.
void Compiler::buildEnumRecord(IR::DynamicEnum* declaration, const KString& qualifiedName)
{
    if (!declaration)
        return;
    const std::string name = eightBit(declaration->name);
    if (name.empty())
        return;
    const KString path = declaration->source ? declaration->source->path : KString();
    ErrorList& errors = unitRecord(declaration->source).errors;
    const Silver::AST::UiEnumDeclaration* node = declaration->node;
    if (!startsUpper(name)) {
        errors.push_back(node
                ? Error(path, node->identifierLocation, KString("enum name must begin with an uppercase letter"))
                : Error(path, Silver::SourceLocation(), KString("enum name must begin with an uppercase letter")));
    }

    // The cases with the places to report them at.
    std::vector<std::pair<KString, Silver::SourceLocation>> written;
    if (node) {
        for (const Silver::AST::UiEnumClauseList* clause = node->clauses; clause; clause = clause->next)
            written.emplace_back(clause->name.toString(), clause->caseLocation);
    } else {
        // A declaration without a syntax node gives its cases as bare texts, so their errors carry
        // an empty location.
        for (const KString& text : declaration->cases)
            written.emplace_back(text, Silver::SourceLocation());
    }
    std::vector<std::string> accepted;
    EnumRecord record;
    for (const auto& [text, location] : written) {
        const std::string caseName = eightBit(text);
        if (caseName.empty())
            continue;
        // A leading '$' is let through besides capitals.
        if (!startsUpper(caseName) && caseName[0] != '$')
            errors.push_back(Error(path, location, KString("enum case must begin with an uppercase letter")));
        // Cases are compared after the cut to 8 bits, so two names that differ only in code units
        // above 254 count as the same.
        if (std::find(accepted.begin(), accepted.end(), caseName) != accepted.end()) {
            errors.push_back(Error(path, location, KString("Duplicate name")));
            continue;
        }
        accepted.push_back(caseName);
        // Stored from the 8-bit form, so the record holds the same text as the image.
        record.cases.push_back(KString::fromLatin1(caseName));
    }

    const std::string fullName = eightBit(m_namePrefix) + eightBit(qualifiedName);
    // Four bytes in front, each name followed by one more byte, and one byte at the end.
    // "Main.Mode" with the cases On and Off takes 5 + 10 + 3 + 4 = 22 bytes. The bytes around the
    // names are not written below and stay as allocate returned them.
    size_t size = 5 + fullName.size() + 1;
    for (const std::string& caseName : accepted)
        size += caseName.size() + 1;
    char* bytes = m_image.allocate(size);
    size_t at = 4;
    std::memcpy(bytes + at, fullName.data(), fullName.size());
    at += fullName.size() + 1;
    for (const std::string& caseName : accepted) {
        std::memcpy(bytes + at, caseName.data(), caseName.size());
        at += caseName.size() + 1;
    }
    record.position = static_cast<uint64_t>(bytes - m_image.dataPointer());
    // A declaration has one record: if it is built again, the first one stays.
    m_enumRecords.emplace(declaration, std::move(record));
}

// Null means that no record was built for this declaration, for example because its name was
// empty.
const Compiler::EnumRecord* Compiler::enumRecord(const IR::DynamicEnum* declaration) const
{
    auto found = m_enumRecords.find(declaration);
    return found == m_enumRecords.end() ? nullptr : &found->second;
}

} // namespace Helium
