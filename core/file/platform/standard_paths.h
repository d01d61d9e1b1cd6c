#pragma once

#include "core/string/kstring.h"

// The application's well-known folders, from the XDG base directories:
// persistent data under $XDG_DATA_HOME/kivo (default ~/.local/share/kivo,
// created on first use), caches under $XDG_CACHE_HOME/kivo, the folder named
// kivo beside the executable's folder, and the user's Documents folder
// (XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents). Folders that do not exist are returned
// all the same.
class StandardPaths {
public:
    static KString applicationSupportPath();
    static KString kivoFolderPath();
    static KString documentsPath();
    // Per-user caches: $XDG_CACHE_HOME/kivo (default ~/.cache/kivo), read
    // from the variables on every call and not created here.
    static KString cachePath();

    // The folder, '/', the name, as NUL-ended UTF-8 for C file interfaces and
    // SQLite (the NUL is the last code unit).
    static KString applicationSupportFile(const KString& name);
    static KString kivoFolderFile(const KString& name);
    static KString documentsFile(const KString& name);

    // The rules themselves, from given variables (null when unset).
    static KString applicationSupportPathFor(const char* xdgDataHome, const char* home);
    static KString cachePathFor(const char* xdgCacheHome, const char* home);
    static KString documentsPathFor(const char* xdgConfigHome, const char* home);
    static KString kivoFolderPathFor(const KString& executableFolder);
    // Lexically removes "." and ".." steps and doubled separators, by the
    // rules of FS::cleanPath.
    static KString cleanPath(const KString& path);
};
