#pragma once

#include "core/fs/drive.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Kivo {

// A read-only drive over the local file system; its path texts are file
// system paths. The command-line tools use it until the environment's
// project drive exists. Its files can be watched: a watcher's callback runs
// on the watcher's loop whenever the file changes on disk.
class FolderDrive : public FS::Drive {
public:
    FolderDrive() : FS::Drive(CanWatch) { }

    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    // A file's bytes as one data section; empty for a missing file or a folder.
    PackFile::Content file(const KString& path) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    bool isDir(const KString& path) override;
    // One registration per (path, watcher); adding the same pair again
    // changes nothing, and removing takes the same pair.
    void addWatcher(const KString& path, const FS::Watcher& watcher) override;
    void removeWatcher(const KString& path, const FS::Watcher& watcher) override;

protected:
    ~FolderDrive() override;

private:
    struct Watch {
        KString path;
        FS::Watcher watcher;
        uint64_t id = 0;
    };
    std::mutex m_mutex;
    std::vector<Watch> m_watches;
};

} // namespace Kivo
