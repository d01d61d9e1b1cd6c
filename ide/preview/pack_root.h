#pragma once

// A pack file's project as a drive of its own: what the desktop preview plays
// and the test runners run from a pack.

#include "core/fs/path.h"
#include "core/string/kstring.h"

namespace PackRoot {

// The root ("/") of a read-only drive over a pack's content (empty content is
// an empty pack), with this installation's built-in modules mounted under
// "__kivo_builtin__/". Its names never climb out of the pack.
FS::Path open(const KString& content);

// The main file the pack's project record ("project.kivometa") names; null
// when it names none.
FS::Path mainFile(const FS::Path& root);

} // namespace PackRoot
