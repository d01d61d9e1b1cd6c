#pragma once

// The IDE drive's change notices: an inotify instance of their own over the
// folders that hold the followed paths, read without waiting when asked, so
// that every write, creation, removal or rename finished before the question
// is in the answer. The folders on the way to those paths are checked by
// their identity (device and inode) at each question instead of being
// watched, since a busy folder such as /tmp would flood the queue with names
// nobody follows. Used on one thread at a time.

#include "core/fs/drive.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class KivoIDEDriveNotices : public FS::ChangeNotices {
public:
    // paths: each followed path's file-system bytes with the caller's name
    // for it. Null when they cannot be followed: inotify cannot be had or
    // refuses a watch, a path is not clean and absolute or is a symbolic
    // link (or lies below one), or a folder is on another than a local file
    // system, whose changes by other machines inotify never sees.
    static std::unique_ptr<KivoIDEDriveNotices> follow(
        int32_t driveId, const std::vector<std::pair<std::string, KString>>& paths);
    ~KivoIDEDriveNotices() override;

    bool take(std::vector<KString>& paths) override;

private:
    explicit KivoIDEDriveNotices(int32_t driveId) : FS::ChangeNotices(driveId) { }
    // The caller's names of a followed file-system path, when it is one.
    void changed(const std::string& path, std::vector<KString>& paths) const;

    struct Identity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        mode_t kind = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    static Identity identityOf(const std::string& path);

    int m_fd = -1;
    bool m_lost = false;
    // Each watch's path, and whether it is a folder's (else a file's with
    // more than one name, which only a watch of its own sees written
    // through another).
    std::unordered_map<int, std::pair<std::string, bool>> m_watches;
    std::unordered_map<std::string, std::vector<KString>> m_followed;
    // Every folder on the way to a followed path and every watched one,
    // with what it was when the notices were made.
    std::vector<std::pair<std::string, Identity>> m_chain;
    std::unordered_set<std::string> m_chainPaths;
};
