#include "compiler/components/unit_loader.h"

#include "compiler/cache/compile_inputs.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/resolve_type_names.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/environment_map_pass.h"
#include "compiler/states/state_machine_compiler.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/type_registry.h"

#include <optional>

namespace Helium {

CompilerCache* Compiler::activeCache()
{
    if (m_cache)
        return m_cache;
    if (!m_internalCache)
        m_internalCache = m_pool.make<CompilerCache>(CompilerCache::Internal{}, this);
    return m_internalCache;
}

namespace {

KString folderPart(const KString& folder)
{
    return folder.left(folder.lastIndexOf(KChar('/')) + 1);
}

// The file a name loads from directory when the first k parts of the
// naming file's component name stand before it ("A.B.name.kivo"); the
// resolve and the parse-ahead search the same candidates.
KString candidateFile(const KString& directory, const std::vector<KString>& parts, size_t k, const KString& name)
{
    KString candidate = directory;
    for (size_t i = 0; i < k; ++i)
        candidate += parts[i] + KString::fromLiteral(".");
    candidate += name + KString::fromLiteral(".kivo");
    return candidate;
}

// Appends text's units to out as bytes where every unit is ASCII; false
// (out then partly appended) otherwise.
bool appendAscii(std::string& out, const KString& text)
{
    const int length = text.length();
    if (!text.isUtf16()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.constData());
        for (int i = 0; i < length; ++i) {
            if (bytes[i] >= 0x80)
                return false;
        }
        out.append(text.constData(), size_t(length));
        return true;
    }
    const auto* units = reinterpret_cast<const uint16_t*>(text.constData());
    const size_t at = out.size();
    out.resize(at + size_t(length));
    for (int i = 0; i < length; ++i) {
        const uint16_t unit = units[i];
        if (unit >= 0x80)
            return false;
        out[at + size_t(i)] = char(unit);
    }
    return true;
}

// The UTF-8 of path (its toStdString()) as a view: the text's own bytes
// where it is narrow ASCII, else written into scratch (whose room a
// caller's next key reuses: the names a parse gives are UTF-16).
std::string_view utf8View(const KString& path, std::string& scratch)
{
    if (!path.isUtf16() && path.isAscii())
        return std::string_view(path.constData(), size_t(path.length()));
    scratch.clear();
    if (!appendAscii(scratch, path))
        scratch = path.toStdString();
    return scratch;
}

// The key of candidateFile's file (its toStdString()), written into key
// without making the path, where the directory (asciiDirectory) and every
// part are ASCII: the path's UTF-8 is then their units joined. False
// otherwise.
bool candidateKey(std::string& key, bool asciiDirectory, const std::string& directoryKey,
    const std::vector<KString>& parts, size_t k, const KString& name)
{
    if (!asciiDirectory)
        return false;
    key.assign(directoryKey);
    for (size_t i = 0; i < k; ++i) {
        if (!appendAscii(key, parts[i]))
            return false;
        key.push_back('.');
    }
    if (!appendAscii(key, name))
        return false;
    key.append(".kivo");
    return true;
}

// candidateKey's key as the path it stands for: its bytes are ASCII, so
// the path is made narrow from them, as a unit's path is kept, rather than
// joined again from the parts (UTF-16 where a name came from a parse).
KString asciiPath(const std::string& key)
{
    return KString(key.data(), int(key.size()));
}

// The key of folderPart(path) (its toStdString()): the UTF-8 of path up to
// its last '/', which is the same unit in UTF-8.
std::string folderKeyOf(const KString& path, std::string& scratch)
{
    const std::string_view key = utf8View(path, scratch);
    return std::string(key.substr(0, key.rfind('/') + 1));
}

// Whether the text whose UTF-8 is key is ASCII.
bool isAsciiKey(std::string_view key)
{
    for (const char c : key) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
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

SourceUnit* UnitLoader::parseMarkedUnit(
    const KString& content, const KString& path, const TextSpan& cursor, int32_t option)
{
    auto* parser = m_compiler.pool()->make<IrProgramBuilder>();
    MemoryPool* pool = parser->pool();
    KString* text = pool->make<KString>(content);
    text->ensureOwned();
    KString unitPath = path.toNarrowIfAscii();
    unitPath.ensureOwned();
    SourceUnit* unit = pool->make<SourceUnit>(unitPath, KStringRef(text, 0, text->length()));
    unit->componentName = Compiler::componentNameForFile(unit->path);
    parser->setOption(content.isEmpty() ? (option | IrProgramBuilder::Lenient) : option);
    // The span may come from another revision of the text: it is cut to the
    // text parsed, and an empty one marks nothing.
    const TextSpan span = cursor.clampedTo(text->length());
    if (!span.isEmpty())
        parser->setCompletionSpan(span.start, span.length);
    if (!parser->parse(*text, unit->path, unit))
        unit->errors = parser->errors();
    unit->program = parser->program();
    if (unit->program)
        unit->fillTablesFrom(*unit->program);
    return unit;
}

UnitLoader::~UnitLoader() = default;

SourceUnit* UnitLoader::unitForPath(const KString& path) const
{
    auto found = m_unitsByPath.find(utf8View(path, m_lookupKey));
    return found == m_unitsByPath.end() ? nullptr : found->second;
}

int32_t UnitLoader::kindOf(const TypeReference* reference) const
{
    return m_compiler.typeRecord(reference).kind;
}

bool UnitLoader::takeReadAhead(const KString& path, KString& text) const
{
    m_takenMachine.reset();
    if (m_readAhead.empty())
        return false;
    auto found = m_readAhead.find(utf8View(path, m_lookupKey));
    if (found == m_readAhead.end())
        return false;
    AheadText ahead = std::move(found->second);
    m_readAhead.erase(found);
    m_takenMachine = std::move(ahead.machine);
    if (!ahead.onWorker) {
        text = std::move(ahead.text);
        return true;
    }
    // The drive is asked here, in the load's order, what the worker's read
    // answered.
    if (!m_compiler.activeCache()->takeReadText(path, text))
        return false;
    if (ahead.recorder)
        ahead.recorder->record(path, *ahead.read);
    return true;
}

KString UnitLoader::readSource(const KString& path) const
{
    if (KString text; takeReadAhead(path, text))
        return text;
    if (const KString* text = m_compiler.sourceOverride(path))
        return *text;
    // An editor's text of the file, saved or not, before the drive's.
    if (Compiler::FileContentCache* cache = m_compiler.fileContentCache()) {
        KString text;
        int32_t revision = 0;
        if (cache->content(path, text, revision))
            return text;
    }
    KString target;
    FS::Drive* drive = driveFor(path, target);
    if (!drive || !drive->rawFileExists(target))
        return KString();
    const KString bytes = drive->rawFile(target);
    return KString::fromUtf8(KStringRef(bytes));
}

const KString& UnitLoader::builtinFolder() const
{
    // Asked for most paths the load meets: the folder is made once per main path.
    if (m_builtinFolderOf != m_mainPath || m_builtinFolder.isEmpty()) {
        m_builtinFolderOf = m_mainPath;
        m_builtinFolder = folderPart(m_mainPath) + KString::fromLiteral("__kivo_builtin__/");
        m_builtinFolderKey = m_builtinFolder.isAscii() ? m_builtinFolder.toStdString() : std::string();
    }
    return m_builtinFolder;
}

bool UnitLoader::builtinPathOf(const KString& path, KString& builtinPath) const
{
    const KString& builtinFolder = this->builtinFolder();
    KString cleaned;
    if (m_mainPath.isEmpty() || !path.startsWith(builtinFolder) ||
        !FS::confinedRemainder(path.mid(builtinFolder.length()), cleaned) || cleaned.isEmpty())
        return false;
    builtinPath = KString::fromLiteral(":/") + cleaned;
    while (builtinPath.length() > 2 && builtinPath.endsWith(KChar('/')))
        builtinPath = builtinPath.left(builtinPath.length() - 1);
    return true;
}

FS::Drive* UnitLoader::driveFor(const KString& path, KString& target) const
{
    target = path;
    KString builtinPath;
    FS::Drive* builtin = FS::builtinDrive();
    if (!builtin || !builtinPathOf(path, builtinPath) || !builtin->rawFileExists(builtinPath))
        return m_drive;
    target = builtinPath;
    return builtin;
}

bool UnitLoader::isInternalUnit(const KString& path) const
{
    KString target;
    return driveFor(path, target) == FS::builtinDrive() && target != path;
}

KString UnitLoader::readListedFile(const KString& path) const
{
    if (KString text; takeReadAhead(path, text))
        return text;
    if (m_compiler.fileContentCache() || m_compiler.sourceOverride(path))
        return readSource(path);
    // The folder's listing has the file: no need to ask whether it exists.
    KString target;
    FS::Drive* drive = driveFor(path, target);
    return drive ? KString::fromUtf8(KStringRef(drive->rawFile(target))) : KString();
}

SourceUnit* UnitLoader::loadListed(const KString& path)
{
    // A folder X.kivo is a component bundle: its source is X.kivo/bundle.kivo,
    // and the unit stands under both paths.
    const bool bundle = isFolder(path);
    const KString file = bundle ? path + KString::fromLiteral("/bundle.kivo") : path;
    const KString text = bundle ? readSource(file) : readListedFile(file);
    SourceUnit* unit = loadUnit(text, file);
    if (bundle)
        m_unitsByPath.emplace(path.toStdString(), unit);
    // A file that is there but empty declares no element; only a missing
    // file reads as empty text without complaint.
    if (text.isEmpty())
        m_compiler.unitRecord(unit).errors.push_back(
            Error(file, 0, 0, 1, 1, KString::fromLiteral("Element declaration expected")));
    return unit;
}

SourceUnit* UnitLoader::loadUnit(const KString& text, const KString& path)
{
    const uint32_t dialect = (m_compiler.options() & Compiler::EnumFromInteger) || isInternalUnit(path) ? 1 : 0;
    // The file with the cursor is parsed here, with the cursor marked; the
    // cache's parse knows no cursor.
    const TextSpan* cursor =
        (m_compiler.options() & Compiler::SuggestionMode) ? m_compiler.completionSpan(path) : nullptr;
    SourceUnit* unit = cursor
        ? parseMarkedUnit(text, path, *cursor, int32_t(dialect * 4))
        : m_compiler.activeCache()->lookup(text, path, m_compiler.options(), int32_t(dialect * 4));
    UnitRecord& record = m_compiler.unitRecord(unit);
    record.name = Compiler::unitDisplayName(path, m_projectDirectory, &record.relativePath);
    record.errors = unit->errors;
    record.sourceFileId = registerSource(path, text, true, false, 0);
    if (Debug::Data* debug = m_compiler.debugData()) {
        if (Debug::SourceFile* file = debug->editableSourceFile(record.sourceFileId)) {
            file->displayName = record.name;
            file->relativePath = record.relativePath;
        }
    }
    m_units.push_back(unit);
    m_unitsByPath.emplace(std::string(utf8View(path, m_lookupKey)), unit);
    if (m_parsesAhead)
        parseAheadNamesOf(unit);
    loadStates(unit, int32_t(dialect * 4));
    m_compiler.buildEnums(unit);
    return unit;
}

uint16_t UnitLoader::registerSource(
    const KString& path, const KString& text, bool mustExist, bool isStates, uint32_t fileFlagBit)
{
    uint16_t id = 0;
    for (const auto& [reservedPath, reserved] : m_reservedSourceIds) {
        if (reservedPath == path)
            id = reserved;
    }
    if (!id)
        id = m_compiler.nextSourceFileId();
    Debug::Data* debug = m_compiler.debugData();
    if (!debug)
        return id;
    Debug::SourceFile* file = debug->addSourceFile(id, path);
    if (!file)
        return id;
    file->missing = !mustExist && text.isEmpty() ? 1 : 0;
    file->extra = m_loadingExtras ? 1 : 0;
    file->text = text;
    file->editorNames = KString::join(Compiler::editorDeclaration(text), KChar('.'));
    file->flags = static_cast<uint8_t>(
        (isStates ? Debug::SourceFile::StatesCompanion : 0) | (fileFlagBit ? Debug::SourceFile::ExtendedDialect : 0));
    return id;
}

void UnitLoader::registerMissing(const KString& path)
{
    Debug::Data* debug = m_compiler.debugData();
    if (!debug || debug->sourceFileId(path) != 0)
        return;
    if (Debug::SourceFile* file = debug->addSourceFile(m_compiler.nextSourceFileId(), path)) {
        file->missing = 1;
        file->extra = m_loadingExtras ? 1 : 0;
    }
}

void UnitLoader::parseAheadNamesOf(const SourceUnit* unit)
{
    if (!unit->program || unit->isStatesFile())
        return;
    // The same steps as resolve takes for a file's first name parts, up to
    // the file it would load: names it settles otherwise are left out, so
    // that only files the load reads are read ahead (and the drive is asked
    // only what the load asks).
    // The folder, its key and its listing are made for the first name that
    // may load a file (most files name native elements and values only).
    KString directory;
    std::string directoryKey;
    bool asciiDirectory = false;
    const FolderNames* listing = nullptr;
    const std::vector<KString>& parts = unit->componentName;
    std::string key;
    // The workers parse more slowly than this thread prepares (the load waits
    // for them throughout): a file that names many (the main file names the
    // whole project) hands its first names over at once and then batches
    // twice as large, rather than all of them at the end.
    size_t named = 0;
    size_t nextHandOver = 8;
    const auto handOver = [&] {
        if (++named < nextHandOver)
            return;
        nextHandOver *= 2;
        m_compiler.activeCache()->flushPrepared();
    };
    for (const IR::ProgramTypeReference& entry : unit->program->typeReferences) {
        const TypeReference* reference = entry.reference;
        if (!reference || reference->parent || reference->resolvedElement || reference->resolvedEnum ||
            reference->invalid)
            continue;
        const KString name = lastPart(reference);
        if (name == KString::fromLiteral("System") || name == KString::fromLiteral("$This") ||
            name == Compiler::projectName() || nativeElement(name) || TypeRegistry::valueTypeByName(name) ||
            ComponentTypeRegistry::instance()->isCoreName(name))
            continue;
        bool nativeChild = false;
        for (const TypeReference* child : reference->children)
            nativeChild = nativeChild || nativeElement(name + KString::fromLiteral(".") + lastPart(child));
        if (nativeChild)
            continue;
        if (!listing) {
            directory = folderPart(unit->path);
            directoryKey = folderKeyOf(unit->path, m_lookupKey);
            asciiDirectory = isAsciiKey(directoryKey);
            listing = &listFolder(directory);
        }
        for (size_t k = parts.size() + 1; k-- > 0;) {
            // A candidate the load has not read, that no override gives and
            // that the listing does not hold is passed by its key alone.
            const bool keyed = candidateKey(key, asciiDirectory, directoryKey, parts, k, name);
            if (keyed && !m_heldMainUnparsed && !m_compiler.hasSourceOverrides()) {
                if (m_unitsByPath.count(key))
                    break;
                if (!listing->count(std::string_view(key).substr(directoryKey.size())))
                    continue;
                // Listed, neither loaded nor overridden: the checks below
                // would say so again.
                const KString candidate = asciiPath(key);
                if (!isFolderAhead(candidate))
                    prepareAhead(candidate, key, true, directoryKey, *listing);
                handOver();
                break;
            }
            const KString candidate = keyed ? asciiPath(key) : candidateFile(directory, parts, k, name);
            if (!keyed)
                key = candidate.toStdString();
            if (m_unitsByPath.count(key) || (m_heldMainUnparsed && candidate == m_mainPath))
                break;
            const bool overridden = m_compiler.sourceOverride(candidate) != nullptr;
            if (!overridden && !listing->count(std::string_view(key).substr(directoryKey.size())))
                continue;
            // A bundle folder's source is read when it loads.
            if (overridden || !isFolderAhead(candidate))
                prepareAhead(candidate, key, !overridden, directoryKey, *listing);
            handOver();
            break;
        }
    }
    m_compiler.activeCache()->flushPrepared();
}

bool UnitLoader::readsOnWorker(const KString& path, bool listed) const
{
    // What readListedFile reads from the drive, where the drive may be read
    // from several threads: editor texts and overrides are the compiler's.
    if (!listed || m_compiler.fileContentCache() || m_compiler.sourceOverride(path) || !m_drive ||
        !(m_drive->flags() & FS::Drive::ConcurrentReads))
        return false;
    KString target;
    return driveFor(path, target) == m_drive;
}

void UnitLoader::prepareFile(const KString& path, const std::string& key, bool listed, int32_t option, bool companion)
{
    AheadText ahead;
    CompilerCache* cache = m_compiler.activeCache();
    // A companion's machine is compiled by the worker that parses it, in that
    // worker's pool, and handed over with its unit (loadStates).
    CompilerCache::Finish finish;
    bool optionalFinish = false;
    const uint32_t options = m_compiler.options();
    if (companion && Vador::MachineCompiler::compilesApart(options)) {
        ahead.machine = std::make_shared<AheadMachine>();
        finish = [machineAhead = ahead.machine, options](SourceUnit* unit, MemoryPool* pool, MemoryPool*) {
            auto machine = std::make_unique<Vador::MachineCompiler>();
            machine->compileApart(unit, pool, options);
            // Held by the worker's pool, after what its compile made there:
            // the machine goes first when that pool goes, on the thread that
            // tears the worker's builder down rather than on the load's.
            machineAhead->machine = pool->make<std::unique_ptr<Vador::MachineCompiler>>(std::move(machine))->get();
            machineAhead->unit = unit;
        };
    } else if (!companion && !(options & Compiler::NoSuggestionPasses)) {
        // The environment map's scans of the file's bodies read its syntax
        // alone: the worker makes them beside the parse, and the pass
        // replays them on the compile's thread. Not while the load waits for
        // the workers: a worker then makes them late, once it has no file to
        // parse, and the pass scans the file itself when they are not there
        // yet. The scans are published last, all at once.
        finish = [](SourceUnit* unit, MemoryPool*, MemoryPool* scans) {
            unit->recordedScans.store(EnvironmentMapPass::recordScans(*unit, *scans), std::memory_order_release);
        };
        optionalFinish = true;
    }
    if (!readsOnWorker(path, listed)) {
        ahead.text = listed ? readListedFile(path) : readSource(path);
        if (!ahead.text.isEmpty())
            cache->prepare(ahead.text, path, options, option, std::move(finish), optionalFinish);
        m_readAhead.emplace(key, std::move(ahead));
        return;
    }
    // The worker reads as readListedFile would: the same drive, the same
    // path, the bytes decoded alike. Through a recording drive the read is
    // entered when the load takes the text, with the stamp taken before the
    // worker's read and the digest of the bytes it read, so the record
    // describes exactly the text compiled.
    ahead.onWorker = true;
    ahead.recorder = m_recorder;
    KString target = path;
    target.ensureOwned();
    CompilerCache::Reader read;
    if (ahead.recorder) {
        ahead.read = std::make_shared<RecordingDriveRead>();
        read = [recorder = ahead.recorder, target, into = ahead.read] {
            *into = recorder->readApart(target);
            const KString text = KString::fromUtf8(KStringRef(into->bytes));
            into->bytes = KString();
            return text;
        };
    } else {
        read = [drive = m_drive, target] { return KString::fromUtf8(KStringRef(drive->rawFile(target))); };
    }
    m_readAhead.emplace(key, std::move(ahead));
    cache->prepareRead(std::move(read), path, options, option, std::move(finish), optionalFinish);
}

void UnitLoader::prepareAhead(const KString& path, const std::string& key, bool listed, const std::string& folderKey,
    const FolderNames& folderListing)
{
    const std::string suffixKey = ".kivo";
    if (m_readAhead.count(key))
        return;
    const uint32_t dialect = (m_compiler.options() & Compiler::EnumFromInteger) || isInternalUnit(path) ? 1 : 0;
    prepareFile(path, key, listed, int32_t(dialect * 4), false);
    // Its states companion, as loadStates finds and reads it.
    const KString suffix = KString::fromLiteral(".kivo");
    if (path.endsWith(KString::fromLiteral(".states.kivo")) || !key.ends_with(suffixKey))
        return;
    // The key in UTF-8 ends in the same ASCII suffix as the path, and its
    // last '/' ends the same folder: the companion's key, folder and name
    // are cut from it rather than converted again.
    std::string statesKey;
    statesKey.reserve(key.size() + 7);
    statesKey.append(key, 0, key.size() - suffixKey.size()).append(".states.kivo");
    if (m_readAhead.count(statesKey))
        return;
    // A narrow ASCII path's companion is the companion's key as text.
    const KString statesPath = !path.isUtf16() && path.isAscii()
        ? asciiPath(statesKey)
        : path.left(path.length() - suffix.length()) + KString::fromLiteral(".states.kivo");
    const bool overridden = m_compiler.sourceOverride(statesPath) != nullptr;
    if (!overridden) {
        const size_t nameAt = statesKey.rfind('/') + 1;
        const bool inFolder = nameAt == folderKey.size() && statesKey.compare(0, nameAt, folderKey) == 0;
        const FolderNames& names = inFolder ? folderListing : listFolder(folderPart(statesPath));
        if (!names.count(std::string_view(statesKey).substr(nameAt)))
            return;
    }
    prepareFile(statesPath, statesKey, !overridden, int32_t(dialect * 4) | 2, true);
}

void UnitLoader::loadStates(SourceUnit* unit, int32_t cacheOption)
{
    const KString suffix = KString::fromLiteral(".kivo");
    if (!unit->path.endsWith(suffix) || unit->path.endsWith(KString::fromLiteral(".states.kivo")))
        return;
    // Code suggestions need only the edited file's machine.
    if ((m_compiler.options() & Compiler::SuggestionMode) && unit->path != m_mainPath)
        return;
    // A narrow ASCII path's companion and its key are made from the path's
    // own bytes, once.
    std::string scratch;
    KString statesPath;
    std::string_view statesKey;
    if (!unit->path.isUtf16() && unit->path.isAscii()) {
        m_statesKey.assign(unit->path.constData(), size_t(unit->path.length()) - size_t(suffix.length()));
        m_statesKey.append(".states.kivo");
        statesPath = asciiPath(m_statesKey);
        statesKey = m_statesKey;
    } else {
        statesPath = unit->path.left(unit->path.length() - suffix.length()) + KString::fromLiteral(".states.kivo");
        statesKey = utf8View(statesPath, scratch);
    }
    // Most units have no companion: the folder's listing (read once) says
    // so without asking the drive for each of them.
    // Its name in the listing: the key past its last '/', which ends the
    // folder's key as it ends the folder (a folder listed before is found
    // by that part of the key).
    const bool overridden = m_compiler.hasSourceOverrides() && m_compiler.sourceOverride(statesPath);
    bool listed = overridden;
    if (!listed) {
        const size_t nameAt = statesKey.rfind('/') + 1;
        const auto folder = m_folderListings.find(statesKey.substr(0, nameAt));
        const FolderNames& names =
            folder != m_folderListings.end() ? folder->second : listFolder(folderPart(statesPath));
        listed = names.count(statesKey.substr(nameAt)) != 0;
    }
    const KString text = !listed ? KString() : overridden ? readSource(statesPath) : readListedFile(statesPath);
    const uint16_t sourceId = registerSource(statesPath, text, false, true, 0);
    if (text.isEmpty())
        return;
    SourceUnit* states = m_compiler.activeCache()->lookup(text, statesPath, m_compiler.options(), cacheOption | 2);
    UnitRecord& statesRecord = m_compiler.unitRecord(states);
    statesRecord.sourceFileId = sourceId;
    statesRecord.name = Compiler::unitDisplayName(statesPath, m_projectDirectory, &statesRecord.relativePath);
    Vador::MachineCompiler* machine = takeAheadMachine(states);
    if (machine) {
        machine->attach(&m_compiler, sourceId);
    } else {
        machine = m_compiler.pool()->make<Vador::MachineCompiler>();
        const bool edited = unit->path == m_mainPath;
        if (edited)
            m_compiler.setCompilingEditedStates(true);
        machine->compile(states, m_compiler.pool(), sourceId, &m_compiler);
        if (edited)
            m_compiler.setCompilingEditedStates(false);
    }
    // The machine compiler's list starts with the companion's parse errors.
    statesRecord.errors = machine->errors();
    statesRecord.machine = machine;
    UnitRecord& record = m_compiler.unitRecord(unit);
    record.machine = machine;
    record.statesUnit = states;
    m_statesUnits[unit] = states;
}

Vador::MachineCompiler* UnitLoader::takeAheadMachine(const SourceUnit* unit)
{
    // The lookup that gave unit waited for the worker that parsed it, if one
    // did: the machine is written, or the worker never had the file.
    const std::shared_ptr<AheadMachine> ahead = std::move(m_takenMachine);
    if (!ahead || ahead->unit != unit || !ahead->machine)
        return nullptr;
    // It lives as long as the unit, in the same pool.
    return ahead->machine;
}

SourceUnit* UnitLoader::statesUnitOf(const SourceUnit* unit) const
{
    auto found = m_statesUnits.find(unit);
    return found == m_statesUnits.end() ? nullptr : found->second;
}

bool UnitLoader::isBroken(const SourceUnit* unit) const
{
    if (!m_compiler.unitRecord(unit).errors.empty())
        return true;
    const SourceUnit* states = statesUnitOf(unit);
    return states && !m_compiler.unitRecord(states).errors.empty();
}

void UnitLoader::FolderNames::add(std::vector<KString> listing)
{
    if (listing.empty())
        return;
    m_listings.push_front(std::move(listing));
    const std::vector<KString>& names = m_listings.front();
    std::vector<std::string_view> all = std::move(m_names);
    all.reserve(all.size() + names.size());
    std::string scratch;
    for (const KString& name : names) {
        const std::string_view view = utf8View(name, scratch);
        if (!view.ends_with(".kivo"))
            continue;
        if (view.data() == scratch.data()) {
            m_converted.push_front(scratch);
            all.push_back(m_converted.front());
        } else {
            all.push_back(view);
        }
    }
    size_t slots = 16;
    while (slots < 2 * all.size())
        slots *= 2;
    m_slots.assign(slots, 0);
    m_names.clear();
    m_names.reserve(all.size());
    for (const std::string_view name : all)
        place(name);
}

void UnitLoader::FolderNames::place(std::string_view name)
{
    // A name listed twice (two listings) is placed once.
    const size_t mask = m_slots.size() - 1;
    size_t slot = std::hash<std::string_view>{}(name)&mask;
    for (; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        if (m_names[m_slots[slot] - 1] == name)
            return;
    }
    m_names.push_back(name);
    m_slots[slot] = uint32_t(m_names.size());
}

size_t UnitLoader::FolderNames::count(std::string_view name) const
{
    if (m_slots.empty())
        return 0;
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = std::hash<std::string_view>{}(name)&mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        if (m_names[m_slots[slot] - 1] == name)
            return 1;
    }
    return 0;
}

const UnitLoader::FolderNames& UnitLoader::listFolder(const KString& folder)
{
    const std::string_view keyView = utf8View(folder, m_listingKey);
    auto found = m_folderListings.find(keyView);
    if (found != m_folderListings.end())
        return found->second;
    const std::string key(keyView);
    FolderNames& names = m_folderListings[key];
    KString listed = folder;
    if (listed.endsWith(KString::fromLiteral("/")))
        listed = listed.left(listed.length() - 1);
    if (m_drive)
        names.add(m_drive->entryList(listed, 7));
    KString builtinPath;
    FS::Drive* builtin = FS::builtinDrive();
    const bool withBuiltin = builtin && builtinPathOf(listed, builtinPath);
    // Through a recording drive, the folders are listed by the drive it
    // records, apart from the record: each folder question is still entered
    // where the load asks it (isFolder), with the answer the listing gives,
    // so the record is that of a drive asked for each file.
    FS::Drive* folderLister = !m_drive || withBuiltin ? nullptr : m_recorder ? m_recorder->inner() : m_drive;
    if (folderLister && folderLister->listsFoldersAsIsDirIn(listed)) {
        // The listed files that are folders (bundles), as the drive's folder
        // answers would say: a listed file's folder question is then
        // answered here rather than by the drive.
        m_listedFolderNames[key].add(folderLister->entryList(listed, FS::Drive::Dirs | FS::Drive::Hidden));
    }
    if (withBuiltin)
        names.add(builtin->entryList(builtinPath, 7));
    return names;
}

void UnitLoader::endParseAhead(bool lateFinishes)
{
    if (!m_parsesAhead)
        return;
    m_parsesAhead = false;
    m_readAhead.clear();
    if (lateFinishes)
        m_compiler.activeCache()->endLoad();
    else
        m_compiler.activeCache()->endParseAhead();
    m_takenMachine.reset();
}

SourceUnit* UnitLoader::loadProject(const FS::Path& mainPath, bool lateFinishes)
{
    m_drive = mainPath.drive();
    m_recorder = dynamic_cast<RecordingDrive*>(m_drive);
    m_nativeElements.clear();
    const KString& path = mainPath.path();
    m_mainPath = path;
    m_projectDirectory =
        m_compiler.projectRootOverride().isEmpty() ? folderPart(path) : m_compiler.projectRootOverride();

    // Files are parsed ahead on worker threads while the load resolves
    // names; code suggestions parse the cursor's file marked, so they don't.
    m_parsesAhead = !(m_compiler.options() & Compiler::SuggestionMode) && m_compiler.activeCache()->parsesAhead();
    SourceUnit* main = unitForPath(path);
    if (!main) {
        const KString text = readSource(path);
        main = mayHoldMainBackUnparsed(path, text) ? holdMainBackUnparsed(path, text) : loadUnit(text, path);
    }
    if (m_compiler.loadsCompiledFilesOnly() && !m_heldMainUnparsed)
        loadCompiledFiles(main);
    else if (m_heldMainUnparsed)
        loadCompiledFiles(nullptr);
    for (size_t i = 0; i < m_units.size(); ++i) {
        resolveUnit(m_units[i]);
        if (m_cancelled) {
            endParseAhead();
            return nullptr;
        }
    }
    endParseAhead(lateFinishes);

    m_style = ProjectStyle();
    const KString stylePath = m_projectDirectory + Compiler::projectStyleFileName();
    const KString styleText = readSource(stylePath);
    registerSource(stylePath, styleText, true, false, 0);
    if (!styleText.isEmpty()) {
        SourceUnit* style = m_compiler.activeCache()->lookup(styleText, stylePath, m_compiler.options(), 0);
        if (style->errors.empty())
            collectProjectStyle(m_style, *style);
    }
    ensureDefaultTint(m_style);

    m_loadingExtras = true;
    const size_t firstExtra = m_units.size();
    // A load of some files takes the extra units among them only (loaded
    // above as listed files): the others are as the last whole load had
    // them.
    for (const KString& extra : m_compiler.extraUnitPaths()) {
        if (!m_compiler.loadsCompiledFilesOnly() && !unitForPath(extra))
            loadUnit(readSource(extra), extra);
    }
    for (size_t i = firstExtra; i < m_units.size(); ++i) {
        resolveUnit(m_units[i]);
        if (m_cancelled)
            return nullptr;
    }
    resolveLateReferences();
    propagateUnitErrors();
    m_compiler.setFilesLoaded(m_units.size() + (m_heldMain ? 1 : 0));
    // Loaded after all when a file named it.
    if (SourceUnit* loaded = m_heldMainUnparsed ? nullptr : unitForPath(path))
        return loaded;
    return main;
}

bool UnitLoader::mayHoldMainBackUnparsed(const KString& path, const KString& text) const
{
    // Only a load of some files that leaves the main file out, with nothing
    // that would read the main file's tree or its numbering on the way (debug
    // data, code suggestions; such a load leaves out the extra units it does
    // not compile); an empty main file is loaded, so that it is reported as
    // such.
    if (!m_compiler.loadsCompiledFilesOnly() || text.isEmpty() || m_compiler.debugData() ||
        (m_compiler.options() & Compiler::SuggestionMode))
        return false;
    for (const KString& compiled : m_compiler.compiledFiles()) {
        if (compiled == path)
            return false;
    }
    return true;
}

SourceUnit* UnitLoader::holdMainBackUnparsed(const KString& path, const KString& text)
{
    // The main file's text is read (an input of the compile), not parsed:
    // its names reach the whole project, and a load of some files needs only
    // its path unless one of them names it. The ids its load would take
    // first (its own and its states companion's) are kept for it.
    m_heldMainUnparsed = true;
    m_heldMainText = text;
    m_reservedSourceIds.emplace_back(path, m_compiler.nextSourceFileId());
    const KString suffix = KString::fromLiteral(".kivo");
    if (path.endsWith(suffix) && !path.endsWith(KString::fromLiteral(".states.kivo")))
        m_reservedSourceIds.emplace_back(
            path.left(path.length() - suffix.length()) + KString::fromLiteral(".states.kivo"),
            m_compiler.nextSourceFileId());
    KString* held = m_compiler.pool()->make<KString>(text);
    m_heldMain = m_compiler.pool()->make<SourceUnit>(path, KStringRef(held, 0, held->length()));
    // Its name, as a parse gives it (the main unit's name is asked for).
    m_heldMain->componentName = Compiler::componentNameForFile(Compiler::bundleFilePath(path));
    return m_heldMain;
}

SourceUnit* UnitLoader::loadHeldMain()
{
    // Loaded as at the start of the load, with the ids kept for it; it then
    // stands where the naming file put it in the load order.
    m_heldMain = nullptr;
    m_heldMainUnparsed = false;
    SourceUnit* main = loadUnit(m_heldMainText, m_mainPath);
    m_reservedSourceIds.clear();
    return main;
}

void UnitLoader::loadCompiledFiles(SourceUnit* main)
{
    // The main file stays out of the load until a loaded file names it: its
    // names reach the whole project (held back unparsed, main is null).
    bool mainCompiled = false;
    for (const KString& path : m_compiler.compiledFiles())
        mainCompiled = mainCompiled || (main && path == main->path);
    if (main && !mainCompiled) {
        std::erase(m_units, main);
        m_heldMain = main;
    }
    // A file the listing names, as a name resolving to it loads it (a
    // bundle's source by its folder).
    const KString bundleSource("/bundle.kivo");
    for (const KString& path : m_compiler.compiledFiles()) {
        if (unitForPath(path))
            continue;
        const KString folder = path.left(path.length() - bundleSource.length());
        if (path.endsWith(bundleSource) && isFolder(folder))
            loadListed(folder);
        else
            loadListed(path);
    }
}

void UnitLoader::resolveLateReferences()
{
    for (TypeReference* reference : m_unresolved) {
        TypeRecord& record = m_compiler.typeRecord(reference);
        if (record.kind != TypeRecord::Unresolved || !reference->parent)
            continue;
        const TypeRecord& parent = m_compiler.typeRecord(reference->parent);
        // Row types live on the component's root object: a file's first root,
        // or the root of a definition inside a file.
        const IR::Object* owner = nullptr;
        if (parent.kind == TypeRecord::Component) {
            const auto* source = static_cast<const SourceUnit*>(parent.target);
            if (source && source->program && !source->program->roots.empty())
                owner = source->program->roots.front();
        } else if (parent.kind == TypeRecord::Element) {
            owner = Compiler::elementRootObject(static_cast<const IR::Object*>(parent.target));
        }
        const Compiler::MetaObjectData* data = owner ? m_compiler.metaObjectData(owner) : nullptr;
        if (!data)
            continue;
        const KString segment = lastPart(reference);
        for (const NestedDatumType& entry : data->passData.nestedDatumTypes) {
            if (entry.name == segment && entry.descriptor) {
                record.kind = TypeRecord::Datum;
                record.target = entry.descriptor;
                break;
            }
        }
    }
}

void UnitLoader::resolveUnit(SourceUnit* unit)
{
    if (m_compiler.isCancelled()) {
        m_cancelled = true;
        return;
    }
    bool& done = m_resolved[unit];
    if (done || !unit->program)
        return;
    done = true;
    for (const IR::ProgramTypeReference& entry : unit->program->typeReferences) {
        if (entry.reference)
            resolve(entry.reference, unit, unit->path, KString(), 0);
        if (m_cancelled)
            return;
    }
    if (const Vador::MachineCompiler* machine = m_compiler.unitRecord(unit).machine) {
        for (TypeReference* reference : machine->referencedTypes()) {
            resolve(reference, unit, unit->path, KString(), 0);
            if (m_cancelled)
                return;
        }
    }
    // A completion target of the main unit may name types the unit does not:
    // they are loaded with it.
    ResolveCompilerTypeNames* target = m_compiler.typeNameResolver();
    if (target && m_compiler.typeNameRequestNode() && unit->path == m_mainPath) {
        target->run(m_compiler.typeNameRequestNode(), unit);
        for (TypeReference* reference : target->firstParts()) {
            resolve(reference, unit, unit->path, KString(), 0);
            if (m_cancelled)
                return;
        }
    }
}

KString UnitLoader::lastPart(const TypeReference* reference) const
{
    const KString& name = reference->name;
    return name.mid(name.lastIndexOf(KChar('.')) + 1);
}

void UnitLoader::resolveChildren(
    TypeReference* reference, SourceUnit* unit, const KString& folder, const KString& prefix, uint32_t mode)
{
    for (TypeReference* child : reference->children) {
        resolve(child, unit, folder, prefix, mode);
        if (m_cancelled)
            return;
    }
}

void UnitLoader::resolveEnumValues(TypeReference* reference, const IR::DynamicEnum* enumeration)
{
    const Compiler::EnumRecord* built = m_compiler.enumRecord(enumeration);
    for (TypeReference* child : reference->children) {
        const KString value = lastPart(child);
        if (!built)
            continue;
        for (size_t i = 0; i < built->cases.size(); ++i) {
            if (built->cases[i] == value) {
                TypeRecord& record = m_compiler.typeRecord(child);
                record.kind = TypeRecord::EnumerationValue;
                record.target = enumeration;
                record.number = i;
                record.enumId = built->position;
                break;
            }
        }
    }
}

void UnitLoader::resolveMembers(TypeReference* reference, const IR::Object* element)
{
    const IR::NameScope* scope = element ? element->scope : nullptr;
    for (TypeReference* child : reference->children) {
        const KString segment = lastPart(child);
        TypeRecord& record = m_compiler.typeRecord(child);
        IR::Object* found = scope ? scope->findElement(segment, IR::NameScope::Mode::Own) : nullptr;
        IR::DynamicEnum* enumeration = found || !scope ? nullptr : scope->findEnum(segment, IR::NameScope::Mode::Own);
        if (found) {
            record.kind = TypeRecord::Element;
            record.target = found;
            resolveMembers(child, found);
        } else if (enumeration) {
            setEnum(record, enumeration);
            resolveEnumValues(child, enumeration);
        } else {
            m_unresolved.push_back(child);
        }
    }
}

void UnitLoader::setEnum(TypeRecord& record, const IR::DynamicEnum* enumeration)
{
    record.kind = TypeRecord::Enumeration;
    record.target = enumeration;
    const Compiler::EnumRecord* built = m_compiler.enumRecord(enumeration);
    record.enumId = built ? built->position : 0;
}

const ComponentType* UnitLoader::nativeElement(const KString& name) const
{
    auto found = m_nativeElements.find(name);
    if (found != m_nativeElements.end())
        return found->second;
    const ComponentType* type = ComponentTypeRegistry::instance()->find(name, m_compiler.nativeLibraries());
    KString key = name;
    key.ensureOwned();
    m_nativeElements.emplace(std::move(key), type);
    return type;
}

void UnitLoader::resolveNativeMembers(TypeReference* reference, const ComponentType* type)
{
    for (TypeReference* child : reference->children) {
        const KString segment = lastPart(child);
        TypeRecord& record = m_compiler.typeRecord(child);
        auto nested = type ? type->ownNames.find(segment) : ComponentTypeNameTable::const_iterator();
        if (type && nested != type->ownNames.end()) {
            record.kind = TypeRecord::NativeType;
            record.target = nested->second;
            m_compiler.attachCompileHooks(child, nested->second);
            resolveNativeMembers(child, nested->second);
        } else if (const ComponentType* flat = type && !type->name.isEmpty()
                ? nativeElement(type->name + KString::fromLiteral(".") + segment)
                : nullptr) {
            // A built-in kind registered under its dotted name ("Animation.Tween").
            record.kind = TypeRecord::NativeType;
            record.target = flat;
            m_compiler.attachCompileHooks(child, flat);
            resolveNativeMembers(child, flat);
        } else if (const uint32_t id = TypeRegistry::valueTypeByName(child->name)) {
            record.kind = TypeRecord::Value;
            record.number = id;
        }
    }
}

void UnitLoader::resolve(
    TypeReference* reference, SourceUnit* unit, const KString& folder, const KString& prefix, uint32_t mode)
{
    TypeRecord& record = m_compiler.typeRecord(reference);
    const KString segment = lastPart(reference);
    if (!reference->parent && segment == KString::fromLiteral("System"))
        return;
    // Names the file itself declares.
    if (reference->resolvedElement) {
        record.kind = TypeRecord::Element;
        record.target = reference->resolvedElement;
        resolveMembers(reference, reference->resolvedElement);
        return;
    }
    if (reference->resolvedEnum) {
        setEnum(record, reference->resolvedEnum);
        resolveEnumValues(reference, reference->resolvedEnum);
        return;
    }
    if (reference->invalid)
        return;
    const KString name = prefix.isEmpty() ? segment : prefix + KString::fromLiteral(".") + segment;
    if (!reference->parent && (prefix.isEmpty() || (mode & ForcedNative))) {
        if (const ComponentType* type = nativeElement(name)) {
            record.kind = TypeRecord::NativeType;
            record.target = type;
            m_compiler.attachCompileHooks(reference, type);
            resolveNativeMembers(reference, type);
            return;
        }
    }
    if (!reference->parent && prefix.isEmpty() && !reference->children.empty()) {
        // A prefix that only built-in types share ("Model" of "Model.Json"):
        // its children are registered under their full names.
        bool found = false;
        for (TypeReference* child : reference->children) {
            if (const ComponentType* type = nativeElement(name + KString::fromLiteral(".") + lastPart(child))) {
                TypeRecord& childRecord = m_compiler.typeRecord(child);
                childRecord.kind = TypeRecord::NativeType;
                childRecord.target = type;
                m_compiler.attachCompileHooks(child, type);
                resolveNativeMembers(child, type);
                found = true;
            }
        }
        if (found && !nativeElement(name) && !TypeRegistry::valueTypeByName(name)) {
            // A built-in module of the same name ("Apple", beside the native
            // "Apple.Feedback") holds the other children.
            const KString builtinModule = builtinFolder() + name;
            if (isFolder(builtinModule)) {
                record.kind = TypeRecord::Folder;
                for (TypeReference* child : reference->children) {
                    if (m_compiler.typeRecord(child).kind == TypeRecord::Unresolved)
                        resolve(child, nullptr, builtinModule + KString::fromLiteral("/"), KString(), 0);
                    if (m_cancelled)
                        return;
                }
            }
            return;
        }
    }
    if (!reference->parent) {
        if (const uint32_t id = TypeRegistry::valueTypeByName(name)) {
            record.kind = TypeRecord::Value;
            record.number = id;
            for (TypeReference* child : reference->children) {
                if (const ComponentType* type = nativeElement(child->name)) {
                    TypeRecord& childRecord = m_compiler.typeRecord(child);
                    childRecord.kind = TypeRecord::NativeType;
                    childRecord.target = type;
                    m_compiler.attachCompileHooks(child, type);
                    resolveNativeMembers(child, type);
                }
            }
            return;
        }
        if (!(mode & InLibrary) && prefix.isEmpty() && ComponentTypeRegistry::instance()->isCoreName(name)) {
            resolve(reference, nullptr, folderPart(m_mainPath) + KString::fromLiteral("__kivo_builtin__/$Core/"),
                KString(), InLibrary);
            return;
        }
    }
    if (!reference->parent && prefix.isEmpty()) {
        if (segment == KString::fromLiteral("$This") && unit) {
            record.kind = TypeRecord::Component;
            record.target = unit;
            return;
        }
        if (segment == Compiler::projectName()) {
            resolveChildren(reference, nullptr, folder, KString(), mode);
            return;
        }
    }

    // The folder's key finds its listing; the folder as text is made only
    // where a path is joined from it (most names load or find a file by key).
    const std::string directoryKey = folderKeyOf(folder, m_lookupKey);
    const bool asciiDirectory = isAsciiKey(directoryKey);
    std::optional<KString> directoryText;
    const auto directory = [&]() -> const KString& {
        if (!directoryText)
            directoryText = folderPart(folder);
        return *directoryText;
    };
    const auto listed = m_folderListings.find(directoryKey);
    const FolderNames& listing = listed != m_folderListings.end() ? listed->second : listFolder(directory());
    static const std::vector<KString> noParts;
    const std::vector<KString>& parts = unit ? unit->componentName : noParts;
    const bool quick = !m_heldMainUnparsed && !m_compiler.hasSourceOverrides() && !m_compiler.debugData();
    std::string key;
    for (size_t k = parts.size() + 1; k-- > 0;) {
        // A candidate the load has not read, that no override gives, that
        // the listing does not hold and that no debug data records as
        // missing is passed by its key alone.
        const bool keyed = candidateKey(key, asciiDirectory, directoryKey, parts, k, name);
        SourceUnit* target = nullptr;
        if (keyed && quick) {
            // Loaded, listed or passed, each asked once.
            auto loaded = m_unitsByPath.find(key);
            if (loaded != m_unitsByPath.end())
                target = loaded->second;
            else if (!listing.count(std::string_view(key).substr(directoryKey.size())))
                continue;
            else
                target = loadListed(asciiPath(key));
        } else {
            const KString candidate = keyed ? asciiPath(key) : candidateFile(directory(), parts, k, name);
            if (!keyed)
                key = candidate.toStdString();
            auto loaded = m_unitsByPath.find(key);
            target = loaded == m_unitsByPath.end() ? nullptr : loaded->second;
            if (!target && m_heldMainUnparsed && candidate == m_mainPath)
                target = loadHeldMain();
            if (!target) {
                if (m_compiler.sourceOverride(candidate))
                    target = loadUnit(readSource(candidate), candidate);
                else if (listing.count(std::string_view(key).substr(directoryKey.size())))
                    target = loadListed(candidate);
                else
                    registerMissing(candidate);
            }
        }
        if (target == m_heldMain && target) {
            // A compiled file names the main file: it loads with them.
            m_units.push_back(m_heldMain);
            m_heldMain = nullptr;
        }
        if (target) {
            // The new unit is resolved in its turn by the load loop.
            record.kind = TypeRecord::Component;
            record.target = target;
            resolveChildren(reference, unit, folder, name, mode);
            return;
        }
    }

    if (reference->parent) {
        const TypeRecord& parent = m_compiler.typeRecord(reference->parent);
        if (parent.kind == TypeRecord::Element) {
            // Children of a component definition were resolved with it.
            return;
        }
        if (parent.kind == TypeRecord::Enumeration) {
            // Values of an enumeration were resolved with it.
            return;
        }
        const auto* target =
            parent.kind == TypeRecord::Component ? static_cast<const SourceUnit*>(parent.target) : nullptr;
        const IR::NameScope* scope = target && target->program ? target->program->rootScope : nullptr;
        const TopLevelHit hit = findTopLevel(scope, segment);
        if (IR::Object* element = hit.element) {
            record.kind = TypeRecord::Element;
            record.target = element;
            resolveMembers(reference, element);
            return;
        } else if (IR::DynamicEnum* enumeration = hit.enumeration) {
            setEnum(record, enumeration);
            resolveEnumValues(reference, enumeration);
            return;
        } else if (parent.kind == TypeRecord::Component) {
            m_unresolved.push_back(reference);
        }
        resolveChildren(reference, unit, folder, name, mode);
        return;
    }
    if (!prefix.isEmpty() || (mode & InLibrary)) {
        resolveChildren(reference, unit, folder, name, mode & ~InLibrary);
        return;
    }
    if (isFolderNamed(directory(), asciiDirectory ? &directoryKey : nullptr, name)) {
        record.kind = TypeRecord::Folder;
        resolveChildren(reference, nullptr, directory() + name + KString::fromLiteral("/"), KString(), 0);
        return;
    }
    const KString& builtin = builtinFolder();
    if (isFolderNamed(builtin, m_builtinFolderKey.empty() ? nullptr : &m_builtinFolderKey, name)) {
        record.kind = TypeRecord::Folder;
        resolveChildren(reference, nullptr, builtin + name + KString::fromLiteral("/"), KString(), 0);
        return;
    }
    resolveChildren(reference, unit, folder, name, mode | ForcedNative);
}

bool UnitLoader::isFolderNamed(const KString& folder, const std::string* folderKey, const KString& name)
{
    // Most such names are asked in every file that uses them ("State" in
    // each companion) and are no folder: an answer the load has already
    // entered is found by its key, without the path.
    if (folderKey) {
        m_folderKey.assign(*folderKey);
        if (appendAscii(m_folderKey, name)) {
            const auto found = m_folders.find(m_folderKey);
            if (found != m_folders.end() && !found->second.unrecorded)
                return found->second.folder;
        }
    }
    return isFolder(folder + name);
}

bool UnitLoader::isFolder(const KString& path)
{
    const std::string_view key = utf8View(path, m_folderKey);
    auto found = m_folders.find(key);
    if (found != m_folders.end()) {
        FolderAnswer& answer = found->second;
        if (answer.unrecorded) {
            answer.unrecorded = false;
            m_recorder->recordFolder(path, answer.driveFolder);
        }
        return answer.folder;
    }
    FolderAnswer answer;
    if (!listedFolderAnswer(key, answer.driveFolder))
        answer.driveFolder = m_drive && m_drive->isDir(path);
    else if (m_recorder)
        // The listing was asked apart from the record: the question is
        // entered here, with the answer the drive's isDir would have given.
        m_recorder->recordFolder(path, answer.driveFolder);
    KString builtinPath;
    FS::Drive* builtin = FS::builtinDrive();
    answer.folder = answer.driveFolder || (builtin && builtinPathOf(path, builtinPath) && builtin->isDir(builtinPath));
    m_folders.emplace(std::string(key), answer);
    return answer.folder;
}

bool UnitLoader::listedFolderAnswer(std::string_view path, bool& folder) const
{
    if (m_listedFolderNames.empty())
        return false;
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view directory = path.substr(0, slash + 1);
    const auto folders = m_listedFolderNames.find(directory);
    if (folders == m_listedFolderNames.end())
        return false;
    const std::string_view name = path.substr(slash + 1);
    const auto listing = m_folderListings.find(directory);
    if (listing == m_folderListings.end() || !listing->second.count(name))
        return false;
    folder = folders->second.count(name) != 0;
    return true;
}

bool UnitLoader::isFolderAhead(const KString& path)
{
    if (!m_recorder)
        return isFolder(path);
    const std::string_view key = utf8View(path, m_folderKey);
    if (auto found = m_folders.find(key); found != m_folders.end())
        return found->second.folder;
    FolderAnswer answer;
    if (!listedFolderAnswer(key, answer.driveFolder))
        answer.driveFolder = m_recorder->isDirApart(path);
    answer.unrecorded = true;
    KString builtinPath;
    FS::Drive* builtin = FS::builtinDrive();
    answer.folder = answer.driveFolder || (builtin && builtinPathOf(path, builtinPath) && builtin->isDir(builtinPath));
    m_folders.emplace(std::string(key), answer);
    return answer.folder;
}

void UnitLoader::propagateUnitErrors()
{
    auto broken = [this](const SourceUnit* unit) { return isBroken(unit); };
    bool any = false;
    for (const SourceUnit* unit : m_units)
        any = any || broken(unit);
    // Units released by the compile are read no more: what failed after the
    // release is the compiler's own error on the main file, which no file
    // imports.
    if (!any || m_compiler.unitsReleased())
        return;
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
                if (record.kind != TypeRecord::Component || target == unit ||
                    (record.flags & TypeRecord::ErrorsReported) || !broken(target))
                    continue;
                record.flags |= TypeRecord::ErrorsReported;
                Error error(unit->path, reference->firstLocation(), KString::fromLiteral("Element contains errors"));
                error.setSeverity(3);
                m_compiler.unitRecord(unit).errors.push_back(error);
                changed = true;
            }
        }
    }
}

void UnitLoader::checkImports()
{
    for (SourceUnit* unit : m_units) {
        unit->imports.forEach([&](const KString&, TypeReference* reference) {
            const int32_t kind = m_compiler.typeRecord(reference).kind;
            if (kind == TypeRecord::NativeType || kind == TypeRecord::Component)
                return;
            m_compiler.unitRecord(unit).errors.push_back(
                Error(unit->path, reference->firstLocation(), KString::fromLiteral("Import is not an element")));
        });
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
    Compiler::sortErrors(errors);
    return errors;
}

} // namespace Helium
