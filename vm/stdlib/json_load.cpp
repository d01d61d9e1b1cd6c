/*
 * Turns JSON text, a drive's file or an HTTP response into a task of a JSON value. Each loader
 * first deals with input it cannot start from by answering a completed task. Otherwise it makes a
 * shared load, takes the task out of it and gives the load to a callback. The callback's reference
 * keeps the load alive after the loader has returned, and completing the load is what delivers the
 * value.
 */
#include "vm/stdlib/json_load.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "core/http/http_connection.h"
#include "vm/interpreter/threaded_task.h"

#include <memory>
#include <utility>

namespace Ruda {

namespace {

using JsonLoadTask = ThreadedTask<JsonValue>;

Task<JsonValue> completedWith(const JsonValue& value)
{
    Task<JsonValue> task;
    task.completeWith(value);
    return task;
}

// Wraps a message as an object with one member, so "Request failed" becomes {"error": "Request
// failed"}.
JsonValue errorValue(const KString& message)
{
    JsonValue error(JsonValue::Dictionary);
    error.insert(KString("error"), JsonValue(message));
    return error;
}

} // namespace

Task<JsonValue> parseJsonAsync(const KString& text)
{
    if (text.isEmpty())
        return Task<JsonValue>::completed();
    auto load = std::make_shared<JsonLoadTask>();
    // Taken before the lambda below moves the load away, which leaves the local pointer null.
    Task<JsonValue> result = load->task();
    // The worker hands its reference on to the main loop, so the task and its
    // collector root are only ever released on the main thread.
    EventLoop::runAsync([load = std::move(load), text]() mutable {
        JsonValue value = JsonValue::parse(text);
        EventLoop::mainLoop()->post([load = std::move(load), value = std::move(value)] { load->complete(value); });
    });
    return result;
}

Task<JsonValue> loadJson(const FS::Path& path)
{
    FS::Drive* drive = path.drive();
    if (!drive)
        return Task<JsonValue>::completed();
    auto load = std::make_shared<JsonLoadTask>();
    Task<JsonValue> result = load->task();
    // Holds the drive while its file is being fetched; the content callback gives this reference
    // back after it has completed the load.
    drive->retain();
    drive->remoteFile(
        path.path(), EventLoop::mainLoop(),
        [load, drive](const PackFile::Content& content) {
            load->complete(JsonValue::parse(KString::fromUtf8(content.entry(0))));
            drive->release();
        },
        nullptr);
    return result;
}

Task<JsonValue> loadJson(VM::JSContext*, const HttpRequest& request)
{
    auto* connection = new HttpConnection;
    auto load = std::make_shared<JsonLoadTask>();
    Task<JsonValue> result = load->task();
    connection->finishedCallback = [load](HttpConnection* finished) {
        const HttpResponse response = finished->response();
        if (response.isError()) {
            load->complete(errorValue(response.body()));
        } else {
            const JsonValue body = response.bodyJson();
            // A body that reads as undefined gets a second chance: the raw text is parsed instead.
            load->complete(body.isUndefined() ? JsonValue::parse(response.body()) : body);
        }
        // The exchange has ended; the connection goes once its callback is
        // done with it.
        if (EventLoop* loop = EventLoop::current())
            loop->post([finished] { delete finished; });
        else
            delete finished;
    };
    if (!connection->get(request)) {
        delete connection;
        return completedWith(errorValue(KString("Request failed")));
    }
    return result;
}

} // namespace Ruda
