#include "ide/project/editing/build_compiler.h"

#include "compiler/components/compiler.h"
#include "compiler/driver/warm_compile.h"
#include "core/eventloop/event_loop.h"
#include "core/log/kdebug.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/unsaved_text_drive.h"
#include "ide/shell/kivo_ide.h"
#include "vm/debug/debug_data.h"

#include <atomic>
#include <chrono>

namespace {

using Token = Helium::CompileSession::CancelToken;

// The builds of the process are numbered from 1 in the order they start.
std::atomic<uint32_t> g_buildCounter{0};

bool isCancelled(const Token& token)
{
    return !token || (token->load(std::memory_order_acquire) & 1);
}

struct Task {
    Token token;
    KivoBuildCompiler::UnsavedFiles unsavedFiles;
    // The extra files' paths, shared with the compiles given the same list.
    std::shared_ptr<const std::vector<KString>> extraUnits;
    FS::Path mainFile;
    std::chrono::steady_clock::time_point start;
};

} // namespace

class KivoBuildCompilerPrivate {
public:
    KivoBuildCompiler* owner = nullptr;
    EventLoop resultLoop{EventLoop::Attached};
    EventLoop workerLoop;
    int32_t flags = 0;
    Token cancelToken;
    // Used on the worker only; kept in memory, never stored.
    Helium::WarmCompile warm{false};
    KivoBuildCompiler::Result lastResult;
    std::function<void(KivoBuildCompiler::Stage)> stageHook;
    // The caller's last list of extra files and their paths, on its thread:
    // the same list again is handed on without a copy. Each copy of the 500
    // or so paths touches every path's count and the drive's (an atomic
    // write each, their cache lines moving between the two threads), which
    // cost an edit about 1 ms.
    std::vector<FS::Path> extraFiles;
    std::shared_ptr<const std::vector<KString>> extraUnits;
    // On the worker: the settings of its last compile, whose extra units
    // stay while the list does.
    Helium::WarmSettings settings;
    std::shared_ptr<const std::vector<KString>> settingsExtraUnits;

    void run(const Task& task);
};

uint32_t KivoBuildCompiler::compileOptions(int32_t flags)
{
    uint32_t options = Helium::CompileOptionBits::EnumFromInteger | 1u | 16u;
    if (KivoIDE::hasDebugFlag(KivoIDE::ShowProjectIR))
        options |= 2u;
    if ((flags & EnumFromInteger) || KivoIDE::hasDebugFlag(KivoIDE::EnableDollarIdentifiers))
        options |= Helium::CompileOptionBits::EnumFromInteger;
    return options;
}

KivoBuildCompiler::KivoBuildCompiler(int32_t flags) : d(std::make_shared<KivoBuildCompilerPrivate>())
{
    d->owner = this;
    d->flags = flags;
    if (!d->workerLoop.startRunLoopThread())
        KDebug::error("KivoBuildCompiler: no worker thread; nothing will be built");
}

KivoBuildCompiler::~KivoBuildCompiler()
{
    cancel();
    d->workerLoop.quit(true);
    d->resultLoop.clear();
    d->owner = nullptr;
}

void KivoBuildCompiler::setStageHook(std::function<void(Stage)> hook)
{
    d->stageHook = std::move(hook);
}

const KivoBuildCompiler::Result& KivoBuildCompiler::lastResult() const
{
    return d->lastResult;
}

bool KivoBuildCompiler::isCompiling() const
{
    return d->cancelToken != nullptr;
}

void KivoBuildCompiler::cancel()
{
    if (d->cancelToken) {
        d->cancelToken->fetch_or(1, std::memory_order_acq_rel);
        d->cancelToken.reset();
    }
}

void KivoBuildCompiler::release(std::shared_ptr<Helium::Debug::Data> data)
{
    if (data)
        d->workerLoop.post([data = std::move(data)] {});
}

