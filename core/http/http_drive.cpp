#include "core/http/http_drive.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/path.h"
#include "core/http/http_connection.h"

#include <memory>

namespace {

// Results always arrive through the loop, even for a caller on it.
void deliver(EventLoop* loop, const std::function<void(const PackFile::Content&)>& onContent, PackFile::Content content)
{
    if (!onContent)
        return;
    if (!loop) {
        onContent(content);
        return;
    }
    loop->post([onContent, content = std::move(content)] { onContent(content); });
}

} // namespace

void HttpDrive::install()
{
    static HttpDrive* const drive = new HttpDrive();
    FS::setHttpDrive(drive);
}

void HttpDrive::remoteFile(const KString& url, EventLoop* loop, std::function<void(const PackFile::Content&)> onContent,
    std::function<void(float)> onProgress)
{
    auto* connection = new HttpConnection;
    connection->setDebugEvents(true);
    connection->finishedCallback = [loop, onContent](HttpConnection* c) {
        const HttpResponse response = c->response();
        // A file is the body of a successful response only: an error page is
        // not the file's bytes.
        const bool ok = !response.isError() && response.statusCategory() == 2;
        deliver(loop, onContent, ok ? PackFile::Content(response.rawBody()) : PackFile::Content());
        delete c;
    };
    if (onProgress) {
        connection->progressCallback = [loop, onProgress](HttpConnection* c) {
            const float fraction = c->downloadProgress();
            if (loop)
                loop->post([onProgress, fraction] { onProgress(fraction); });
            else
                onProgress(fraction);
        };
    }
    if (!connection->get(HttpRequest(url.makeOwned()))) {
        deliver(loop, onContent, PackFile::Content());
        delete connection;
    }
}
