#pragma once

// The "Http" component: programs make HTTP requests through it. An instance
// keeps the state of its latest request in read-only cells ("status",
// "progress", "url", "response"), fires "completed" when a request ends, and
// every request method returns a task that completes with the response. The
// same methods are functions of the type, which run them on a fresh
// instance made for that one call.

#include "core/fs/kurl.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/typed_task.h"
#include "vm/object/object.h"

#include <cstdint>

class EnumType;
class HttpPrivate;
class MetaObject;
namespace Ruda::VM {
struct JSContext;
}

class Http : public Object {
public:
    // "Http.Status".
    enum Status : int32_t {
        Idle = 0,
        Loading = 1,
        Ready = 2,
        Error = 3
    };
    enum RequestMethod : int32_t {
        Get = 0,
        Post = 1,
        Named = 2
    };

    Http();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* statusEnum();

    Status status() { return static_cast<Status>(m_status.read(this)); }
    float progress() { return m_progress.read(this); }
    KUrl url() { return m_url.read(this); }
    HttpResponse response() { return m_response.read(this); }
    bool isRunning() const;

    // Starts a request (method kind, the method text for Named) and answers
    // its task. A request still running is cancelled first: its task
    // completes with the error response "Canceled". timeoutMs of 0 or less
    // keeps the connection's default. Call is the calling program's context,
    // or null from native code.
    Ruda::Task<HttpResponse> request(Ruda::VM::JSContext* call, RequestMethod kind, const KString& method,
        const HttpRequest& request, int timeoutMs);
    // A new instance in a root context of its own, of the calling program's
    // module (the functions of the type run on one); null when memory runs
    // out.
    static Http* createTemporary(Ruda::VM::JSContext* call);

private:
    friend class HttpPrivate;
    friend struct HttpMembers;

    KHandle<int32_t, HandleConfig<>> m_status;
    KHandle<float, HandleConfig<>> m_progress;
    KHandle<KUrl, HandleConfig<>> m_url;
    KHandle<HttpResponse, HandleConfig<>> m_response;
    uint64_t m_completed = 0; // the event's dependents word
    HttpPrivate* d = nullptr; // made by the first request, kept until the context goes

protected:
    ~Http() = default;
};
