#pragma once

// What the type manager (and later the build manager) need of the project
// browser: the current project and its component files, and notifications
// when either changes. The browser implements it; tests drive their own.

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

    delegate<void()> currentProjectChanged;
    delegate<void()> filesChanged;
};
