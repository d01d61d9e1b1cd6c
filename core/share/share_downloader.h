#pragma once

#include "core/fs/drive.h"
#include "core/fs/memory_drive.h"
#include "core/share/pack_file_toc.h"
#include "core/string/kstring.h"
#include "core/time/kdatetime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class HttpConnection;

// Fetches a shared project from the share service: its description, then
// its blob (a pack image of the project's files), checked against the
// description's MD5, and offers it as a drive. In streaming mode it first
// fetches the blob's table of contents, downloads only the range holding the
// root component files and the project record, and fetches every other file
// when a program first reads it. Main thread.
class KShareDownloader {
public:
    enum Mode {
        WholeBlob = 0,
        Streaming = 1,
    };
    // The most bytes a download takes (the "share/maxBytes" setting may
    // lower or raise it through setMaxBytes).
    static constexpr int64_t DefaultMaxBytes = int64_t(256) << 20;

    // Starts at once; set the callbacks right after.
    KShareDownloader(const KString& id, Mode mode);
    ~KShareDownloader();
    KShareDownloader(const KShareDownloader&) = delete;
    KShareDownloader& operator=(const KShareDownloader&) = delete;

    std::function<void(KShareDownloader*)> progressCallback;
    std::function<void(KShareDownloader*)> finishedCallback;
    // Called once the description arrived; false stops the download.
    std::function<bool(KShareDownloader*)> infoCallback;
    void clearCallbacks();

    const KString& id() const { return m_id; }
    const KString& md5() const { return m_md5; }
    const KString& name() const { return m_name; }
    bool isExample() const { return m_flags & 2; }
    bool isDescriptionValid() const { return m_flags & 1; }
    bool isFinished() const { return !m_connection; }
    float progress() const { return m_progress; }
    const KString& data() const { return m_data; }
    const KDateTime& modified() const { return m_modified; }
    // The downloaded project, null until done or when the download failed.
    // The downloader keeps its reference; retain it to keep it longer.
    FS::Drive* drive() const { return m_drive; }

    // The drives mounted on every share's drive at "__kivo_builtin__/<name>"
    // for the built-in modules ("$Core", "Apple", "Material"): folder + name
    // + "/". Set by the host; none when unset.
    static void setBuiltinModulesFolder(const FS::Path& folder);
    static std::vector<MemoryDrive::Mount> builtinMounts();
    static void setMaxBytes(int64_t bytes);
    static int64_t maxBytes();
    // The most decoded bytes one share may hold: a compressed record can
    // inflate a thousandfold, so the records are counted as decoded when
    // the share is mounted and as streamed records arrive. The host sets it
    // to the preview link's budget of one pack ("link/maxPackBytes").
    static constexpr int64_t DefaultMaxDecodedBytes = int64_t(1) << 30;
    static void setMaxDecodedBytes(int64_t bytes);
    static int64_t maxDecodedBytes();
    // The decoded bytes of a pack image's records, counted until they pass
    // limit (the answer is then over limit and the rest is not decoded).
    static int64_t decodedBytes(const PackFile& pack, int64_t limit);

    // A share's description as the service answers it.
    struct Info {
        int64_t size = 0;
        KString md5;
        KString name;
        bool example = false;
        KDateTime modified;
    };
    // Reads a description: a JSON object with a "size" from 1 to maxBytes()
    // and an "md5" of 32 lower-case hexadecimal digits (both go into request
    // paths). False, with a line for a size past the limit, otherwise.
    static bool readInfo(const KString& body, Info* info);

    // The URLs of the service's requests.
    static KString infoUrl(const KString& id);
    static KString blobUrl(const KString& md5, const KString& id);

private:
    void start(HttpConnection* connection, const KString& url, void (KShareDownloader::*next)(HttpConnection*),
        int64_t maxBody);
    void infoStep(HttpConnection* connection);
    void rangeStep(HttpConnection* connection);
    void blobStep(HttpConnection* connection);
    void finish();

    KString m_id;
    Mode m_mode;
    HttpConnection* m_connection = nullptr;
    float m_progress = 0;
    KString m_name;
    KString m_md5;
    KDateTime m_modified;
    int64_t m_downloadSize = 0;
    int64_t m_shareSize = 0;
    uint32_t m_flags = 0;
    KString m_data;
    FS::Drive* m_drive = nullptr;
    std::shared_ptr<PackFileTOC> m_toc;
};

// A share's drive in streaming mode: the downloaded range answers what it
// holds; any other file of the table of contents is fetched, as its one
// pack record, when read through remoteFile, and checked against the
// table's digest (a mismatch reads empty).
class KShareStreamingDrive : public FS::Drive {
public:
    // decodedBytes: what the inner drive's records decode to, counted
    // against KShareDownloader::maxDecodedBytes() with every fetched record.
    KShareStreamingDrive(MemoryDrive* inner, const KString& id, const KString& md5, std::shared_ptr<PackFileTOC> toc,
        int64_t decodedBytes);

    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    KString contentMd5(const KString& path) override;
    PackFile::Content file(const KString& path) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    bool isDir(const KString& path) override;
    void remoteFile(const KString& path, EventLoop* loop, std::function<void(const PackFile::Content&)> onContent,
        std::function<void(float)> onProgress) override;

protected:
    ~KShareStreamingDrive() override;

private:
    MemoryDrive* m_inner;
    KString m_id;
    KString m_md5;
    std::shared_ptr<PackFileTOC> m_toc;
    // Decoded bytes of the range and of the records fetched so far.
    int64_t m_decodedBytes = 0;
};
