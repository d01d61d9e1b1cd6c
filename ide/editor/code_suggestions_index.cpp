// The component index of completion: the components of the edited file's
// folder and of the built-in modules, parsed once into the index cache and
// built anew whenever the folder changes; the texts it read serve the
// compilers of completion and symbol information.

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "ide/editor/code_suggestions_builders.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

namespace {

using Shared = KivoCodeSuggestions::Shared;

// Watches by number: a report that comes after its watch ended (or its
// engine went) finds nothing.
std::mutex g_watchesMutex;
// The table is allocated once and never deleted, so a late report during program exit still finds
// a live map. Callers hold g_watchesMutex around each use. Its weak pointers do not keep a Shared
// alive.
std::map<uint64_t, std::weak_ptr<Shared>>& watches()
{
    static auto* table = new std::map<uint64_t, std::weak_ptr<Shared>>();
    return *table;
}
// Starts at 1 because a watchId of 0 means no watch. It is read and advanced under g_watchesMutex.
uint64_t g_nextWatch = 1;

// userData carries the watch number, not a pointer, so a stale report cannot touch freed memory.
// The table lock is released before the rebuild, which reads files, and the local shared pointer
// keeps the state alive until the rebuild returns.
void folderChanged(FS::Drive*, KString, void* userData)
{
    std::shared_ptr<Shared> shared;
    {
        std::lock_guard<std::mutex> lock(g_watchesMutex);
        const auto found = watches().find(uint64_t(reinterpret_cast<uintptr_t>(userData)));
        if (found != watches().end())
            shared = found->second.lock();
    }
    if (shared && shared->alive)
        shared->rebuildComponentIndex();
}

// Both addWatcher and removeWatcher are given a value built here, so the same loop and number
// yield the same fields for registering and for removing.
FS::Watcher watcherFor(EventLoop* loop, uint64_t id)
{
    FS::Watcher watcher;
    watcher.loop = loop;
    watcher.callback = folderChanged;
    watcher.userData = reinterpret_cast<void*>(uintptr_t(id));
    return watcher;
}

KString statesPathOf(const KString& path)
{
    return KivoCodeSuggestionsBuilders::statesPath(path);
}

// A linear search by exact name, skipping null slots; the first match wins.
const MetaObject* registeredClass(const KString& name)
{
    const uint32_t count = TypeRegistry::classCount();
    for (uint32_t i = 0; i < count; ++i) {
        const MetaObject* meta = TypeRegistry::classAt(i);
        if (meta && meta->name() == name)
            return meta;
    }
    return nullptr;
}

} // namespace

// On a miss text and revision are left untouched. A hit may carry empty text, because indexFolder
// also records files it could not read and companions that do not exist.
bool KivoCodeSuggestions::Shared::FileContents::content(const KString& path, KString& text, int32_t& revision)
{
    const auto found = files.find(path);
    if (found == files.end())
        return false;
    text = found->second.first;
    revision = found->second.second;
    return true;
}

// Moves the watch in a fixed order: remove the old one, replace the fields, register the new one,
// then rebuild. A null path or one without a drive ends with no watch and an empty index.
void KivoCodeSuggestions::Shared::setWorkerFilename(const FS::Path& path, EventLoop* loop)
{
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        // The old watch has to go first, while watchedFolder, workerLoop and watchId still
        // describe it; the lines below overwrite them.
        if (watchedDrive && watchId) {
            watchedDrive->removeWatcher(watchedFolder, watcherFor(workerLoop, watchId));
            std::lock_guard<std::mutex> tableLock(g_watchesMutex);
            watches().erase(watchId);
        }
        watchedDrive = nullptr;
        watchId = 0;
        workerFilename = path;
        componentName = Helium::Compiler::componentNameForFile(path.path());
        workerLoop = loop;
        // Once closeWatch has run, a call still queued on the worker must not register a new
        // watch, since nothing would remove it.
        if (!path.isNull() && path.drive() && !watchClosed) {
            {
                std::lock_guard<std::mutex> tableLock(g_watchesMutex);
                watchId = g_nextWatch++;
                // The number enters the table before addWatcher runs, so even an immediate report
                // can find its Shared.
                watches()[watchId] = weak_from_this();
            }
            watchedDrive = path.drive();
            watchedFolder = path.directory();
            watchedDrive->addWatcher(watchedFolder, watcherFor(loop, watchId));
        }
    }
    // Runs after watchMutex is released, so closeWatch on another thread does not wait for the
    // folder to be read and parsed.
    rebuildComponentIndex();
}

// Takes watchMutex before g_watchesMutex, the same order as setWorkerFilename; reversing it in
// either place could deadlock. A second call finds no watch and does nothing more.
void KivoCodeSuggestions::Shared::closeWatch()
{
    std::lock_guard<std::mutex> lock(watchMutex);
    watchClosed = true;
    if (watchedDrive && watchId) {
        watchedDrive->removeWatcher(watchedFolder, watcherFor(workerLoop, watchId));
        std::lock_guard<std::mutex> tableLock(g_watchesMutex);
        watches().erase(watchId);
    }
    watchedDrive = nullptr;
    watchId = 0;
}

