/*
 * Finds the user's home, desktop and documents folders from the environment, the password database
 * and the user-dirs.dirs file. desktop and documents ask userDir first and fall back to paths
 * below home. Nothing is cached, so each call reads the sources again.
 */
#include "core/platform/user_folders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// stat follows symbolic links, so a link to a folder counts as one.
bool isFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string UserFolders::home() {
    // An empty HOME is treated like an unset one.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::string UserFolders::userDir(const std::string& key) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of .config in the home folder.
    const std::string file = (config && *config == '/' ? std::string(config) : home() + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The key must start the line and be followed directly by "=", so comments and indented
        // entries do not match.
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0)
            value = home() + value.substr(5);
        // Values that are not absolute are passed over and the search goes on, so the first usable
        // entry wins.
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return std::string();
}

std::string UserFolders::desktop() {
    const std::string configured = userDir("XDG_DESKTOP_DIR");
    if (!configured.empty())
        return configured;
    const std::string desktop = home() + "/Desktop";
    return isFolder(desktop) ? desktop : home();
}

std::string UserFolders::documents() {
    const std::string configured = userDir("XDG_DOCUMENTS_DIR");
    return configured.empty() ? home() + "/Documents" : configured;
}

}  // namespace Platform
