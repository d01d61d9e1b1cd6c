/*
 * Decides when the open project is built and publishes the outcome. A change of open file selects
 * the project folder and the main file, the builder compiles on its worker, and buildFinished
 * stores the result together with a record of every question the compile asked. Each path in that
 * record is watched; a later file or editor change asks the questions again and builds only when
 * an answer differs. While a build runs the previous result is set aside, so undoing an edit can
 * bring it back without waiting for a compile.
 */
#include "ide/project/editing/build_manager.h"

#include "compiler/cache/compiler_cache.h"
#include "compiler/common/compile_options.h"
#include "compiler/components/compiler.h"
#include "compiler/components/source_unit.h"
#include "core/eventloop/event_loop.h"
#include "core/localisation/localisation.h"
#include "core/log/kdebug.h"
#include "core/text/platform/text_font_path.h"
#include "ide/project/editing/build_compiler.h"
#include "ide/project/editing/editor_file.h"
#include "ide/project/editing/project_source.h"
#include "ide/project/editing/unsaved_text_drive.h"
#include "ide/shell/kivo_ide.h"
#include "vm/debug/debug_data.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace {

// Record entries name paths as UTF-8 bytes while drives take KString; the sets and comparisons
// against the record use this form.
std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

// Holds the state behind KivoBuildManager. A non-null debugData means a result is on show, with or
// without errors; while a build runs it is null and the previous result, if there is one, sits in
// keptData. Much of the logic below tells these states apart by those two pointers.
class KivoBuildManagerPrivate : public DelegateReceiver {
public:
    // With flags 0 the builder makes debug data for each build, even one that ends in errors. The
    // tests of debugData for "there is a result" depend on that.
    explicit KivoBuildManagerPrivate(KivoBuildManager* owner) : q(owner), builder(0) { }

    KivoBuildManager* q;
    KivoProjectSource* source = nullptr;
    // Watcher callbacks and the UI timer run on the main loop, which
    // outlives every manager: a delivery still queued when a watch is
    // removed finds it marked removed and does nothing.
    EventLoop* loop = EventLoop::mainLoop();
    KivoBuildCompiler builder;
    Helium::CompilerCache styleCache;
    bool building = false;
    // Zero means no timer is running.
    uint64_t uiTimer = 0;
    Helium::ProjectRecord projectRecord;
    FS::Path projectFolder, projectRecordPath, stylePath, recordMainFile, openFile, mainFile;
    FS::Path localizationPath;
    std::vector<Helium::ProjectStyle::Color> projectColors;
    std::unique_ptr<Localisation> localization;
    std::shared_ptr<TextGlyphCache::FontPath> projectFonts;
    // The last build's record and the paths it asked about, watched on
    // watchedDrive (retained).
    FS::Drive* watchedDrive = nullptr;
    std::vector<KString> watchedFiles;
    // What the last delivered build asked and was told: the manifest can be replayed as a whole,
    // the key stands for all its answers, and the entries allow asking about a single path. These
    // stay as they are during the next build.
    std::string recordManifest;
    std::string recordKey;
    std::vector<Helium::CompileInputs::Entry> recordEntries;
    bool recordComplete = true;
    KString mainComponentName;
    std::vector<Helium::Error> errors;
    std::shared_ptr<Helium::Debug::Data> debugData;
    // The last result, kept while a build runs: when the files come back to
    // what it read (an edit undone), it is shown again and the build dropped.
    KString keptName;
    std::vector<Helium::Error> keptErrors;
    std::shared_ptr<Helium::Debug::Data> keptData;
    std::function<void(const KString&, bool)> rootPropertyHook;
    std::function<void(unsigned)> buildTimeHook;

