#include "vm/stdlib/string_load.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "core/http/http_connection.h"
#include "core/log/klog.h"
#include "vm/interpreter/threaded_task.h"

#include <memory>

namespace Ruda {

namespace {

using StringLoadTask = ThreadedTask<KString>;

// Empty content is no error of its own; say why when the path names nothing
// readable, so that a mistyped path is not silent.
void reportEmpty(FS::Drive* drive, const KString& path)
{
    if (!drive || drive == FS::httpDrive())
        return;
    if (drive->isDir(path))
        KLog() << "Cannot load text from " << path.toStdString() << ": it is a folder";
    else if (!drive->rawFileExists(path))
        KLog() << "Cannot load text from " << path.toStdString() << ": no such file";
}

} // namespace

Task<KString> loadString(const FS::Path& path)
{
    FS::Drive* drive = path.drive();
    if (!drive) {
        Task<KString> done = Task<KString>::completed();
        return done;
    }
    auto load = std::make_shared<StringLoadTask>();
    Task<KString> result = load->task();
    drive->retain();
    const KString text = path.path();
    drive->remoteFile(
        text, EventLoop::mainLoop(),
        [load, drive, text](const PackFile::Content& content) {
            const KString value = KString::fromUtf8(content.entry(0));
            if (value.isEmpty())
                reportEmpty(drive, text);
            drive->release();
            load->complete(value.isEmpty() ? KString() : value);
        },
        nullptr);
    return result;
}

Task<KString> loadString(VM::JSContext* context, const KString& urlOrPath)
{
    return loadString(FS::Path::fromUrl(urlOrPath, context));
}

Task<KString> loadString(VM::JSContext*, const HttpRequest& request)
{
    auto* connection = new HttpConnection;
    auto load = std::make_shared<StringLoadTask>();
    Task<KString> result = load->task();
    connection->finishedCallback = [load](HttpConnection* finished) {
        const HttpResponse response = finished->response();
        // Transport failures and statuses of categories 4 and 5 give no text.
        const bool failed = response.isError() || response.statusCategory() == 4 || response.statusCategory() == 5;
        const KString body = failed ? KString() : response.body();
        load->complete(body.isEmpty() ? KString() : body);
        // The exchange has ended; the connection goes once its callback is
        // done with it.
        EventLoop* loop = EventLoop::current();
        if (loop)
            loop->post([finished] { delete finished; });
        else
            delete finished;
    };
    if (!connection->get(request)) {
        delete connection;
        return Task<KString>::completed();
    }
    return result;
}

} // namespace Ruda
