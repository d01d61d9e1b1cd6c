#pragma once

// What the type and build managers need of the project browser: the current
// project, its component files and the file open in it, and notifications
// when the project or its file list changes. The browser implements it;
// tests drive their own.

#include "core/eventloop/delegate.h"
#include "core/fs/path.h"

#include <vector>

class KivoProjectSource {
public:
    virtual ~KivoProjectSource() = default;

    // The current project's root folder on its project drive; null when
    // there is no current project.
    virtual FS::Path currentProjectRoot() = 0;
    // The project's component files, in the project's order.
    virtual std::vector<FS::Path> componentFiles() = 0;
    // The file open in the browser; null when none.
    virtual FS::Path currentFile() { return FS::Path(); }

    delegate<void()> currentProjectChanged;
    delegate<void()> filesChanged;
};
