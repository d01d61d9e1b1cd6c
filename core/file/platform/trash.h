#pragma once

#include <string>

namespace Platform {

// The freedesktop.org Trash: the home trash under $XDG_DATA_HOME/Trash for
// files on its file system, else "$topdir/.Trash-$uid" of the file's own.
class Trash {
public:
    // Moves an absolute path (bytes) into the trash with its .trashinfo
    // record; false, with nothing moved, when that is not possible.
    static bool moveToTrash(const std::string& absolutePath);
    // The home trash folder.
    static std::string homeTrash();
};

} // namespace Platform
