#pragma once

// Keeps a project file in step with its style's colour swatches, on the
// lexer's tokens (comments and strings are left alone): colour literals
// turned into references to a swatch made from them, and references that
// follow a swatch's new name.

#include "core/color/color.h"
#include "core/string/kstring.h"

namespace FS {
class Path;
}

// Every hash token that parses as the colour becomes "#" + swatch name.
// True when at least one was replaced and the file written; false (one log
// line) also when the file could not be written.
bool replaceColorLiterals(const FS::Path& path, const Color& color, const KString& swatchName);
// Every reference whose whole dotted name is the old name gets the new one.
bool renameSwatchReferences(const FS::Path& path, const KString& oldName, const KString& newName);
