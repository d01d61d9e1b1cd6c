#pragma once

#include "core/fs/drive.h"

namespace KivoTest {

// A read-only drive over the local file system (path texts are file system
// paths), for the window runner's compile.
class RunnerFolderDrive : public FS::Drive {
public:
    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    PackFile::Content file(const KString& path) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    bool isDir(const KString& path) override;

protected:
    ~RunnerFolderDrive() override = default;
};

} // namespace KivoTest
