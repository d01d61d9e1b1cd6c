#include "core/file/platform/standard_paths.h"

#include "core/fs/path.h"
#include "core/fs/platform/user_folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// XDG variables count only when they hold absolute paths.
bool isAbsolute(const char* value)
{
    return value && value[0] == '/';
}

std::string homeFolder(const char* home)
{
    return isAbsolute(home) ? std::string(home) : std::string("/");
}

void makeFolders(const std::string& path)
{
    std::string partial;
    size_t i = 0;
    while (i < path.size()) {
        size_t next = path.find('/', i + 1);
        partial = path.substr(0, next == std::string::npos ? path.size() : next);
        if (!partial.empty())
            mkdir(partial.c_str(), 0700);
        if (next == std::string::npos)
            break;
        i = next;
    }
}

KString joined(const KString& folder, const KString& name)
{
    return (folder + KString("/") + name).toUtf8().nullTerminated();
}

} // namespace

KString StandardPaths::cleanPath(const KString& path)
{
    return FS::cleanPath(path);
}

KString StandardPaths::applicationSupportPathFor(const char* xdgDataHome, const char* home)
{
    std::string base = isAbsolute(xdgDataHome) ? std::string(xdgDataHome) : homeFolder(home) + "/.local/share";
    return cleanPath(KString::fromUtf8(base + "/kivo"));
}

KString StandardPaths::cachePathFor(const char* xdgCacheHome, const char* home)
{
    std::string base = isAbsolute(xdgCacheHome) ? std::string(xdgCacheHome) : homeFolder(home) + "/.cache";
    return cleanPath(KString::fromUtf8(base + "/kivo"));
}

KString StandardPaths::cachePath()
{
    return cachePathFor(getenv("XDG_CACHE_HOME"), getenv("HOME"));
}

KString StandardPaths::documentsPathFor(const char* xdgConfigHome, const char* home)
{
    const std::string homePath = homeFolder(home);
    const KString homeCleaned = cleanPath(KString::fromUtf8(homePath));
    const std::vector<std::string> values =
        Platform::UserFolders::userDirValues("XDG_DOCUMENTS_DIR", xdgConfigHome, homePath);
    for (const std::string& value : values) {
        // A value of $HOME alone means the folder is switched off.
        const KString folder = cleanPath(KString::fromUtf8(value));
        if (folder != homeCleaned)
            return folder;
    }
    return cleanPath(KString::fromUtf8(homePath + "/Documents"));
}

KString StandardPaths::kivoFolderPathFor(const KString& executableFolder)
{
    KString folder = executableFolder;
    if (!folder.startsWith(KChar('/'))) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            folder = KString::fromUtf8(std::string(cwd)) + KString("/") + folder;
    }
    KString path = cleanPath(folder + KString("/../kivo"));
    // Symbolic links resolve where the path exists.
    std::string utf8 = path.toUtf8().toStdString();
    if (char* resolved = realpath(utf8.c_str(), nullptr)) {
        path = KString::fromUtf8(std::string(resolved));
        free(resolved);
    }
    return path;
}

KString StandardPaths::applicationSupportPath()
{
    static KString path;
    static std::once_flag once;
    std::call_once(once, [] {
        path = applicationSupportPathFor(getenv("XDG_DATA_HOME"), getenv("HOME"));
        makeFolders(path.toUtf8().toStdString());
    });
    return path;
}

KString StandardPaths::kivoFolderPath()
{
    static KString path;
    static std::once_flag once;
    std::call_once(once, [] {
        char buffer[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        std::string exe = n > 0 ? std::string(buffer, size_t(n)) : std::string(".");
        size_t slash = exe.rfind('/');
        std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : exe.substr(0, slash));
        path = kivoFolderPathFor(KString::fromUtf8(folder));
    });
    return path;
}

KString StandardPaths::documentsPath()
{
    static KString path;
    static std::once_flag once;
    std::call_once(once, [] { path = documentsPathFor(getenv("XDG_CONFIG_HOME"), getenv("HOME")); });
    return path;
}

KString StandardPaths::applicationSupportFile(const KString& name)
{
    return joined(applicationSupportPath(), name);
}
KString StandardPaths::kivoFolderFile(const KString& name)
{
    return joined(kivoFolderPath(), name);
}
KString StandardPaths::documentsFile(const KString& name)
{
    return joined(documentsPath(), name);
}
