/*
 * Answers questions about the running process from /proc, the process environment and the file
 * system, and derives further paths from the answers. The resources folder and the volume check
 * both start from the executable's folder, and the UI module folder starts from the source root.
 * The executable's folder, the arguments and the two tool paths share one struct behind one mutex,
 * while the debug flag is a plain global outside it.
 */
#include "ide/shell/process_environment.h"

#include "core/fs/kurl.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

#ifndef KIVO_SOURCE_ROOT_DEFAULT
#error "the build names the checkout in KIVO_SOURCE_ROOT_DEFAULT"
#endif

namespace {

// The mutex guards all four values and is not recursive, so code that holds it must not call
// another function here that locks it.
struct ProcessCaches {
    std::mutex mutex;
    KString executableFolder;
    std::vector<KString> arguments;
    KString pngcrush = KString("/usr/bin/pngcrush");
    KString pngquant = KString("/usr/bin/pngquant");
};

ProcessCaches& caches()
{
    // Never deleted, so the values stay usable for code that still runs during static destruction.
    static ProcessCaches* c = new ProcessCaches();
    return *c;
}

KString withFinalSlash(KString text)
{
    if (!text.endsWith(KChar('/')))
        text.append('/');
    return text;
}

} // namespace

KString executableFolder()
{
    ProcessCaches& c = caches();
    const std::lock_guard<std::mutex> lock(c.mutex);
    // Empty means not worked out yet; the result is at least "/", so the link is read once.
    if (c.executableFolder.isEmpty()) {
        char buffer[PATH_MAX + 1];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
        KString exe;
        // readlink writes no terminating zero, so the length it returns is passed along.
        if (n > 0)
            exe = KUrl::fromFileSystemRepresentation(KString(buffer, int(n)));
        else
            exe = KUrl::canonical(KString("."));
        const int slash = exe.lastIndexOf(KChar('/'));
        // "/opt/kivo/bin/kivo" gives "/opt/kivo/bin"; for "/kivo" the slash is at 0 and the folder
        // is "/".
        c.executableFolder = slash > 0 ? exe.left(slash) : KString("/");
    }
    return c.executableFolder;
}

std::vector<KString> processArguments()
{
    ProcessCaches& c = caches();
    const std::lock_guard<std::mutex> lock(c.mutex);
    if (c.arguments.empty()) {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string argument;
        // The kernel ends each argument with a zero byte, so spaces and line breaks inside one
        // survive and an empty argument keeps its place.
        while (std::getline(in, argument, '\0'))
            c.arguments.push_back(KUrl::fromFileSystemRepresentation(KString(argument.data(), int(argument.size()))));
    }
    return c.arguments;
}

KString resourcesFolder()
{
    return withFinalSlash(KUrl::absolute(executableFolder() + KString("/../share/kivo/")));
}

KString sourceRootFolder()
{
    // A variable that is set but empty counts as unset.
    if (const char* root = std::getenv("KIVO_SOURCE_ROOT"); root && *root)
        return withFinalSlash(KUrl::absolute(KUrl::fromFileSystemRepresentation(KString(root))));
    return withFinalSlash(KUrl::absolute(KUrl::fromFileSystemRepresentation(KString(KIVO_SOURCE_ROOT_DEFAULT))));
}

KString uiModuleSourceFolder()
{
    return sourceRootFolder() + KString("ide/ui/");
}

KString pngcrushToolPath()
{
    const std::lock_guard<std::mutex> lock(caches().mutex);
    return caches().pngcrush;
}

void setPngcrushToolPath(const KString& path)
{
    const std::lock_guard<std::mutex> lock(caches().mutex);
    caches().pngcrush = path;
}

KString pngquantToolPath()
{
    const std::lock_guard<std::mutex> lock(caches().mutex);
    return caches().pngquant;
}

void setPngquantToolPath(const KString& path)
{
    const std::lock_guard<std::mutex> lock(caches().mutex);
    caches().pngquant = path;
}

namespace {
bool g_debugMode = false;
}

bool isDebugMode()
{
    return g_debugMode;
}

void setDebugMode(bool on)
{
    g_debugMode = on;
}

bool isBundleVolumeWritable()
{
    struct statvfs info;
    const std::string folder = KUrl::fileSystemRepresentation(executableFolder()).toStdString();
    // A failed query is answered as not writable.
    if (::statvfs(folder.c_str(), &info) != 0)
        return false;
    return !(info.f_flag & ST_RDONLY);
}

void* sharedUpdater()
{
    return nullptr;
}

FS::Path statesFilePath(const FS::Path& path)
{
    if (!path.suffix().equalsLiteral("kivo"))
        return FS::Path();
    const KString& text = path.path();
    // Cuts the four letters "kivo" and keeps the dot: "App.kivo" becomes "App." and then
    // "App.states.kivo".
    return FS::Path(path.drive(), text.left(text.length() - 4) + KString("states.kivo"));
}

FS::Path sideFilePath(const FS::Path& path)
{
    if (path.path().endsWith(KChar('/')))
        return FS::Path();
    return FS::Path(path.drive(), path.path() + KString(".kivometa"));
}
