/*
 * Finds the home, desktop and documents folders from environment variables, the password database
 * and user-dirs.dirs. A lookup runs from the named folder through userDir() to userDirValues(),
 * which reads the file anew on each call, so no state is kept between calls. Configured values
 * come back without a look at the disk; isFolder() is asked just about the Desktop fallback.
 */
#include "core/fs/platform/user_folders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// stat() follows symbolic links, so a link to a folder counts as one; a failed call counts as no
// folder.
bool isFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string UserFolders::home()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::vector<std::string> UserFolders::userDirValues(
    const std::string& key, const char* xdgConfigHome, const std::string& home)
{
    const std::string config = xdgConfigHome && *xdgConfigHome == '/' ? std::string(xdgConfigHome) : home + "/.config";
    // A file that can't be opened leaves the stream failed, so the loop reads nothing and the
    // result is empty.
    std::ifstream in(config + "/user-dirs.dirs");
    // The '=' is part of the comparison so that a key can't match a longer name beginning with it.
    const std::string assignment = key + "=";
    std::vector<std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, assignment.size(), assignment) != 0)
            continue;
        std::string value = line.substr(at + assignment.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            values.push_back(value);
    }
    return values;
}

std::string UserFolders::userDir(const std::string& key)
{
    const std::vector<std::string> values = userDirValues(key, std::getenv("XDG_CONFIG_HOME"), home());
    return values.empty() ? std::string() : values.front();
}

std::string UserFolders::desktop()
{
    const std::string configured = userDir("XDG_DESKTOP_DIR");
    if (!configured.empty())
        return configured;
    const std::string desktop = home() + "/Desktop";
    return isFolder(desktop) ? desktop : home();
}

std::string UserFolders::documents()
{
    const std::string configured = userDir("XDG_DOCUMENTS_DIR");
    return configured.empty() ? home() + "/Documents" : configured;
}

} // namespace Platform
