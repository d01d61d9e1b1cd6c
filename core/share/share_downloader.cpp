#include "core/share/share_downloader.h"

#include "core/eventloop/event_loop.h"
#include "core/http/http_connection.h"
#include "core/json/json_value.h"
#include "core/log/kdebug.h"
#include "core/share/share_id.h"

#include <algorithm>

namespace {

FS::Path& modulesFolder()
{
    static FS::Path folder;
    return folder;
}

int64_t& maxBytesSetting()
{
    static int64_t bytes = KShareDownloader::DefaultMaxBytes;
    return bytes;
}

int64_t& maxDecodedBytesSetting()
{
    static int64_t bytes = KShareDownloader::DefaultMaxDecodedBytes;
    return bytes;
}

// 32 lower-case hexadecimal digits: it goes into the request's path.
bool isMd5Text(const KString& text)
{
    if (text.length() != 32)
        return false;
    for (int i = 0; i < text.length(); ++i) {
        const uint16_t c = text.at(i).ucs;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool isRootRecord(const KString& name)
{
    return (name.endsWith(KString(".kivo")) && name.indexOf(KChar('/')) < 0) || name == KString("project.kivometa");
}

int statusOf(HttpConnection* connection)
{
    if (!connection)
        return 0;
    const HttpResponse response = connection->response();
    return response.isError() ? 0 : response.statusCode();
}

} // namespace

void KShareDownloader::setBuiltinModulesFolder(const FS::Path& folder)
{
    modulesFolder() = folder;
}

std::vector<MemoryDrive::Mount> KShareDownloader::builtinMounts()
{
    std::vector<MemoryDrive::Mount> mounts;
    const FS::Path& folder = modulesFolder();
    if (!folder.drive())
        return mounts;
    for (const char* name : {"$Core", "Apple", "Material"}) {
        mounts.emplace_back(KString("__kivo_builtin__/") + KString(name),
            FS::Path(folder.drive(), folder.path() + KString(name) + KString("/")));
    }
    return mounts;
}

void KShareDownloader::setMaxBytes(int64_t bytes)
{
    maxBytesSetting() = bytes > 0 ? bytes : DefaultMaxBytes;
}

int64_t KShareDownloader::maxBytes()
{
    return maxBytesSetting();
}

KString KShareDownloader::infoUrl(const KString& id)
{
    return ShareService::baseUrl() + KString("/share/") + id + KString("?query=info");
}

void KShareDownloader::setMaxDecodedBytes(int64_t bytes)
{
    maxDecodedBytesSetting() = bytes > 0 ? bytes : DefaultMaxDecodedBytes;
}

int64_t KShareDownloader::maxDecodedBytes()
{
    return maxDecodedBytesSetting();
}

int64_t KShareDownloader::decodedBytes(const PackFile& pack, int64_t limit)
{
    int64_t total = 0;
    for (const KString& name : pack.files()) {
        // A plain record is a view of the image; a compressed one is
        // inflated here once to learn its size.
        total += pack.content(name).length();
        if (total > limit)
            break;
    }
    return total;
}

bool KShareDownloader::readInfo(const KString& body, Info* info)
{
    const JsonValue json = JsonValue::parse(body);
    if (!json.isObject())
        return false;
    const double size = json["size"].isNumber() ? json["size"].toNumber() : 0;
    const KString md5 = json["md5"].isString() ? json["md5"].toString() : KString();
    if (!(size >= 1) || !isMd5Text(md5))
        return false;
    if (size > double(maxBytes())) {
        KDebug() << "Share: a share of " << size << " bytes is larger than " << maxBytes() << " bytes\n";
        return false;
    }
    Info read;
    read.size = int64_t(size);
    read.md5 = md5;
    read.name = json["share_name"].isString() ? json["share_name"].toString() : KString();
    read.example = json["is_example"].isBool() && json["is_example"].toBool();
    if (json["modified"].isString())
        read.modified = KDateTime::parseISOString(json["modified"].toString());
    *info = std::move(read);
    return true;
}

KString KShareDownloader::blobUrl(const KString& md5, const KString& id)
{
    return ShareService::baseUrl() + KString("/api/share/blob/") + md5 + KString("/") + id;
}

KShareDownloader::KShareDownloader(const KString& id, Mode mode) : m_id(id), m_mode(mode)
{
    // The id goes into the request's path: only a share id is asked for.
    if (!isShareId(id)) {
        KDebug() << "Share: \"" << id.toUtf8().toStdString() << "\" is not a share id\n";
        return;
    }
    start(new HttpConnection, infoUrl(id), &KShareDownloader::infoStep, 1 << 20);
}

KShareDownloader::~KShareDownloader()
{
    clearCallbacks();
    delete m_connection;
    m_connection = nullptr;
    if (m_drive)
        m_drive->release();
}

void KShareDownloader::clearCallbacks()
{
    progressCallback = nullptr;
    finishedCallback = nullptr;
    infoCallback = nullptr;
}

void KShareDownloader::start(
    HttpConnection* connection, const KString& url, void (KShareDownloader::*next)(HttpConnection*), int64_t maxBody)
{
    m_connection = connection;
    connection->setMaxBodySize(maxBody);
    connection->finishedCallback = [this, next](HttpConnection* done) {
        if (m_connection == done)
            m_connection = nullptr;
        (this->*next)(done);
        delete done;
    };
    if (next == &KShareDownloader::blobStep) {
        connection->progressCallback = [this](HttpConnection* running) {
            if (m_downloadSize <= 0)
                return;
            m_progress = std::min(1.0f, float(running->downloadProgressBytes()) / float(m_downloadSize));
            if (progressCallback)
                progressCallback(this);
        };
    }
    if (!connection->get(HttpRequest(url))) {
        m_connection = nullptr;
        (this->*next)(connection);
        delete connection;
    }
}

void KShareDownloader::infoStep(HttpConnection* connection)
{
    if (statusOf(connection) != 200)
        return finish();
    Info info;
    if (!readInfo(connection->response().body(), &info))
        return finish();
    if (info.example)
        m_flags |= 2;
    m_md5 = info.md5;
    m_name = info.name;
    m_modified = info.modified;
    m_flags |= 1;
    m_shareSize = info.size;
    m_downloadSize = m_shareSize;
    if (infoCallback && !infoCallback(this))
        return finish();
    if (m_mode == Streaming)
        start(new HttpConnection, blobUrl(m_md5, m_id) + KString("/toc"), &KShareDownloader::rangeStep,
            std::min<int64_t>(m_shareSize, maxBytes()));
    else
        rangeStep(nullptr);
}

void KShareDownloader::rangeStep(HttpConnection* connection)
{
    int64_t first = -1, end = 0;
    if (connection && statusOf(connection) == 200) {
        auto toc = std::make_shared<PackFileTOC>(connection->response().rawBody());
        toc->forEach([&](const KString& name, std::pair<int32_t, int32_t> at) {
            if (!isRootRecord(name))
                return true;
            const int64_t offset = at.first, size = at.second;
            if (offset < 0 || size <= 0 || offset + size > m_shareSize) {
                KDebug() << "Share: the table's record " << name.toUtf8().toStdString() << " lies outside the share\n";
                return true;
            }
            first = first < 0 ? offset : std::min(first, offset);
            end = std::max(end, offset + size);
            return true;
        });
        if (end > 0) {
            m_downloadSize = end - first;
            m_toc = std::move(toc);
        }
    }
    KString url = blobUrl(m_md5, m_id);
    if (m_toc)
        url += KString("/") + KString::number(int64_t(first)) + KString("/") + KString::number(int64_t(m_downloadSize));
    start(new HttpConnection, url, &KShareDownloader::blobStep, std::min<int64_t>(m_downloadSize, maxBytes()));
}

void KShareDownloader::blobStep(HttpConnection* connection)
{
    const int status = statusOf(connection);
    if (status != 200 && status != 206)
        return finish();
    m_data = connection->response().rawBody();
    if (!m_toc && (int64_t(m_data.length()) != m_shareSize || m_data.md5Hex() != m_md5)) {
        KDebug() << "Share: the download of " << m_id.toUtf8().toStdString() << " does not match its digest\n";
        m_data = KString();
        return finish();
    }
    const int64_t decoded = decodedBytes(PackFile(m_data), maxDecodedBytes());
    if (decoded > maxDecodedBytes()) {
        KDebug() << "Share: " << m_id.toUtf8().toStdString() << " decodes to more than " << maxDecodedBytes()
                 << " bytes\n";
        m_data = KString();
        return finish();
    }
    if (m_toc)
        m_drive = new KShareStreamingDrive(new MemoryDrive(m_data, builtinMounts()), m_id, m_md5, m_toc, decoded);
    else
        m_drive = new MemoryDrive(m_data, builtinMounts());
    m_progress = 1;
    finish();
}

void KShareDownloader::finish()
{
    if (m_connection) {
        HttpConnection* connection = m_connection;
        m_connection = nullptr;
        delete connection;
    }
    if (finishedCallback) {
        const std::function<void(KShareDownloader*)> callback = std::move(finishedCallback);
        finishedCallback = nullptr;
        callback(this);
    }
}

KShareStreamingDrive::KShareStreamingDrive(
    MemoryDrive* inner, const KString& id, const KString& md5, std::shared_ptr<PackFileTOC> toc, int64_t decodedBytes)
    : FS::Drive(0), m_inner(inner), m_id(id), m_md5(md5), m_toc(std::move(toc)), m_decodedBytes(decodedBytes)
{
}

KShareStreamingDrive::~KShareStreamingDrive()
{
    m_inner->release();
}

bool KShareStreamingDrive::rawFileExists(const KString& path)
{
    return m_inner->rawFileExists(path);
}

KString KShareStreamingDrive::rawFile(const KString& path)
{
    return m_inner->rawFile(path);
}

KString KShareStreamingDrive::contentMd5(const KString& path)
{
    return m_inner->contentMd5(path);
}

PackFile::Content KShareStreamingDrive::file(const KString& path)
{
    return m_inner->file(path);
}

std::vector<KString> KShareStreamingDrive::entryList(const KString& path, unsigned flags)
{
    return m_inner->entryList(path, flags);
}

bool KShareStreamingDrive::isDir(const KString& path)
{
    return m_inner->isDir(path);
}

void KShareStreamingDrive::remoteFile(const KString& path, EventLoop* loop,
    std::function<void(const PackFile::Content&)> onContent, std::function<void(float)> onProgress)
{
    const std::pair<int32_t, int32_t> at = m_toc ? m_toc->location(path) : std::make_pair(0, 0);
    if (at.second <= 0) {
        FS::Drive::remoteFile(path, loop, std::move(onContent), std::move(onProgress));
        return;
    }
    const KString digest = m_toc->digest(path);
    auto* connection = new HttpConnection;
    connection->setMaxBodySize(std::min<int64_t>(at.second, KShareDownloader::maxBytes()));
    // The drive stays while its answer is awaited.
    retain();
    connection->finishedCallback = [this, path, digest, loop, onContent](HttpConnection* done) {
        const HttpResponse response = done->response();
        const int status = response.isError() ? 0 : response.statusCode();
        PackFile::Content content;
        if (status == 200 || status == 206) {
            const PackFile record(response.rawBody());
            // The record must hold the file the table names, with its bytes;
            // it is decoded once, and counted.
            content = record.content(path);
            m_decodedBytes += content.length();
            if (content.entry(0).md5() != digest) {
                KDebug() << "Share: the record of " << path.toUtf8().toStdString() << " does not match its digest\n";
                content = PackFile::Content();
            }
            if (m_decodedBytes > KShareDownloader::maxDecodedBytes()) {
                KDebug() << "Share: the record of " << path.toUtf8().toStdString() << " passes the "
                         << KShareDownloader::maxDecodedBytes() << " decoded bytes of the share\n";
                content = PackFile::Content();
            }
        }
        EventLoop* target = loop ? loop : EventLoop::mainLoop();
        target->post([onContent, content] { onContent(content); });
        delete done;
        release();
    };
    const KString url = KShareDownloader::blobUrl(m_md5, m_id) + KString("/") + KString::number(int64_t(at.first)) +
        KString("/") + KString::number(int64_t(at.second));
    if (!connection->get(HttpRequest(url))) {
        delete connection;
        EventLoop* target = loop ? loop : EventLoop::mainLoop();
        target->post([onContent] { onContent(PackFile::Content()); });
        release();
    }
}