    // Watches are removed by comparing values, so a watcher built afresh from the same loop,
    // callback and this matches the one added earlier.
    FS::Watcher watcher(void (*callback)(FS::Drive*, KString, void*)) { return FS::Watcher{loop, callback, this}; }
    static void recordFileChanged(FS::Drive*, KString, void* self)
    {
        static_cast<KivoBuildManagerPrivate*>(self)->reloadProjectRecord();
    }
    static void styleFileChanged(FS::Drive*, KString, void* self)
    {
        static_cast<KivoBuildManagerPrivate*>(self)->reloadColors();
    }
    static void localizationFolderChanged(FS::Drive*, KString, void* self)
    {
        static_cast<KivoBuildManagerPrivate*>(self)->reloadLocalization();
    }
    static void buildFileChanged(FS::Drive*, KString path, void* self)
    {
        static_cast<KivoBuildManagerPrivate*>(self)->checkFile(path, true);
    }

    // Errors give warnings true and validBuild false, a clean build the reverse, and no main file
    // gives false for both. A starting build writes nothing, so the hook's last values stand until
    // a result arrives.
    void writeRoot(bool warnings, bool validBuild)
    {
        if (rootPropertyHook) {
            rootPropertyHook(KString("warnings"), warnings);
            rootPropertyHook(KString("validBuild"), validBuild);
        }
    }

    void startUiTimer()
    {
        // A timer already running is left alone, so steady typing does not keep pushing the tick
        // back. A build that ends before the first tick stops the timer, and buildChangedUi then
        // fires just for the result, not for the cleared state in between.
        if (uiTimer == 0)
            uiTimer = loop->startTimer(KivoBuildManager::UiTickMs, [this] { q->buildChangedUi.emit(); });
    }
    void stopUiTimer()
    {
        if (uiTimer != 0) {
            loop->stopTimer(uiTimer);
            uiTimer = 0;
        }
    }

    void clearBuild()
    {
        // When an edit arrives during a build debugData is already null, and the result kept
        // earlier must stay. Example: result A is on show, the first edit keeps A, and a second
        // edit before the build ends still keeps A.
        if (debugData) {
            keptData = std::move(debugData);
            keptName = mainComponentName;
            keptErrors = errors;
        }
        debugData.reset();
        mainComponentName = KString();
        errors.clear();
        if (building)
            startUiTimer();
        q->buildChanged.emit();
    }

    void dropKeptResult()
    {
        // The last build's records are freed off the path of the one that
        // replaces them.
        builder.release(std::move(keptData));
        keptName = KString();
        keptErrors.clear();
    }

    // Builds again after an edit: the kept result may come back.
    void rebuild()
    {
        builder.cancel();
        // Set before clearBuild, which starts the UI timer only when a build is under way.
        building = true;
        clearBuild();
        std::vector<FS::Path> extra;
        if (source && !source->currentProjectRoot().isNull())
            extra = source->componentFiles();
        // The unsaved texts are passed as they are now; a later edit comes in through
        // editorFileChanged.
        builder.compile(KivoEditorFile::modifiedFiles(mainFile.drive()), mainFile, extra);
    }

    // Builds for another main file or other options: the kept result is
    // not what such a build would give.
    void startBuild()
    {
        dropKeptResult();
        rebuild();
    }

    void restoreKeptResult()
    {
        // Cancelling makes the running build deliver nothing, so it cannot overwrite the restored
        // result. The watches and the record need no change: they still describe the kept result,
        // because only a delivered build replaces them.
        builder.cancel();
        building = false;
        debugData = std::move(keptData);
        mainComponentName = keptName;
        errors = keptErrors;
        // keptData was moved out above, so this clears just the kept name and errors and releases
        // no records.
        dropKeptResult();
        writeRoot(!errors.empty(), errors.empty());
        stopUiTimer();
        q->buildChanged.emit();
        q->buildChangedUi.emit();
    }

    void unwatchBuildFiles()
    {
        if (!watchedDrive)
            return;
        for (const KString& path : watchedFiles)
            watchedDrive->removeWatcher(path, watcher(buildFileChanged));
        // The reference taken in buildFinished is given back only after the last removeWatcher
        // call on the drive.
        watchedDrive->release();
        watchedDrive = nullptr;
        watchedFiles.clear();
    }

