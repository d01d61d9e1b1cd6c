/*
 * Loads a project's main file and follows the type names in it to further files until no new one
 * turns up. loadUnit appends a unit to m_units, resolveUnit walks its type names, and resolve
 * binds a name to a file, a folder, or an element or enum inside a file, loading that file when
 * needed. The results go into the compiler's type and unit records, not into the references or
 * units themselves. Extra units follow the main file's, then errors spread to the units that use
 * broken ones, and gatherErrors collects the outcome.
 */
#include "compiler/components/unit_loader.h"

#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"

namespace Helium {

namespace {

constexpr uint32_t kReportedBroken = 0x4;

// Keeps the trailing slash: "a/b/c.kivo" gives "a/b/", and a folder already written "a/b/" comes
// back unchanged. resolve relies on both forms.
KString folderPart(const KString& folder)
{
    return folder.left(folder.lastIndexOf(KChar('/')) + 1);
}

struct TopLevelHit {
    IR::Object* element = nullptr;
    IR::DynamicEnum* enumeration = nullptr;
};

// An element or enum a file declares at its top: in its root scope or in the
// scopes of anonymous objects below it (the file's root instance).
TopLevelHit findTopLevel(const IR::NameScope* scope, const KString& name)
{
    std::vector<const IR::NameScope*> pending;
    if (scope)
        pending.push_back(scope);
    // Walks breadth first by index, because the loop appends to pending, which would invalidate
    // iterators. Outer scopes therefore win over deeper ones, and an element wins over an enum of
    // the same scope.
    for (size_t i = 0; i < pending.size(); ++i) {
        const IR::NameScope* current = pending[i];
        if (IR::Object* element = current->findElement(name, IR::NameScope::Mode::Own))
            return {element, nullptr};
        if (IR::DynamicEnum* enumeration = current->findEnum(name, IR::NameScope::Mode::Own))
            return {nullptr, enumeration};
        for (const IR::NameScope* child = current->firstChild(); child; child = child->nextSibling) {
            if (child->isTransparent())
                pending.push_back(child);
        }
    }
    return {};
}

} // namespace

UnitLoader::UnitLoader(Compiler& compiler) : m_compiler(compiler)
{
}

UnitLoader::~UnitLoader() = default;

SourceUnit* UnitLoader::unitForPath(const KString& path) const
{
    auto found = m_unitsByPath.find(path.toStdString());
    return found == m_unitsByPath.end() ? nullptr : found->second;
}

int32_t UnitLoader::kindOf(const TypeReference* reference) const
{
    return m_compiler.typeRecord(reference).kind;
}

KString UnitLoader::readSource(const KString& path) const
{
    // An override replaces the file on the drive, even when the file exists. A missing file reads
    // as empty text, so callers cannot tell it from an empty one.
    if (const KString* text = m_compiler.sourceOverride(path))
        return *text;
    if (!m_drive || !m_drive->rawFileExists(path))
        return KString();
    const KString bytes = m_drive->rawFile(path);
    return KString::fromUtf8(KStringRef(bytes));
}

SourceUnit* UnitLoader::loadUnit(const KString& text, const KString& path)
{
    const uint32_t dialect = (m_compiler.options() & Compiler::EnumFromInteger) ? 1 : 0;
    SourceUnit* unit = m_compiler.activeCache()->lookup(text, path, m_compiler.options(), int32_t(dialect * 4));
    UnitRecord& record = m_compiler.unitRecord(unit);
    KString relative;
    record.name = Compiler::unitDisplayName(path, m_projectDirectory, &relative);
    // The record gets its own copy of the parse errors; propagateUnitErrors later adds to that
    // copy and leaves the unit as the cache returned it.
    record.errors = unit->errors;
    // Appending here is what queues the unit: the loops in loadProject reach it later and resolve
    // its names.
    m_units.push_back(unit);
    m_unitsByPath.emplace(path.toStdString(), unit);
    loadStates(unit, int32_t(dialect * 4));
    return unit;
}

void UnitLoader::loadStates(SourceUnit* unit, int32_t cacheOption)
{
    const KString suffix(".kivo");
    // "Page.kivo" is paired with "Page.states.kivo"; a states file stops here, so it is not asked
    // for a companion of its own.
    if (!unit->path.endsWith(suffix) || unit->path.endsWith(KString(".states.kivo")))
        return;
    const KString statesPath = unit->path.left(unit->path.length() - suffix.length()) + KString(".states.kivo");
    const KString text = readSource(statesPath);
    if (text.isEmpty())
        return;
    SourceUnit* states = m_compiler.activeCache()->lookup(text, statesPath, m_compiler.options(), cacheOption | 2);
    m_compiler.unitRecord(states).errors = states->errors;
    // The companion is not queued in m_units, so isBroken and gatherErrors reach it through this
    // map.
    m_statesUnits[unit] = states;
}

SourceUnit* UnitLoader::statesUnitOf(const SourceUnit* unit) const
{
    auto found = m_statesUnits.find(unit);
    return found == m_statesUnits.end() ? nullptr : found->second;
}

bool UnitLoader::isBroken(const SourceUnit* unit) const
{
    // Looks at the record's errors, which include those passed on from other units, so breakage
    // can travel along a chain of uses.
    if (!m_compiler.unitRecord(unit).errors.empty())
        return true;
    const SourceUnit* states = statesUnitOf(unit);
    return states && !m_compiler.unitRecord(states).errors.empty();
}

const std::set<std::string>& UnitLoader::listFolder(const KString& folder)
{
    const std::string key = folder.toStdString();
    auto found = m_folderListings.find(key);
    if (found != m_folderListings.end())
        return found->second;
    // The entry is made before the drive is asked, so an empty result is remembered too. A file
    // created after the first listing is not seen through it.
    std::set<std::string>& names = m_folderListings[key];
    KString listed = folder;
    if (listed.endsWith(KString("/")))
        listed = listed.left(listed.length() - 1);
    if (m_drive) {
        for (const KString& name : m_drive->entryList(listed, 7)) {
            if (name.endsWith(KString(".kivo")))
                names.insert(name.toStdString());
        }
    }
    return names;
}

SourceUnit* UnitLoader::loadProject(const FS::Path& mainPath)
{
    // Must be set before any source is read, since readSource and listFolder find nothing without
    // a drive.
    m_drive = mainPath.drive();
    const KString& path = mainPath.path();
    m_projectDirectory =
        m_compiler.projectRootOverride().isEmpty() ? folderPart(path) : m_compiler.projectRootOverride();

    SourceUnit* main = unitForPath(path);
    if (!main)
        main = loadUnit(readSource(path), path);
    // The size is read anew on each round because resolveUnit may load files and grow m_units; the
    // loop ends once no name brings in another.
    for (size_t i = 0; i < m_units.size(); ++i) {
        resolveUnit(m_units[i]);
        if (m_cancelled)
            return nullptr;
    }

    m_style = ProjectStyle();
    const KString stylePath = m_projectDirectory + Compiler::projectStyleFileName();
    const KString styleText = readSource(stylePath);
    if (!styleText.isEmpty()) {
        SourceUnit* style = m_compiler.activeCache()->lookup(styleText, stylePath, m_compiler.options(), 0);
        // A style file with errors contributes nothing, and the style keeps its initial values
        // before the default tint is ensured.
        if (style->errors.empty())
            collectProjectStyle(m_style, *style);
    }
    ensureDefaultTint(m_style);

    // Units before this index have been resolved already, so the second loop covers the extra ones
    // and whatever they bring in.
    const size_t firstExtra = m_units.size();
    for (const KString& extra : m_compiler.extraUnitPaths()) {
        if (!unitForPath(extra))
            loadUnit(readSource(extra), extra);
    }
    for (size_t i = firstExtra; i < m_units.size(); ++i) {
        resolveUnit(m_units[i]);
        if (m_cancelled)
            return nullptr;
    }
    // Has to wait for both loops: it follows the file targets that resolve stored in the type
    // records.
    propagateUnitErrors();
    return main;
}

void UnitLoader::resolveUnit(SourceUnit* unit)
{
    if (m_compiler.isCancelled()) {
        m_cancelled = true;
        return;
    }
    // Marked before the names are walked, so a later call for the same unit returns at once. A
    // unit without a program has no names to walk and stays unmarked.
    bool& done = m_resolved[unit];
    if (done || !unit->program)
        return;
    done = true;
    for (const IR::ProgramTypeReference& entry : unit->program->typeReferences) {
        // The unit's file path is passed as the folder; resolve cuts it down to the directory.
        if (entry.reference)
            resolve(entry.reference, unit, unit->path, KString());
        if (m_cancelled)
            return;
    }
}

KString UnitLoader::lastPart(const TypeReference* reference) const
{
    const KString& name = reference->name;
    // "A.B" gives "B"; a name without a dot is returned whole.
    return name.mid(name.lastIndexOf(KChar('.')) + 1);
}

void UnitLoader::resolveChildren(
    TypeReference* reference, SourceUnit* unit, const KString& folder, const KString& prefix)
{
    for (TypeReference* child : reference->children) {
        resolve(child, unit, folder, prefix);
        if (m_cancelled)
            return;
    }
}

void UnitLoader::resolve(TypeReference* reference, SourceUnit* unit, const KString& folder, const KString& prefix)
{
    TypeRecord& record = m_compiler.typeRecord(reference);
    const KString segment = lastPart(reference);
    // A root named System is left without a target, and its children are not visited either.
    if (!reference->parent && segment == KString("System"))
        return;
    if (reference->invalid)
        return;
    if (!reference->parent && prefix.isEmpty()) {
        if (segment == KString("$This") && unit) {
            record.kind = 4;
            record.target = unit;
            return;
        }
        if (segment == Compiler::projectName()) {
            // The project name stands for no file itself: its children are looked up with no
            // prefix and no enclosing component, so "Button" below it is sought as "Button.kivo"
            // in the same directory.
            resolveChildren(reference, nullptr, folder, KString());
            return;
        }
    }

    const KString name = prefix.isEmpty() ? segment : prefix + KString(".") + segment;
    const KString directory = folderPart(folder);
    const std::vector<KString> parts = unit ? unit->componentName : std::vector<KString>();
    // Tries the innermost component first. For a unit named {A, B} and the name C the candidates
    // are A.B.C.kivo, A.C.kivo and C.kivo. Testing before the decrement lets the unsigned k reach
    // 0 without wrapping into another round.
    for (size_t k = parts.size() + 1; k-- > 0;) {
        KString candidate = directory;
        for (size_t i = 0; i < k; ++i)
            candidate += parts[i] + KString(".");
        candidate += name + KString(".kivo");
        // A unit already loaded is reused, which also lets files refer to each other in a circle
        // without being loaded again.
        SourceUnit* target = unitForPath(candidate);
        if (!target) {
            const KString fileName = candidate.mid(directory.length());
            // An override counts as existing even if the folder listing lacks it. The listing
            // holds bare file names, hence the cut directory.
            if (m_compiler.sourceOverride(candidate) || listFolder(directory).count(fileName.toStdString()))
                target = loadUnit(readSource(candidate), candidate);
        }
        if (target) {
            // The new unit is resolved in its turn by the load loop.
            record.kind = 4;
            record.target = target;
            // The record is filled before the children are visited, because a child that is no
            // file of its own looks inside its parent's target.
            resolveChildren(reference, unit, folder, name);
            return;
        }
    }

    if (reference->parent) {
        const TypeRecord& parent = m_compiler.typeRecord(reference->parent);
        // The target is a unit just for kind 4; other kinds store elements or enums there, so the
        // kind is tested before the cast.
        const auto* target = parent.kind == 4 ? static_cast<const SourceUnit*>(parent.target) : nullptr;
        const IR::NameScope* scope = target && target->program ? target->program->rootScope : nullptr;
        const TopLevelHit hit = findTopLevel(scope, segment);
        if (IR::Object* element = hit.element) {
            record.kind = 5;
            record.target = element;
        } else if (IR::DynamicEnum* enumeration = hit.enumeration) {
            record.kind = 2;
            record.target = enumeration;
        } else if (parent.kind == 4) {
            // Noted as unresolved when the parent is a file that declares no such name at its top;
            // under any other parent the miss is not noted here.
            m_unresolved.push_back(reference);
        }
        resolveChildren(reference, unit, folder, name);
        return;
    }
    if (!prefix.isEmpty()) {
        resolveChildren(reference, unit, folder, name);
        return;
    }
    const KString namespaceFolder = directory + name;
    // Reached by root names that matched no file, so a file wins over a folder of the same name.
    if (m_drive && m_drive->isDir(namespaceFolder)) {
        record.kind = 7;
        // The added slash makes folderPart keep the whole folder, and the empty prefix drops its
        // name: "Ui.Button" is sought as "Button.kivo" inside "Ui/".
        resolveChildren(reference, nullptr, namespaceFolder + KString("/"), KString());
        return;
    }
    // The root stays without a target, but its children may still match: with no "A.kivo", the
    // name "A.B" can find "A.B.kivo".
    resolveChildren(reference, unit, folder, name);
}

void UnitLoader::propagateUnitErrors()
{
    auto broken = [this](const SourceUnit* unit) { return isBroken(unit); };
    bool any = false;
    for (const SourceUnit* unit : m_units)
        any = any || broken(unit);
    if (!any)
        return;
    // Repeats until a pass adds nothing. If A uses B, B uses C and C is broken, with the units in
    // that order, the first pass marks B, the second A, and the third ends the loop. It must end,
    // as a reference is flagged at most once.
    for (bool changed = true; changed;) {
        changed = false;
        for (SourceUnit* unit : m_units) {
            std::vector<TypeReference*> pending;
            unit->typeReferences.forEach(
                [&pending](const KString&, TypeReference* reference) { pending.push_back(reference); });
            unit->imports.forEach(
                [&pending](const KString&, TypeReference* reference) { pending.push_back(reference); });
            while (!pending.empty()) {
                TypeReference* reference = pending.back();
                pending.pop_back();
                pending.insert(pending.end(), reference->children.begin(), reference->children.end());
                TypeRecord& record = m_compiler.typeRecord(reference);
                const auto* target = static_cast<const SourceUnit*>(record.target);
                // The kind test has to precede broken(target), which reads the target as a unit. A
                // unit's reference to itself is skipped, so it does not report its own errors as a
                // user.
                if (record.kind != 4 || target == unit || (record.flags & kReportedBroken) || !broken(target))
                    continue;
                record.flags |= kReportedBroken;
                Error error(unit->path, reference->firstLocation(), KString("Element contains errors"));
                error.setSeverity(3);
                m_compiler.unitRecord(unit).errors.push_back(error);
                changed = true;
            }
        }
    }
}

ErrorList UnitLoader::gatherErrors() const
{
    ErrorList errors;
    for (const SourceUnit* unit : m_units) {
        const ErrorList& own = m_compiler.unitRecord(unit).errors;
        errors.insert(errors.end(), own.begin(), own.end());
        if (const SourceUnit* states = statesUnitOf(unit)) {
            const ErrorList& companion = m_compiler.unitRecord(states).errors;
            errors.insert(errors.end(), companion.begin(), companion.end());
        }
    }
    // Sorted after gathering, since the lists were joined in load order with each companion's
    // errors behind its unit's.
    Compiler::sortErrors(errors);
    return errors;
}

} // namespace Helium
