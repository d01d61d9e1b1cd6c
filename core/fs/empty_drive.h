#pragma once

#include "core/fs/drive.h"

// A drive with no files, for modules that have none of their own. It answers
// its own operations silently.
class EmptyDrive : public FS::Drive {
public:
    EmptyDrive() : FS::Drive(0) { }

    bool rawFileExists(const KString& path) override;
    PackFile::Content file(const KString& path) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    bool isDir(const KString& path) override;
};
