#pragma once

#include <string>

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
};

}  // namespace Platform