void KivoBuildCompiler::compile(
    const UnsavedFiles& unsavedFiles, const FS::Path& mainFile, const std::vector<FS::Path>& extraFiles)
{
    cancel();
    Task task;
    task.start = std::chrono::steady_clock::now();
    task.token = std::make_shared<std::atomic<uint8_t>>(0);
    task.unsavedFiles = unsavedFiles;
    if (!d->extraUnits || d->extraFiles != extraFiles) {
        auto paths = std::make_shared<std::vector<KString>>();
        paths->reserve(extraFiles.size());
        for (const FS::Path& extra : extraFiles)
            paths->push_back(extra.path());
        d->extraUnits = std::move(paths);
        d->extraFiles = extraFiles;
    }
    task.extraUnits = d->extraUnits;
    task.mainFile = mainFile;
    d->cancelToken = task.token;
    KivoBuildCompilerPrivate* p = d.get();
    d->workerLoop.post([p, task = std::move(task)] { p->run(task); });
}

void KivoBuildCompilerPrivate::run(const Task& task)
{
    // First point: a compile superseded before it started never starts.
    if (isCancelled(task.token))
        return;
    if (stageHook)
        stageHook(KivoBuildCompiler::Stage::Started);

    auto* overlay = new KivoUnsavedTextDrive(task.mainFile.drive(), task.unsavedFiles);
    auto* recorder = new Helium::RecordingDrive(overlay);

    std::shared_ptr<Helium::Debug::Data> debugData;
    settings.options = KivoBuildCompiler::compileOptions(flags);
    settings.cancel = task.token;
    settings.debugData = nullptr;
    if (settingsExtraUnits != task.extraUnits) {
        settings.extraUnits = *task.extraUnits;
        settingsExtraUnits = task.extraUnits;
    }
    if (!(flags & KivoBuildCompiler::WithoutDebugData)) {
        const KString name = KString::fromLatin1("build:" + std::to_string(g_buildCounter.fetch_add(1) + 1));
        debugData = std::make_shared<Helium::Debug::Data>(name);
        settings.debugData = debugData.get();
    }
    KString componentName;
    std::vector<Helium::Error> errors;
    KivoBuildCompiler::Result made;
    {
        // One load: each folder's letter case is resolved once, not per file.
        const KivoIDEDrive::LoadScope load(KivoIDEDrive::shared());
        Helium::WarmResult result = warm.compile(FS::Path(recorder, task.mainFile.path()), settings);
        if (!result.module.isEmpty() && result.errors.empty())
            componentName = result.mainName;
        errors = std::move(result.errors);
        made.module = std::move(result.module);
        made.linked = result.linked;
        made.coldReason = std::move(result.coldReason);
        made.segmentsCompiled = result.segmentsCompiled;
    }
    settings.debugData = nullptr;
    settings.cancel.reset();
    // The compile asks nothing more: its questions are moved, not copied.
    Helium::CompileInputs inputs = recorder->takeInputs();
    recorder->release();
    if (stageHook)
        stageHook(KivoBuildCompiler::Stage::Compiled);

    // Second point: a compile cancelled while it ran delivers nothing.
    if (isCancelled(task.token)) {
        overlay->release();
        return;
    }
    const unsigned elapsed = unsigned(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - task.start).count());
    Token token = task.token;
    resultLoop.post([this, token, componentName, errors = std::move(errors), debugData, elapsed,
                        inputs = std::move(inputs), made = std::move(made)]() mutable {
        // Third point: cancelled after it finished, before delivery.
        if (isCancelled(token) || !owner || cancelToken != token)
            return;
        cancelToken.reset();
        lastResult = std::move(made);
        owner->finished.emit(componentName, errors, debugData, elapsed, inputs);
        // Records no handler kept are freed on the worker, off the delivery.
        workerLoop.post([data = std::move(debugData)] {});
    });
    // And what this build's records replaced, once they are on their way,
    // and the change notices the next decision reads, when none follow the
    // record yet (after a cold compile), off that decision's path.
    warm.releaseReplaced();
    warm.followChanges(overlay);
    overlay->release();
}
