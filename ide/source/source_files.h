#pragma once

// How the project-wide rewrites read and write source files: through the
// open editor of a file when one holds it (its unsaved text, and the
// rewritten text put into its buffer), else from disk, written through a
// temporary file and a rename.

#include "core/string/kstring.h"

#include <functional>
#include <optional>

namespace FS {
class Path;
}

class SourceFiles {
public:
    // Filled by the editor files. openText: the unsaved text of a file an
    // editor holds, or nothing. writeText: takes the new text of such a file
    // (true when an editor held it).
    struct Hooks {
        std::function<std::optional<KString>(const KString& path)> openText;
        std::function<bool(const KString& path, const KString& text)> writeText;
    };
    // Answers the hooks it replaced, so that a caller can put them back.
    static Hooks setHooks(Hooks hooks);

    // The text of a file: the editor's, else the file decoded from UTF-8;
    // nothing when it cannot be read.
    static std::optional<KString> read(const KString& path);
    static std::optional<KString> read(const FS::Path& path);
    // False, after one log line naming the file, when it could not be
    // written.
    static bool write(const KString& path, const KString& text);
    static bool write(const FS::Path& path, const KString& text);
};
