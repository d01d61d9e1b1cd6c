/*
 * Builds a project's pack on a worker thread and hands it back with its MD5 digest and problem
 * lines. package stores one job in the private part and posts runThread to workerLoop; runThread
 * takes the job, packs it and posts deliver to resultLoop, which emits finished. Both sides share
 * the private part under one mutex, and cancel or a new package call voids the earlier job. The
 * lock is not held across the packing or the emit, because the filter and a listener's calls take
 * it too.
 */
#include "ide/project/packaging/packager.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/kurl.h"
#include "ide/project/packaging/deployment.h"

#include <mutex>

namespace {

// Lives on runThread's stack and is reached from outside through currentRun, with the mutex held,
// so currentRun must be cleared before runThread returns.
struct RunToken {
    KivoPackager::PackageType type = KivoPackager::Full;
    bool cancelled = false;
};

} // namespace

struct KivoPackagerPrivate {
    KivoPackager* owner = nullptr;
    std::mutex mutex;
    RunToken* currentRun = nullptr;
    // The job; a null project means no job is pending.
    FS::Path project;
    KivoPackager::ExtraFiles extraFiles;
    std::vector<KString> extraPaths;
    unsigned flags = 0;
    KivoPackager::PackageType type = KivoPackager::Full;
    // The result.
    bool ready = false;
    KString pack;
    KString digest;
    std::vector<KString> problems;
    EventLoop resultLoop{EventLoop::Attached};
    EventLoop workerLoop;

    // The caller holds the mutex, which cannot be locked twice. The null project leaves a
    // runThread call already posted without a job, and the token tells a run in progress that its
    // result is void.
    void resetLocked()
    {
        project = FS::Path();
        extraPaths.clear();
        pack = KString();
        digest = KString();
        problems.clear();
        ready = false;
        if (currentRun)
            currentRun->cancelled = true;
        currentRun = nullptr;
    }
    void runThread();
    void deliver();
};

KivoPackager::KivoPackager(ParentChild* parent) : ParentChild(parent), d(new KivoPackagerPrivate)
{
    d->owner = this;
    KivoPackagerPrivate* p = d;
    // The callback deletes the private part when the thread ends, so the destructor may free it
    // only when no thread was started; a null owner records that.
    if (!d->workerLoop.startThread({}, [p] { delete p; })) {
        // No thread: the jobs run nowhere, and the private part is ours to free.
        d->owner = nullptr;
    }
}

KivoPackager::~KivoPackager()
{
    cancel();
    if (d->owner) {
        {
            const std::lock_guard<std::mutex> lock(d->mutex);
            // A run still under way sees the null owner and drops its result. The lock is released
            // before quit, since the worker may then delete the object that holds the mutex.
            d->owner = nullptr;
        }
        d->workerLoop.quit(false);
    } else {
        delete d;
    }
}

void KivoPackager::cancel()
{
    {
        const std::lock_guard<std::mutex> lock(d->mutex);
        d->resetLocked();
    }
    // Removes a result posted before the reset. After the reset the worker finds its token
    // cancelled and posts none.
    d->resultLoop.clear();
}

void KivoPackager::package(PackageType type, unsigned flags, const FS::Path& project, const ExtraFiles& extraFiles,
    const std::vector<KString>& extraPaths)
{
    cancel();
    {
        const std::lock_guard<std::mutex> lock(d->mutex);
        d->flags = flags;
        d->project = project;
        d->extraFiles = extraFiles;
        d->extraPaths = extraPaths;
        d->type = type;
    }
    KivoPackagerPrivate* p = d;
    // Two quick calls post twice but leave one job: the first runThread takes the newer job, the
    // second finds a null project and returns.
    d->workerLoop.post([p] { p->runThread(); });
}

void KivoPackagerPrivate::runThread()
{
    RunToken token;
    FS::Path projectPath;
    std::vector<KString> paths;
    KivoPackager::ExtraFiles files;
    unsigned options = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (project.isNull())
            return;
        token.type = type;
        currentRun = &token;
        projectPath = project;
        paths = extraPaths;
        files = extraFiles;
        project = FS::Path();
        extraPaths.clear();
        extraFiles.clear();
        if (flags != 0)
            options |= Packaging::CrushIPhone;
        if (type == KivoPackager::Full || type == KivoPackager::Share)
            options |= Packaging::KeepRawFiles | Packaging::DropHalfImages | Packaging::KeepImageBytes;
    }

    Packaging::Problems problemLines;
    std::vector<Packaging::Entry> entries{Packaging::Entry{KString(), projectPath}};
    const KString projectText = projectPath.path();
    for (const KString& extra : paths) {
        // A path that leaves the project would ship whatever it names (a
        // Url of "../../.ssh/id_rsa"): only files inside the project go in.
        const KString cleaned = FS::cleanPath(extra);
        // Tests the cleaned path because that is the one the entry opens. A refused path costs a
        // problem line and the rest is still packed.
        const KString inside = FS::pathRelativeTo(projectText, cleaned);
        KString confined;
        if (inside.isEmpty() || !FS::confinedRemainder(inside, confined) || confined.isEmpty()) {
            Packaging::reportProblem(
                &problemLines, extra + KString(": outside the project folder; left out of the pack"));
            continue;
        }
        const int slash = cleaned.lastIndexOf(KChar('/'));
        const KString directory = slash < 0 ? KString() : cleaned.left(slash + 1);
        entries.push_back(
            Packaging::Entry{FS::pathRelativeTo(projectText, directory), FS::Path(projectPath.drive(), cleaned)});
    }

    // Takes the mutex on each call, so runThread must not hold it while packing. After a cancel it
    // refuses the remaining records, and the partial pack is dropped below. The files from
    // extraFiles are appended without passing through it.
    const Packaging::FileFilter filter = [this, &token](const KString& name, const FS::Path&, const KString&) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (token.cancelled)
            return false;
        if ((token.type == KivoPackager::Share || token.type == KivoPackager::Export) &&
            name.endsWith(KString(".kivo")))
            return false;
        return !name.startsWith(KString("project.example."));
    };
    PackFile writer(Packaging::deploymentFileFromPath(entries, options, filter, &problemLines));
    for (const auto& [name, content] : files)
        writer.appendData(name, content, Packaging::packModeForName(name, options));
    writer.appendExportHash();
    const KString bytes = writer.image();
    const KString md5 = bytes.md5();

    const std::lock_guard<std::mutex> lock(mutex);
    // The token is about to leave the stack. After a reset currentRun is already null.
    if (currentRun == &token)
        currentRun = nullptr;
    if (token.cancelled || !owner)
        return;
    pack = bytes;
    digest = md5;
    problems = std::move(problemLines);
    ready = true;
    resultLoop.post([this] { deliver(); });
}

void KivoPackagerPrivate::deliver()
{
    KString deliveredPack, deliveredDigest;
    std::vector<KString> deliveredProblems;
    KivoPackager* packager = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // ready is false when a cancel came between the post and this call.
        if (!ready || !owner)
            return;
        deliveredPack = pack;
        deliveredDigest = digest;
        deliveredProblems = problems;
        resetLocked();
        packager = owner;
    }
    // Emitted from copies and without the lock: resetLocked has emptied the members, and a
    // listener may call package or cancel, which lock the mutex.
    packager->finished.emit(deliveredPack, deliveredDigest, deliveredProblems);
}