// Starts from nothing each time: old entries and texts are dropped before the file name is
// checked, so a field without a file keeps no stale components.
void KivoCodeSuggestions::Shared::rebuildComponentIndex()
{
    componentIndex.clear();
    contents.files.clear();
    indexBuilds.fetch_add(1);
    if (workerFilename.isNull() || !workerFilename.drive())
        return;
    FS::Drive* drive = workerFilename.drive();
    const KString folder = workerFilename.directory();
    indexFolder(drive, folder, folder, KString());
    // The built-in modules: their folders under the project's
    // "__kivo_builtin__" are the built-in drive's.
    static const char* const modules[] = {"$Core", "Apple", "Material"};
    for (const char* module : modules) {
        const KString name(module);
        // Components of "$Core" get no module part in their name. A file Button.kivo there is
        // indexed as "Button", the one in "Apple" as "Apple.Button".
        const KString prefix = name == KString("$Core") ? KString() : name;
        const KString projectFolder = folder + KString("/__kivo_builtin__/") + name;
        if (FS::Drive* builtin = FS::builtinDrive())
            indexFolder(builtin, projectFolder, KString(":/") + name, prefix);
    }
    // Comes after the lookups for all folders, which have by then named the units that the new
    // entries point to.
    indexCache->sweep();
}

// listed is where the drive reads from, folder is the path the compilers will ask for. They are
// equal for the edited file's folder; for a module they differ, as in ":/Apple" against
// "<folder>/__kivo_builtin__/Apple".
void KivoCodeSuggestions::Shared::indexFolder(
    FS::Drive* drive, const KString& folder, const KString& listed, const KString& prefix)
{
    const KString self = workerFilename.fileName();
    const bool sameFolder = folder == workerFilename.directory();
    for (const KString& name : drive->entryList(listed, FS::Drive::Files)) {
        // The edited file is left out, so neither the index nor the cached contents hold its text
        // from the drive.
        if (sameFolder && name == self)
            continue;
        const std::vector<KString> fileParts = Helium::Compiler::componentNameForFile(name);
        if (fileParts.empty())
            continue;
        IndexEntry entry;
        entry.prefix = prefix;
        if (!prefix.isEmpty())
            entry.parts.push_back(prefix);
        entry.parts.insert(entry.parts.end(), fileParts.begin(), fileParts.end());
        // The compilers know a file by its path under the project folder.
        entry.path = folder + KString("/") + name;
        const KString listedPath = listed + KString("/") + name;
        const KString text =
            drive->rawFileExists(listedPath) ? KString::fromUtf8(drive->rawFile(listedPath)) : KString();
        const KString statesName = statesPathOf(listedPath);
        const KString statesText = !statesName.isEmpty() && drive->rawFileExists(statesName)
            ? KString::fromUtf8(drive->rawFile(statesName))
            : KString();
        contents.files[entry.path] = {text, 0};
        // The companion was read under its listed path but is stored under the compilers' path. It
        // is stored even when empty, so content() answers for it too.
        const KString statesPath = statesPathOf(entry.path);
        if (!statesPath.isEmpty())
            contents.files[statesPath] = {statesText, 0};
        const bool module = !prefix.isEmpty();
        entry.unit = indexCache->lookup(text, entry.path, module ? 4 : 0, module ? 128 : 0);
        if (!statesText.isEmpty())
            entry.statesUnit = indexCache->lookup(statesText, statesPath, module ? 6 : 2, module ? 128 : 0);
        // std::move is only a cast here: operator[] copies the key from entry.parts before the
        // assignment empties the entry.
        componentIndex[entry.parts] = std::move(entry);
    }
}

// parts already begins with the module prefix, so the prefix is not added again: {"Apple",
// "Button"} gives "Apple.Button".
KString KivoCodeSuggestions::Shared::dottedName(const IndexEntry& entry)
{
    KString out;
    for (size_t i = 0; i < entry.parts.size(); ++i)
        out += (i ? KString(".") : KString()) + entry.parts[i];
    return out;
}

const MetaObject* KivoCodeSuggestions::Shared::resolvedType(const IndexEntry& entry) const
{
    std::set<const IndexEntry*> visited;
    return resolvedType(entry, visited);
}

const MetaObject* KivoCodeSuggestions::Shared::resolvedType(
    const IndexEntry& entry, std::set<const IndexEntry*>& visited) const
{
    // If A's root is B and B's root is A, the second visit to A fails to insert and the search
    // ends with null.
    if (!visited.insert(&entry).second)
        return nullptr;
    const Helium::IR::Program* program = entry.unit ? entry.unit->program : nullptr;
    if (!program || program->roots.empty() || !program->roots.front())
        return nullptr;
    const KString typeName = program->roots.front()->typeName;
    if (typeName.isEmpty())
        return nullptr;
    // A registered class takes precedence over a component of the same name.
    if (const MetaObject* meta = registeredClass(typeName))
        return meta;
    // A component: qualified by all of this one's module path parts, then
    // by one fewer, down to none.
    const std::vector<KString> written = typeName.split(KChar('.'));
    // For an entry Apple.Controls.Button whose root is "Base", keep runs 2, 1, 0 and the keys
    // tried are Apple.Controls.Base, Apple.Base and Base. The component's own last part is never
    // used as a qualifier.
    for (size_t keep = entry.parts.size(); keep-- > 0;) {
        std::vector<KString> key(entry.parts.begin(), entry.parts.begin() + long(keep));
        key.insert(key.end(), written.begin(), written.end());
        const auto found = componentIndex.find(key);
        // The nearest match decides: if it resolves to null, outer names are not tried.
        if (found != componentIndex.end())
            return resolvedType(found->second, visited);
    }
    return nullptr;
}