    // The order matters: building is false before clearBuild, so no UI timer starts, and
    // dropKeptResult comes last because clearBuild has just moved the shown result into the kept
    // one.
    void stopBuilds()
    {
        builder.cancel();
        building = false;
        unwatchBuildFiles();
        recordManifest.clear();
        recordKey.clear();
        recordEntries.clear();
        stopUiTimer();
        clearBuild();
        dropKeptResult();
    }

    // Runs when the builder delivers a result, which a cancelled or superseded build never does. A
    // change of main file cancels the running build, so mainFile is still the file this result was
    // built from.
    void buildFinished(const KString& name, const std::vector<Helium::Error>& list,
        const std::shared_ptr<Helium::Debug::Data>& data, unsigned elapsed, const Helium::CompileInputs& inputs)
    {
        mainComponentName = name;
        errors = list;
        builder.release(std::exchange(debugData, data));
        dropKeptResult();
        building = false;
        writeRoot(!errors.empty(), errors.empty());
        if (buildTimeHook)
            buildTimeHook(elapsed);

        // Watch every path the build asked about: what it read, what it
        // looked for and did not find, and the folders it listed. Paths in
        // both the old and the new set keep their one watch.
        std::set<std::string> seen;
        std::vector<KString> paths;
        // One path can be asked several questions, such as whether it exists and what it holds; it
        // still gets a single watch.
        for (const Helium::CompileInputs::Entry& entry : inputs.entries()) {
            if (seen.emplace(entry.path).second)
                paths.push_back(KString::fromUtf8(entry.path.data(), int(entry.path.size())));
        }
        FS::Drive* drive = mainFile.drive();
        const std::set<std::string> old = [&] {
            std::set<std::string> names;
            for (const KString& path : watchedFiles)
                names.insert(utf8(path));
            return names;
        }();
        // On the same drive only the difference is applied. With old paths {a, b} and new paths
        // {b, c}, c gains a watch, a loses its own, and b is watched without a gap.
        if (drive && drive == watchedDrive) {
            for (const KString& path : paths) {
                if (!old.count(utf8(path)))
                    drive->addWatcher(path, watcher(buildFileChanged));
            }
            for (const KString& path : watchedFiles) {
                if (!seen.count(utf8(path)))
                    drive->removeWatcher(path, watcher(buildFileChanged));
            }
            watchedFiles = paths;
        } else {
            unwatchBuildFiles();
            if (drive) {
                for (const KString& path : paths)
                    drive->addWatcher(path, watcher(buildFileChanged));
                // Keeps the drive alive for as long as its watches are registered;
                // unwatchBuildFiles releases it.
                drive->retain();
                watchedDrive = drive;
                watchedFiles = paths;
            }
        }
        // Stored before recordChanged is called below, which replays this build's manifest and
        // compares with this key.
        recordManifest = inputs.manifest();
        recordKey = inputs.key(std::string());
        recordEntries = inputs.entries();
        recordComplete = inputs.complete();

        stopUiTimer();
        q->buildChanged.emit();
        q->buildChangedUi.emit();

        // A file may have changed while the build ran, before its watch
        // existed: ask the build's questions once more.
        if (recordChanged(false))
            rebuild();
    }

    // Whether the build's questions, asked again now (with the editors'
    // unsaved texts over the files), get other answers. A record that cannot
    // be asked again counts as changed only when a watch reported a path.
    bool recordChanged(bool fromWatch)
    {
        if (!watchedDrive || recordManifest.empty())
            return fromWatch;
        // The overlay is made anew for each check because it is given the unsaved texts of this
        // moment.
        auto* overlay = new KivoUnsavedTextDrive(watchedDrive, KivoEditorFile::modifiedFiles(watchedDrive));
        // Replaying asks every question of the record, not just those about one path, so one
        // comparison of keys covers the whole build.
        const std::optional<Helium::CompileInputs> now =
            Helium::CompileInputs::replay(recordManifest, overlay, utf8(projectFolder.path()));
        overlay->release();
        if (!now)
            return fromWatch;
        if (fromWatch && !recordComplete)
            return true;
        return now->key(std::string()) != recordKey;
    }

