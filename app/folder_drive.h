#pragma once

#include "core/fs/drive.h"

namespace Kivo {

// A read-only drive over the local file system; its path texts are file
// system paths. The command-line tools use it until the environment's
// project drive exists.
class FolderDrive : public FS::Drive {
public:
    FolderDrive() : FS::Drive(0) { }

    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    // A file's bytes as one data section; empty for a missing file or a folder.
    PackFile::Content file(const KString& path) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    bool isDir(const KString& path) override;
};

} // namespace Kivo
