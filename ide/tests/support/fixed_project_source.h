#pragma once

// A project source the test sets by hand: the root, the component files and
// the open file are plain fields; the test emits the change signals itself.

#include "ide/project/editing/project_source.h"

#include <vector>

namespace IdeTest {

class FixedProjectSource : public KivoProjectSource {
public:
    FS::Path root;
    std::vector<FS::Path> files;
    FS::Path current;
    FS::Path currentProjectRoot() override { return root; }
    std::vector<FS::Path> componentFiles() override { return files; }
    FS::Path currentFile() override { return current; }
};

} // namespace IdeTest
