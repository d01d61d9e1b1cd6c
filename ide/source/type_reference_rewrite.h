#pragma once

// Keeps one source file in step when a project component's name changes:
// every type reference of the file is resolved against the project's
// component names before and after the change, as the compiler resolves
// them (relative to the file's own name, or absolutely after "Project"),
// and exactly the references whose resolution changes are rewritten to a
// form that names the component under its new name.

#include "core/string/kstring.h"

#include <vector>

// False when the old or the new name is empty (nothing is read), or when the
// changed file could not be written (one log line names it); true otherwise,
// whether or not the file changed. The file is written only when its text
// changed.
bool rewriteTypeReferences(const KString& filePath, const std::vector<KString>& oldName,
    const std::vector<KString>& newName, const std::vector<std::vector<KString>>& allNames);
