#include "vm/stdlib/http_component.h"

#include "core/http/http_connection.h"
#include "core/time/kdatetime.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <typeinfo>

using Ruda::Task;
using Ruda::VM::JSContext;
using PropertyData = MetaObject::PropertyData;
using MethodData = MetaObject::MethodData;

namespace {

constexpr uint32_t RequestType = Ruda::idOf(Ruda::ValueType::HttpRequest);
constexpr uint32_t ResponseType = Ruda::idOf(Ruda::ValueType::HttpResponse);

// A connection whose exchange is over or abandoned: its callbacks are
// cleared at once, so nothing of it runs again.
void silence(HttpConnection* connection)
{
    if (!connection)
        return;
    connection->finishedCallback = nullptr;
    connection->progressCallback = nullptr;
}

} // namespace

// The part of an Http item that exists once it has made a request: the
// running connection, the root that keeps the item alive while it runs, and
// the pending task. It is a cleanup of the item's context (the context's end
// cancels the exchange) and, while a request runs, one of its marks (the
// item and the frames awaiting the task stay alive).
class HttpPrivate final : public Context::Cleanup, public Context::Mark {
public:
    explicit HttpPrivate(Http* owner) : Context::Cleanup(owner->context()), Context::Mark(nullptr), owner(owner) { }
    ~HttpPrivate() override
    {
        silence(connection);
        delete connection;
        delete retired;
    }

    // Ends the connection: at once, or, inside one of its own callbacks,
    // later: it is kept until the next exchange ends that way, or until the
    // item goes.
    void dispose(HttpConnection* ended, bool insideCallback)
    {
        silence(ended);
        if (insideCallback) {
            delete retired;
            retired = ended;
        } else {
            delete ended;
        }
    }

    Task<HttpResponse> request(
        JSContext* call, Http::RequestMethod kind, const KString& method, const HttpRequest& request, int timeoutMs);
    // Ends the running request with the response. The cell changes go out
    // through step's batch when given (the step that refused the start),
    // before "completed" fires.
    void finish(const HttpResponse& response, bool insideCallback, HandleBatch* step = nullptr);

    // The context ends: the transfer is cancelled and the task dropped
    // without a result.
    void run() override
    {
        owner->d = nullptr;
        delete this;
    }
    bool mark(GC::Marker* marker) override
    {
        GC::markObject(marker, owner);
        if (Ruda::TaskVoid::Private* pending = task.privatePart())
            pending->mark(marker);
        return true;
    }

    Http* owner;
    HttpConnection* connection = nullptr;
    HttpConnection* retired = nullptr; // ended inside its own callback, not yet deleted
    GC::Root<Http> keepAlive;
    Task<HttpResponse> task = Task<HttpResponse>::completed();
};

