/*
 * Finds the environment's own files, either in a pack beside the installation or in the source
 * tree. The first call that needs the pack opens it through bundlePackDrive(), which settles both
 * the shared drive and whether the program runs from source; the path functions then choose
 * between pack paths and source paths on that basis. A documentation folder set by option
 * overrides three of the documentation kinds. The drive, the source flag and the desktop style are
 * atomics, and the documentation folder has its own mutex.
 */
#include "ide/shell/resources.h"

#include "core/eventloop/event_loop.h"
#include "core/file/kfile.h"
#include "core/fs/kurl.h"
#include "core/fs/memory_drive.h"
#include "core/log/kdebug.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/process_environment.h"
#include "ide/toolkit/kivo_theme.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// Null until the first bundlePackDrive(); g_fromSource has no settled value before then.
std::atomic<FS::Drive*> g_bundleDrive{nullptr};
std::atomic<bool> g_fromSource{false};
std::mutex g_docMutex;
KString g_docFolder;

KString cleanedFolder(const KString& text)
{
    KString result = KUrl::absolute(text);
    if (!result.endsWith(KChar('/')))
        result.append('/');
    return result;
}

} // namespace

KString resourcePath(unsigned kind, bool fromSource)
{
    switch (kind) {
    case 0:
        return sourceRootFolder();
    case 1:
        return uiModuleSourceFolder();
    case 2:
        return sourceRootFolder() + KString("ide/tests/ui/");
    case 3:
        return pngcrushToolPath();
    case 4:
        return pngquantToolPath();
    case 5:
        // From "/opt/kivo/bin" this gives "/opt/kivo/".
        return cleanedFolder(executableFolder() + KString("/../"));
    case 6:
        return resourcesFolder();
    case 7:
        // A true fromSource decides at once, without opening the bundle drive.
        if (fromSource || runningFromSourceTree())
            return sourceRootFolder() + KString("startup/kivoviewer.kfs");
        return resourcesFolder() + KString("kivoviewer.kfs");
    default:
        return KString();
    }
}

void setDocumentationRoot(const KString& folder)
{
    // The option has put "/doc" after the root already.
    const std::lock_guard<std::mutex> lock(g_docMutex);
    // An empty folder removes the override.
    g_docFolder = folder.isEmpty() ? KString() : cleanedFolder(folder);
}

FS::Path docPath(unsigned kind)
{
    KString docFolder;
    {
        // Copied in a scope of its own, so this lock is not held while the bundle drive is opened
        // under the global mutex.
        const std::lock_guard<std::mutex> lock(g_docMutex);
        docFolder = g_docFolder;
    }
    static const char* const folderNames[] = {nullptr, "examples/", "images/", "projects/", nullptr};
    static const char* const sourceNames[] = {
        nullptr, "kivoaux/doc/examples/", "kivoaux/doc/images/", "kivoaux/doc/projects/", "modules/"};
    static const char* const bundleNames[] = {"/lab/", "/docexamples/", "/docimages/", "/docprojects/", "/modules/"};
    // Must stay ahead of the lookups: the tables have five entries, for kinds 0 to 4.
    if (kind > 4)
        return FS::Path();
    // The null entries, kinds 0 and 4, have no place in the override and fall through. With
    // "/d/doc/" set, kind 2 gives "/d/doc/images/".
    if (!docFolder.isEmpty() && folderNames[kind])
        return FS::Path(KivoIDEDrive::shared(), docFolder + KString(folderNames[kind]));
    FS::Drive* drive = bundlePackDrive();
    // From source the drive is the local disk, so full disk paths are used; in a pack, paths start
    // at the pack's own root. Kind 0 has no source name and takes the UI module folder.
    if (runningFromSourceTree())
        return FS::Path(drive, kind == 0 ? resourcePath(1) : sourceRootFolder() + KString(sourceNames[kind]));
    return FS::Path(drive, KString(bundleNames[kind]));
}

FS::Path darkThemeFile()
{
    const FS::Path lab = docPath(0);
    return lab.isNull() ? lab : lab.child(KString::fromLiteral("darkTheme.json"));
}

void installShellResourceHooks()
{
    KivoTheme::setDarkThemeFileHook(&darkThemeFile);
}

// Tries "kivo.bfs", then "kivo.fs". A pack that exists but cannot be read is logged and the next
// choice tried, so null with *fromSource set means that neither could be read. The caller owns the
// returned drive, and fromSource must not be null.
FS::Drive* openBundleDrive(const KString& folder, bool* fromSource)
{
    *fromSource = false;
    const KString compressed = folder + KString("kivo.bfs");
    if (KFile::exists(compressed)) {
        KResult<KString> bytes = KFile::tryReadFile(compressed);
        if (bytes.ok()) {
            // The drive reads the image of the decoded pack.
            const PackFile pack = PackFile::fromBrotli(bytes.value());
            return new MemoryDrive(pack.image());
        }
        KDebug::errorFormat("Resources: %s", bytes.error().message().toStdString().c_str());
    }
    const KString plain = folder + KString("kivo.fs");
    if (KFile::exists(plain)) {
        KResult<KString> bytes = KFile::tryReadFile(plain);
        if (bytes.ok())
            return new MemoryDrive(bytes.value());
        KDebug::errorFormat("Resources: %s", bytes.error().message().toStdString().c_str());
    }
    *fromSource = true;
    return nullptr;
}

FS::Drive* bundlePackDrive()
{
    // Once the drive is set, calls return here without taking the lock.
    if (FS::Drive* drive = g_bundleDrive.load(std::memory_order_acquire))
        return drive;
    // Made first: it takes the creation lock itself.
    KivoIDEDrive* ide = KivoIDEDrive::shared();
    const std::lock_guard<std::mutex> lock(EventLoop::globalMutex());
    // Another thread may have set the drive while this one waited for the lock.
    if (FS::Drive* drive = g_bundleDrive.load(std::memory_order_acquire))
        return drive;
    bool fromSource = false;
    FS::Drive* drive = openBundleDrive(resourcesFolder(), &fromSource);
    if (!drive) {
        ide->setModuleMapping(true);
        // The global pointer holds a reference of its own, as it does for a newly made pack drive.
        ide->retain();
        drive = ide;
    }
    // Stored before the drive is published, so a thread that sees the drive on the lock-free path
    // also sees the right flag.
    g_fromSource.store(fromSource);
    g_bundleDrive.exchange(drive);
    return drive;
}

bool runningFromSourceTree()
{
    // Called for its effect: before the first opening the flag would read false whatever the
    // installation is.
    bundlePackDrive();
    return g_fromSource.load();
}

bool isInternalBuild()
{
    // The variable's presence counts, even with an empty value, and it is looked up once per
    // process.
    static const bool internal = std::getenv("KIVO_INTERNAL_BUILD") != nullptr;
    return internal || runningFromSourceTree();
}

bool isNextStream(const KString& versionText)
{
    // "2.1-next" and "internal" match, "2.1-next.1" does not.
    return versionText.endsWith(KString("-next")) || versionText.equalsLiteral("internal");
}

namespace {

std::atomic<int> g_desktopStyle{1};

} // namespace

int desktopStyle()
{
    return g_desktopStyle.load();
}

void setDesktopStyle(int style)
{
    g_desktopStyle.store(style);
}
