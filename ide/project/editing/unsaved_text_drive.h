#pragma once

// A drive that answers from another, except that the files given to it read
// as their editors' unsaved texts (as UTF-8). Builds compile through it, so
// what they read, and what their record asks again later, is what the user
// sees in the editors. Any thread: it holds only copies.

#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class KivoUnsavedTextDrive : public FS::Drive {
public:
    KivoUnsavedTextDrive(FS::Drive* inner, const std::vector<std::pair<FS::Path, KString>>& texts);

    KString root() override;
    KString md5(const KString& path) override;
    uint32_t fileSize(const KString& path) override;
    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    // The inner drive's stamp, except for an unsaved text, which has none:
    // its bytes are not the file's, so they are always read.
    std::optional<FS::FileStamp> stamp(const KString& path) override;
    KResult<void> tryWriteRawFile(const KString& path, const KString& data) override;
    KString contentMd5(const KString& path) override;
    PackFile::Content file(const KString& path) override;
    void remoteFile(const KString& path, EventLoop* loop, std::function<void(const PackFile::Content&)> onContent,
        std::function<void(float)> onProgress) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    std::vector<Entry> entryListWithKinds(const KString& path, unsigned flags) override;
    bool isDir(const KString& path) override;
    std::vector<KString> sourceFiles(const KString& path) override;
    std::vector<KString> pathFiles(const KString& path) override;
    void addWatcher(const KString& path, const FS::Watcher& watcher) override;
    void removeWatcher(const KString& path, const FS::Watcher& watcher) override;
    // The inner drive's notices, and through them its changes with every
    // unsaved text's path added: its answers are not the file's.
    std::unique_ptr<FS::ChangeNotices> followChanges(const std::vector<KString>& paths) override;
    bool changesSince(FS::ChangeNotices& notices, std::vector<KString>& paths) override;

protected:
    ~KivoUnsavedTextDrive() override;

private:
    const KString* unsaved(const KString& path) const;

    FS::Drive* m_inner;
    std::unordered_map<std::string, KString> m_texts; // path (UTF-8) -> UTF-8 bytes
};