Task<HttpResponse> HttpPrivate::request(
    JSContext*, Http::RequestMethod kind, const KString& method, const HttpRequest& request, int timeoutMs)
{
    keepAlive = owner;
    Context::Mark::setContext(owner->context());
    const int timeout = std::max(timeoutMs, 0);

    // The cell changes of this step go out together, before anything the
    // step ends with runs.
    HandleBatch batch;
    // A request still running is replaced: its connection goes first (so
    // nothing of it runs again), and its task completes only once the new
    // request is in place, since the frames it resumes may start another.
    Task<HttpResponse> replaced = Task<HttpResponse>::completed();
    HttpResponse canceled;
    const bool replacing = connection != nullptr;
    if (replacing) {
        canceled =
            HttpResponse::error(owner->url().text(), connection->requestTime(), KString::fromLiteral("Canceled"));
        replaced = task;
        dispose(connection, false);
        connection = nullptr;
        HandleBatch::setAndNotify<int32_t>(&batch, owner, owner->m_status.view(), Http::Idle, 0);
        HandleBatch::setAndNotify<float>(&batch, owner, owner->m_progress.view(), 1.0f, 0);
        HandleBatch::setAndNotify<KUrl>(&batch, owner, owner->m_url.view(), KUrl(), 0);
        HandleBatch::setAndNotify<HttpResponse>(&batch, owner, owner->m_response.view(), HttpResponse(), 0);
    }

    task = Task<HttpResponse>();
    const Task<HttpResponse> result = task;
    HandleBatch::setAndNotify<KUrl>(&batch, owner, owner->m_url.view(), KUrl(request.url()), 0);

    auto* started = new HttpConnection;
    started->setDebugEvents(true);
    if (timeout > 0)
        started->setTimeout(timeout);
    started->progressCallback = [this](HttpConnection* from) {
        if (from != connection)
            return;
        // An unknown total counts as nothing received yet.
        const float reported = from->downloadProgress();
        const float fraction = reported >= 0.0f ? std::min(reported, 1.0f) : 0.0f;
        owner->m_progress.write(owner, fraction);
    };
    started->finishedCallback = [this](HttpConnection* from) {
        if (from == connection)
            finish(from->response(), true);
    };

    bool ok = false;
    switch (kind) {
    case Http::Get:
        ok = started->get(request);
        break;
    case Http::Post:
        ok = started->post(request);
        break;
    case Http::Named:
        ok = started->request(method, request);
        break;
    default:
        break;
    }
    if (!ok) {
        HttpResponse refused = started->response();
        // An unknown method kind leaves no error response of the connection's own.
        if (!refused.isError())
            refused = HttpResponse::error(
                request.url(), KDateTime::currentDateTime(), KString::fromLiteral("Malformed request"));
        dispose(started, false);
        finish(refused, false, &batch);
    } else {
        connection = started;
        HandleBatch::setAndNotify<int32_t>(&batch, owner, owner->m_status.view(), Http::Loading, 0);
        HandleBatch::setAndNotify<float>(&batch, owner, owner->m_progress.view(), 0.0f, 0);
        batch.send();
    }

    if (replacing)
        replaced.completeWith(canceled);
    return result;
}

void HttpPrivate::finish(const HttpResponse& response, bool insideCallback, HandleBatch* step)
{
    // The item stays alive until its finishing is done, whatever the
    // handlers below do with their own references.
    GC::Root<Http> guard(owner);
    Task<HttpResponse> result = task;
    task = Task<HttpResponse>::completed();
    keepAlive = nullptr;
    Context::Mark::setContext(nullptr);
    dispose(connection, insideCallback);
    connection = nullptr;
    {
        HandleBatch own;
        HandleBatch* batch = step ? step : &own;
        HandleBatch::setAndNotify<int32_t>(
            batch, owner, owner->m_status.view(), response.isError() ? Http::Error : Http::Ready, 0);
        HandleBatch::setAndNotify<float>(batch, owner, owner->m_progress.view(), 1.0f, 0);
        HandleBatch::setAndNotify<HttpResponse>(batch, owner, owner->m_response.view(), response, 0);
        batch->send();
    }
    Http* item = owner;
    if ((item->m_completed & ~HandleBits::HolderBit) >= HandleBits::FirstTarget) {
        JSContext call(Ruda::VM::Runtime::current());
        call.context = item->context();
        call.self = item;
        HandleState::notify(item->m_completed, item->context(), item, &call, nullptr, false);
    }
    result.completeWith(response);
}

Http::Http()
{
    constexpr float one = 1.0f;
    std::memcpy(m_progress.slot, &one, sizeof one);
}

bool Http::isRunning() const
{
    return d && d->connection;
}

MetaObject* Http::classMetaObject() const
{
    return staticMetaObject();
}

Task<HttpResponse> Http::request(
    JSContext* call, RequestMethod kind, const KString& method, const HttpRequest& request, int timeoutMs)
{
    // A context on its way out takes no new exchange.
    Context* home = context();
    if (!home || home->isDying())
        return Task<HttpResponse>::completed();
    if (!d)
        d = new HttpPrivate(this);
    KString ownedMethod = method;
    ownedMethod.ensureOwned();
    return d->request(call, kind, ownedMethod, request, timeoutMs);
}

Http* Http::createTemporary(JSContext* call)
{
    KivoModule* module = call && call->context ? call->context->module : nullptr;
    Context* context =
        Context::createNative(module, nullptr, sizeof(Http), 0, 0, [](void* at) -> Object* { return new (at) Http; });
    if (!context)
        return nullptr;
    return reinterpret_cast<Http*>(reinterpret_cast<char*>(context) + context->rootOffset);
}

