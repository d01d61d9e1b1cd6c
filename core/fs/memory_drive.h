#pragma once

#include "core/fs/path.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// A drive over a pack image held in memory, optionally with other drives
// mounted at path prefixes.
class MemoryDrive : public FS::Drive {
public:
    using Mount = std::pair<KString, FS::Path>;

    explicit MemoryDrive(const KString& pack);
    MemoryDrive(const KString& pack, const std::vector<Mount>& mounts);

    void setPack(const KString& pack);
    const PackFile& pack() const { return m_pack; }

    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    KString contentMd5(const KString& path) override;
    PackFile::Content file(const KString& path) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    bool isDir(const KString& path) override;

private:
    // The mount that serves a path: at its mount point (remainder empty) or
    // below it; null when the pack answers.
    const Mount* mountFor(const KString& path, KString& remainder) const;

    PackFile m_pack;
    std::vector<Mount> m_mounts;
    // Every folder of the pack's file names, each with its final "/" (every
    // prefix of a name that ends at one of its "/"), made on the first
    // folder test: a project's loader asks it for many names, and a scan of
    // the whole pack per question made loading quadratic in the file count.
    std::mutex m_foldersLock;
    std::unique_ptr<const std::unordered_set<std::string>> m_folders;
};