    bool isWatched(const KString& path) const
    {
        // During a build these are still the previous build's paths, which is what
        // editorFileChanged needs to judge whether the kept result fits again.
        return std::find(watchedFiles.begin(), watchedFiles.end(), path) != watchedFiles.end();
    }

    // Whether the questions the build asked about one path get other
    // answers now. Every path of the record is watched, so a change of any
    // other path comes with its own report.
    bool pathAnswersDiffer(const KString& path)
    {
        if (!watchedDrive)
            return true;
        const std::string key = utf8(path);
        auto* overlay = new KivoUnsavedTextDrive(watchedDrive, KivoEditorFile::modifiedFiles(watchedDrive));
        bool differ = false;
        // Asks only the entries for this path, so one report costs less than replaying the
        // manifest. Any differing answer is enough; a path the build never asked about gives
        // false.
        for (const Helium::CompileInputs::Entry& entry : recordEntries) {
            if (entry.path == key &&
                Helium::CompileInputs::answer(overlay, entry.query, entry.flags, path) != entry.digest) {
                differ = true;
                break;
            }
        }
        overlay->release();
        return differ;
    }

    void checkFile(const KString& path, bool fromWatch)
    {
        // A report that comes during a build is dropped here, since debugData is null then.
        // Nothing is lost by that: buildFinished replays the new record and builds again if a file
        // changed meanwhile.
        if (!debugData || !isWatched(path))
            return;
        // What the record cannot ask again may have changed with any report.
        if ((fromWatch && !recordComplete) || pathAnswersDiffer(path))
            rebuild();
    }

    // With a result on show, the edit matters only if the build asked about that file. With a
    // build running, its questions are not known yet, so any edit on the main file's drive
    // restarts it unless the kept result fits again.
    void editorFileChanged(FS::Path path)
    {
        if (!projectRecordPath.isNull() && path == projectRecordPath)
            reloadProjectRecord();
        if (!stylePath.isNull() && path == stylePath)
            reloadColors();
        if (mainFile.isNull() || path.drive() != mainFile.drive())
            return;
        if (debugData) {
            checkFile(path.path(), false);
        } else if (keptData && isWatched(path.path()) && !recordChanged(false)) {
            // Back to what the last result read: that result stands.
            restoreKeptResult();
        } else {
            rebuild();
        }
    }

    void readProjectRecord()
    {
        projectRecord.parse(KivoEditorFile::contents(projectRecordPath));
        // Reset first, so each early return below leaves no main file from the record and
        // updateMainFile falls back to the open file.
        recordMainFile = FS::Path();
        if (projectRecordPath.isNull())
            return;
        if (projectRecord.main().isEmpty())
            return;
        // A main file outside the project would build (and watch, and pack)
        // files the project does not hold.
        const FS::Path named = projectRecord.mainFilePath(projectRecordPath);
        if (named.isNull() || !Helium::CompileInputs::isBelow(utf8(projectFolder.path()), utf8(named.path()))) {
            KDebug::error("project.kivometa: the main file \"" + utf8(projectRecord.main()) +
                "\" lies outside the project; it is not built");
            return;
        }
        recordMainFile = named;
    }

    // Sends one signal or the other: updateMainFile emits mainFileChanged when the main file
    // moves, otherwise projectRecordChanged goes out.
    void reloadProjectRecord()
    {
        readProjectRecord();
        if (!updateMainFile())
            q->projectRecordChanged.emit();
    }