EnumType* Http::statusEnum()
{
    static EnumType* type = [] {
        EnumType* e = TypeRegistry::createEnum(&typeid(Http::Status), KString::fromLiteral("Http.Status"));
        e->addValue(KString::fromLiteral("Idle"), Idle);
        e->addValue(KString::fromLiteral("Loading"), Loading);
        e->addValue(KString::fromLiteral("Ready"), Ready);
        e->addValue(KString::fromLiteral("Error"), Error);
        return e;
    }();
    return type;
}

// The builder of the meta-object and the methods programs call (friend of
// Http, for the cells' offsets).
struct HttpMembers {
    template <class M>
    static uint64_t offsetOf(M Http::*member)
    {
        // Measured on a real object, kept for the process: member access
        // through a pointer to raw bytes is undefined.
        static const Http* const object = new Http();
        return static_cast<uint64_t>(
            reinterpret_cast<const char*>(&(object->*member)) - reinterpret_cast<const char*>(object));
    }

    static PropertyData cell(uint64_t offset, uint32_t dispatcher, uint64_t type)
    {
        PropertyData data;
        data.offset = offset;
        data.handleOps = dispatcher;
        data.typeWord = type;
        data.flags = PropertyData::ValueProperty | PropertyData::ReadOnly;
        return data;
    }

    static PropertyData method(uint32_t dispatcher, MethodData* signature, uint32_t flags)
    {
        PropertyData data;
        data.offset = ~uint64_t(0);
        data.handleOps = dispatcher;
        data.typeWord = reinterpret_cast<uint64_t>(signature);
        data.flags = flags;
        return data;
    }

    // The named-options record every request method declares: "timeout" (Int).
    struct TimeoutOption {
        uint32_t count = 1;
        uint32_t reserved = 0;
        MethodData::NamedOption option;
    };
    static_assert(offsetof(TimeoutOption, option) == 8);
    static const TimeoutOption* timeoutOption()
    {
        static const TimeoutOption* record = [] {
            auto* r = new TimeoutOption;
            r->option.id = TimeoutOptionId;
            r->option.name = TypeRegistry::encodeNativeType("timeout");
            r->option.typeWord = Ruda::VM::Stdlib::typeWord(Ruda::VM::Stdlib::IntType);
            return r;
        }();
        return record;
    }
    static constexpr uint32_t TimeoutOptionId = 0;

    static int timeoutOf(JSContext* call)
    {
        const uint64_t* slot = call ? call->namedArgument(TimeoutOptionId) : nullptr;
        if (!slot)
            return 0;
        return static_cast<int32_t>(static_cast<uint32_t>(*slot));
    }

    // The arguments: an optional method text, then the URL or the request.
    template <bool WithRequest>
    static HttpRequest requestAt(JSContext* call, uint32_t index)
    {
        const uint64_t cell = call && index < call->argumentCount && call->arguments ? call->arguments[index] : 0;
        if constexpr (WithRequest) {
            return Ruda::VM::Stdlib::boxedAt<HttpRequest>(cell);
        } else {
            KString url = Ruda::VM::Stdlib::boxedAt<KUrl>(cell).text();
            url.ensureOwned();
            return HttpRequest(url);
        }
    }

