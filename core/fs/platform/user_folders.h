#pragma once

#include <string>
#include <vector>

namespace Platform {

// The user's folders by the XDG base-directory and user-dirs conventions.
class UserFolders {
public:
    static std::string home();
    // XDG_DESKTOP_DIR of user-dirs.dirs, else $HOME/Desktop when it exists, else $HOME.
    static std::string desktop();
    // XDG_DOCUMENTS_DIR of user-dirs.dirs, else $HOME/Documents.
    static std::string documents();
    // A value of $XDG_CONFIG_HOME/user-dirs.dirs ("XDG_DESKTOP_DIR"); empty when unset.
    static std::string userDir(const std::string& key);
    // Every absolute value of key in user-dirs.dirs of the configuration
    // folder (xdgConfigHome when absolute, else home/.config), in file order,
    // quotes removed and a leading $HOME replaced by home.
    static std::vector<std::string> userDirValues(
        const std::string& key, const char* xdgConfigHome, const std::string& home);
};

} // namespace Platform
