/*
 * Runs an export as a chain of signals: start() clears the old run, settles the main file and
 * starts the compiler; the compiler's finished signal starts the packager with the files the
 * compile referred to; the packager's finished signal leads to tryReady, which reports the compile
 * errors or completes the image. All state of a run lives in Private, and each outcome passes
 * through reset() before the virtual callback is called.
 */
#include "ide/project/export/pack_export.h"

#include "compiler/common/error.h"
#include "compiler/components/compiler.h"
#include "compiler/components/project_record.h"
#include "core/eventloop/delegate.h"
#include "core/fs/pack_file.h"
#include "ide/project/editing/build_compiler.h"
#include "ide/project/packaging/deployment.h"
#include "ide/project/packaging/packager.h"
#include "vm/debug/debug_data.h"

#include <memory>
#include <vector>

struct KivoPackExport::Private : public DelegateReceiver {
    explicit Private(KivoPackExport* owner) : q(owner), compiler(KivoBuildCompiler::EnumFromInteger) { }

    KivoPackExport* q;
    KivoPackager packager;
    KivoBuildCompiler compiler;
    Helium::ProjectRecord record;
    FS::Path projectPath;
    FS::Path mainFile;
    FS::Path recordPath;
    bool packaged = false;
    KString pack;
    bool compiled = false;
    std::vector<Helium::Error> errors;
    std::shared_ptr<Helium::Debug::Data> debugData;

    void reset()
    {
        // Both are cancelled before the fields are cleared, so that a dropped run does not deliver
        // into the next one's state.
        compiler.cancel();
        packager.cancel();
        packaged = false;
        compiled = false;
        pack = KString();
        errors.clear();
        debugData.reset();
    }

    // The text must not live in a field that reset() clears, since it is used after it; the
    // callers here pass temporaries.
    void fail(const KString& text)
    {
        reset();
        q->packageFailed(text);
    }

    void compileFinished(const KString&, const std::vector<Helium::Error>& list,
        const std::shared_ptr<Helium::Debug::Data>& data, unsigned, const Helium::CompileInputs&)
    {
        compiled = true;
        errors = list;
        debugData = data;
        // Packed whether or not the compile failed: the failure is told once
        // the packager is done.
        packager.package(KivoPackager::Export, 0, projectPath, {},
            debugData ? debugData->referencedFiles() : std::vector<KString>());
    }

    void packagingFinished(KString image, KString, std::vector<KString>)
    {
        packaged = true;
        pack = image;
        tryReady();
    }

    void tryReady()
    {
        if (!packaged || !compiled)
            return;
        if (!errors.empty()) {
            std::vector<KString> lines;
            for (const Helium::Error& error : errors)
                lines.push_back(error.toString());
            fail(KString("Compile error:\n") + KString::join(lines, KString("\n")));
            return;
        }
        const KString exportHash("__kivo_exportHash");
        // Takes out a hash record the packager's image may already hold, so the one appended at
        // the end is the only one of that name.
        PackFile image = PackFile(pack).filtered([&](const KString& name) { return name != exportHash; });
        const KString folder = projectPath.path();
        if (debugData) {
            for (const Helium::Debug::SourceFile* source : debugData->sourceFiles()) {
                // Looked for and not found: nothing was compiled from it.
                if (source->missing)
                    continue;
                // With the folder "/p/app", the source "/p/app/ui/Main.kivo" is stored as
                // "ui/Main.kivo".
                const KString name = FS::pathRelativeTo(folder, source->path);
                if (name.isEmpty()) {
                    // fail() drops the debug data this loop runs over, so the loop must be left at
                    // once.
                    fail(KString("Unexpected source url: ") + source->path);
                    return;
                }
                // The built-in modules come with every player.
                if (name.startsWith(KString("__kivo_builtin__/")))
                    continue;
                const uint16_t id = debugData->sourceFileId(source->path);
                image.appendData(name, debugData->sourceText(id).toUtf8(), Packaging::packModeForName(name, 0));
            }
        }
        // Comes after the last source, so the record ends the pack.
        image.appendExportHash();
        const KString finished = image.image();
        reset();
        q->packageReady(finished);
    }

    void start(const FS::Path& folder, const FS::Path* givenMain)
    {
        reset();
        projectPath = folder;
        recordPath = folder.child(Helium::Compiler::projectFileName());
        record.load(recordPath);
        // The pointer is read only here, before the compile starts, so the caller's path need not
        // outlive the call.
        mainFile = givenMain ? *givenMain : record.mainFilePath(recordPath);
        if (mainFile.isNull()) {
            // Nothing to compile would pack a project that cannot start.
            fail(recordPath.path() + KString(": no main file to compile"));
            return;
        }
        compiler.compile({}, mainFile, {});
    }
};

KivoPackExport::KivoPackExport() : d(new Private(this))
{
    // Connected once for the object's life; each run reuses the same compiler and packager.
    d->compiler.finished.connect(d, &Private::compileFinished);
    d->packager.finished.connect(d, &Private::packagingFinished);
}

KivoPackExport::~KivoPackExport()
{
    // Cancels while all of Private's members still exist.
    d->reset();
    delete d;
}

void KivoPackExport::exportProject(const FS::Path& projectFolder)
{
    d->start(projectFolder, nullptr);
}

void KivoPackExport::exportProject(const FS::Path& projectFolder, const FS::Path& mainFile)
{
    d->start(projectFolder, &mainFile);
}

// Does nothing by default, like packageFailed, so a subclass overrides just the outcomes it needs.
void KivoPackExport::packageReady(const KString&)
{
}

void KivoPackExport::packageFailed(const KString&)
{
}