    template <Http::RequestMethod Kind, bool WithRequest>
    static void run(Http* item, JSContext* call)
    {
        auto start = [&] {
            if (!item)
                return Task<HttpResponse>::completed();
            if constexpr (Kind == Http::Named)
                return item->request(
                    call, Kind, Ruda::VM::Stdlib::stringAt(call, 0), requestAt<WithRequest>(call, 1), timeoutOf(call));
            else
                return item->request(call, Kind, KString(), requestAt<WithRequest>(call, 0), timeoutOf(call));
        };
        const Task<HttpResponse> task = start();
        if (call && call->result && call->runtime)
            *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<Task<HttpResponse>>(task));
    }

    template <Http::RequestMethod Kind, bool WithRequest>
    static void onItem(Object* self, JSContext* call)
    {
        run<Kind, WithRequest>(static_cast<Http*>(Object::castTo(self, Http::staticMetaObject())), call);
    }

    // A function of the type: a fresh item for the one call.
    template <Http::RequestMethod Kind, bool WithRequest>
    static void onType(Object*, JSContext* call)
    {
        run<Kind, WithRequest>(Http::createTemporary(call), call);
    }

    static void build(MetaObject* m)
    {
        using namespace Ruda::VM::Stdlib;
        m->addEnum(Http::statusEnum());
        const uint64_t status = MetaObject::enumTypeId(Http::statusEnum()->index());
        // The 32-bit float of native cells.
        constexpr uint64_t floatCell = Ruda::VM::TypeDescriptor::typeWord(Ruda::ValueType::Float);
        m->addProperty(KString::fromLiteral("status"),
            cell(offsetOf(&Http::m_status), decltype(Http::m_status)::dispatcherId(), status));
        m->addProperty(KString::fromLiteral("progress"),
            cell(offsetOf(&Http::m_progress), decltype(Http::m_progress)::dispatcherId(), floatCell));
        m->addProperty(KString::fromLiteral("url"),
            cell(offsetOf(&Http::m_url), decltype(Http::m_url)::dispatcherId(), typeWord(UrlType)));
        m->addProperty(KString::fromLiteral("response"),
            cell(offsetOf(&Http::m_response), decltype(Http::m_response)::dispatcherId(), typeWord(ResponseType)));
        PropertyData* completed = m->addProperty(KString::fromLiteral("completed"),
            method(NativeMembers::eventDispatcherId(), MethodData::createSignature(0, 0, {}),
                PropertyData::Method | PropertyData::Event));
        completed->offset = offsetOf(&Http::m_completed);

        const uint64_t task = taskOfType(ResponseType);
        const uint64_t url = typeWord(UrlType);
        const uint64_t request = typeWord(RequestType);
        const uint64_t text = typeWord(StringType);
        auto signature = [&](std::initializer_list<std::pair<const char*, uint64_t>> parameters) {
            std::vector<MethodData::Parameter> entries;
            for (const auto& [name, type] : parameters)
                entries.push_back({TypeRegistry::encodeNativeType(name), type});
            return MethodData::createSignature(task, static_cast<uint32_t>(entries.size()), entries, timeoutOption());
        };
        struct Entry {
            const char* name;
            MethodData* signature;
            uint32_t onItem;
            uint32_t onType;
        };
        const Entry entries[] = {
            {"get", signature({{"request", url}}), NativeMethod<&onItem<Http::Get, false>>::dispatcherId(),
                NativeMethod<&onType<Http::Get, false>>::dispatcherId()},
            {"get", signature({{"request", request}}), NativeMethod<&onItem<Http::Get, true>>::dispatcherId(),
                NativeMethod<&onType<Http::Get, true>>::dispatcherId()},
            {"post", signature({{"request", url}}), NativeMethod<&onItem<Http::Post, false>>::dispatcherId(),
                NativeMethod<&onType<Http::Post, false>>::dispatcherId()},
            {"post", signature({{"request", request}}), NativeMethod<&onItem<Http::Post, true>>::dispatcherId(),
                NativeMethod<&onType<Http::Post, true>>::dispatcherId()},
            {"request", signature({{"method", text}, {"request", url}}),
                NativeMethod<&onItem<Http::Named, false>>::dispatcherId(),
                NativeMethod<&onType<Http::Named, false>>::dispatcherId()},
            {"request", signature({{"method", text}, {"request", request}}),
                NativeMethod<&onItem<Http::Named, true>>::dispatcherId(),
                NativeMethod<&onType<Http::Named, true>>::dispatcherId()},
        };
        // The instance methods, then the same six as functions of the type.
        for (const Entry& e : entries)
            m->addProperty(KString(e.name), method(e.onItem, e.signature, PropertyData::Method));
        constexpr uint32_t typeLevel = MetaObject::PropertyData::TypeLevel;
        for (const Entry& e : entries)
            m->addStaticProperty(KString(e.name), method(e.onType, e.signature, typeLevel | PropertyData::Method));

        m->addNestedName({KString::fromLiteral("Request"), RequestType, nullptr});
        m->addNestedName({KString::fromLiteral("Response"), ResponseType, nullptr});
    }
};

MetaObject* Http::staticMetaObject()
{
    // Published before the members are added: a request made while it is
    // being built finds this record.
    static MetaObject* meta = nullptr;
    if (!meta) {
        meta = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Http"));
        HttpMembers::build(meta);
    }
    return meta;
}