    void reloadColors()
    {
        projectColors.clear();
        Helium::ProjectStyle style;
        const KString text = stylePath.isNull() ? KString() : KivoEditorFile::contents(stylePath);
        if (!text.isEmpty()) {
            // The unit is borrowed from styleCache, so it is read completely before sweep runs.
            Helium::SourceUnit* unit =
                styleCache.lookup(text, stylePath.path(), Helium::CompileOptionBits::EnumFromInteger, 0);
            // A style file with errors contributes no colors; the list then holds only what
            // ensureDefaultTint supplies.
            if (unit->errors.empty())
                Helium::collectProjectStyle(style, *unit);
            styleCache.sweep();
        }
        // Dynamic colors follow the static ones in a single list: static a, b and dynamic c become
        // a, b, c. The default tint is ensured after the merge, on the combined list.
        style.colors.insert(style.colors.end(), style.dynamicColors.begin(), style.dynamicColors.end());
        style.dynamicColors.clear();
        Helium::ensureDefaultTint(style);
        projectColors = std::move(style.colors);
        q->colorsChanged.emit();
    }

    void reloadLocalization()
    {
        if (localizationPath.isNull()) {
            localization.reset();
        } else {
            // A new object is filled each time, so strings deleted from the folder do not linger.
            // Pointers handed out by localization() end here.
            localization = std::make_unique<Localisation>();
            localization->loadStrings(localizationPath);
        }
        q->localizationChanged.emit();
    }

    // The record's main file wins if it exists on the drive, then the open file if its name ends
    // in ".kivo", else there is none. With main.kivo in the record, opening other.kivo still
    // builds main.kivo; once main.kivo is gone, other.kivo is built. Returns whether the choice
    // changed.
    bool updateMainFile()
    {
        FS::Path candidate = recordMainFile;
        if (!candidate.isNull() && !candidate.rawFileExists())
            candidate = FS::Path();
        if (candidate.isNull() && openFile.path().endsWith(KString(".kivo")))
            candidate = openFile;
        if (candidate == mainFile)
            return false;
        // Assigned before the calls below, because starting a build reads mainFile.
        mainFile = candidate;
        if (mainFile.isNull()) {
            stopBuilds();
            writeRoot(false, false);
        } else {
            startBuild();
        }
        q->mainFileChanged.emit();
        return true;
    }

    // The debug switches choose compile options; the project's file list
    // gives the extra units.
    void buildAgain()
    {
        if (!mainFile.isNull())
            startBuild();
    }

    // Must run while the three paths still name the old project; openFileChanged calls it before
    // assigning new ones.
    void unwatchProject()
    {
        if (!projectRecordPath.isNull())
            projectRecordPath.removeWatcher(watcher(recordFileChanged));
        if (!stylePath.isNull())
            stylePath.removeWatcher(watcher(styleFileChanged));
        if (!localizationPath.isNull())
            localizationPath.removeWatcher(watcher(localizationFolderChanged));
    }

    void openFileChanged()
    {
        const FS::Path folder = source ? source->currentProjectRoot() : FS::Path();
        const bool projectMoved = folder != projectFolder;
        if (projectMoved) {
            unwatchProject();
            // Set before readProjectRecord, which refuses a main file that is not below this
            // folder.
            projectFolder = folder;
            if (folder.isNull()) {
                projectRecordPath = stylePath = localizationPath = FS::Path();
                localization.reset();
                projectFonts.reset();
            } else {
                projectRecordPath = folder.child(Helium::Compiler::projectFileName());
                stylePath = folder.child(Helium::Compiler::projectStyleFileName());
                localizationPath = folder.child(KString("l10n"));
                localization = std::make_unique<Localisation>();
                localization->loadStrings(localizationPath);
                projectFonts = TextGlyphCache::global().makeFontPath(folder.child(KString("fonts")));
                // The record and style watches are in place before those files are read below, so
                // a change in between is still reported.
                projectRecordPath.addWatcher(watcher(recordFileChanged));
                stylePath.addWatcher(watcher(styleFileChanged));
                localizationPath.addWatcher(watcher(localizationFolderChanged));
            }
            readProjectRecord();
            reloadColors();
            q->projectChanged.emit();
            q->localizationChanged.emit();
        }
        openFile = source ? source->currentFile() : FS::Path();
        // When the main file stays the same no build was started, so the newly opened file is
        // checked against the record by itself.
        if (!updateMainFile()) {
            if (projectMoved)
                q->projectRecordChanged.emit();
            checkFile(openFile.path(), false);
        }
    }
};

KivoBuildManager::KivoBuildManager(ParentChild* parent, KivoProjectSource* source)
    : ParentChild(parent), d(std::make_unique<KivoBuildManagerPrivate>(this))
{
    d->source = source;
    KivoEditorFile::fileChanged.connect(d.get(), &KivoBuildManagerPrivate::editorFileChanged);
    d->builder.finished.connect(d.get(), &KivoBuildManagerPrivate::buildFinished);
    KivoIDE::debugFlagsChanged.connect(d.get(), &KivoBuildManagerPrivate::buildAgain);
    // A null source is accepted: openFileChanged then finds no project and no open file.
    // Construction builds nothing by itself; the first build needs openFileChanged to choose a
    // main file.
    if (source)
        source->filesChanged.connect(d.get(), &KivoBuildManagerPrivate::buildAgain);
}

// Watches and the UI timer carry a raw pointer to d, so they are removed before d is destroyed.
KivoBuildManager::~KivoBuildManager()
{
    d->unwatchProject();
    d->unwatchBuildFiles();
    d->builder.cancel();
    d->stopUiTimer();
}

// Setting the hook does not report the present state; its first call comes with the next result or
// when the main file goes away.
void KivoBuildManager::setRootPropertyHook(std::function<void(const KString& name, bool value)> hook)
{
    d->rootPropertyHook = std::move(hook);
}

// Called for delivered builds only, not when a kept result is restored.
void KivoBuildManager::setBuildTimeHook(std::function<void(unsigned elapsedMs)> hook)
{
    d->buildTimeHook = std::move(hook);
}

void KivoBuildManager::openFileChanged()
{
    d->openFileChanged();
}

// Compiles even if no file changed; without a main file it does nothing.
void KivoBuildManager::build()
{
    d->buildAgain();
}

const FS::Path& KivoBuildManager::projectFolder() const
{
    return d->projectFolder;
}

const FS::Path& KivoBuildManager::mainFile() const
{
    return d->mainFile;
}

// The record's main() may name a file that was refused or does not exist; mainFile() tells what is
// built.
Helium::ProjectRecord KivoBuildManager::projectRecord() const
{
    return d->projectRecord;
}

bool KivoBuildManager::isBuilding() const
{
    return d->building;
}

// False while a build runs, because the previous result is no longer on show then.
bool KivoBuildManager::isValidBuild() const
{
    return d->debugData && d->errors.empty();
}

std::shared_ptr<Helium::Debug::Data> KivoBuildManager::debugData() const
{
    return d->debugData;
}

// Names have the form "build:N" with a new N for each build, so asking for "build:3" once build 4
// is shown gives null. The kept result is not searched.
std::shared_ptr<Helium::Debug::Data> KivoBuildManager::debugDataNamed(const KString& name) const
{
    return d->debugData && d->debugData->name() == name ? d->debugData : nullptr;
}

const KString& KivoBuildManager::mainComponentName() const
{
    return d->mainComponentName;
}

// An empty list does not prove success, since it is also empty during a build; isValidBuild tells
// the two apart.
const std::vector<Helium::Error>& KivoBuildManager::errors() const
{
    return d->errors;
}

const std::vector<Helium::ProjectStyle::Color>& KivoBuildManager::projectColors() const
{
    return d->projectColors;
}

// Owned by the manager and null without a project; the pointer is good until the next
// localizationChanged at most, so it should be fetched again then.
Localisation* KivoBuildManager::localization() const
{
    return d->localization.get();
}

std::shared_ptr<TextGlyphCache::FontPath> KivoBuildManager::projectFonts() const
{
    return d->projectFonts;
}

std::vector<KString> KivoBuildManager::watchedFiles() const
{
    return d->watchedFiles;
}

// Calling cancel on the builder directly leaves isBuilding() true, because a cancelled compile
// delivers nothing that would reset it.
KivoBuildCompiler& KivoBuildManager::builder()
{
    return d->builder;
}
