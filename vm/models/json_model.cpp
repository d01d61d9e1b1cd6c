/*
 * Loads JSON from a URL, an HTTP request or a value in hand, builds typed row objects from it as a
 * schema table directs, and publishes them in the $data or $list cell along with the value and a
 * status. Each load raises a generation number, and a callback whose number is no longer current
 * drops its result. Callbacks work through the counted JsonModelPrivate, because the model may be
 * gone when they run. Background work builds rows only; they are installed on the main loop.
 * jsonify() goes the other way, from rows to JSON.
 */
#include "vm/models/json_model.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "core/http/http_connection.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/log/klog.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/register_types.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/model_datum.h"
#include "vm/object/type_registry.h"
#include "vm/object/type_words.h"
#include "vm/object/vm_log.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"

#include <atomic>
#include <cstring>
#include <typeinfo>

using Ruda::TaskVoid;
using Ruda::VM::JSContext;
using PropertyData = MetaObject::PropertyData;
using MethodData = MetaObject::MethodData;

namespace {

// Counts the loadAsync() builds that ran on the main thread, as they do when there is no
// background loop.
std::atomic<uint64_t> g_mainThreadBuilds{0};

// The value type a member of a kind is stored as; 0 for rows.
uint32_t valueTypeOf(int32_t kind)
{
    switch (kind) {
    case JsonSchema::Bool:
        return Ruda::idOf(Ruda::ValueType::Bool);
    case JsonSchema::Number:
        return Ruda::idOf(Ruda::ValueType::Double);
    case JsonSchema::String:
        return Ruda::idOf(Ruda::ValueType::String);
    case JsonSchema::Integer:
        return Ruda::idOf(Ruda::ValueType::Int);
    case JsonSchema::Url:
        return Ruda::idOf(Ruda::ValueType::Url);
    case JsonSchema::Color:
        return Ruda::idOf(Ruda::ValueType::Color);
    case JsonSchema::Undefined:
    case JsonSchema::Null:
        return Ruda::idOf(Ruda::ValueType::Json);
    default:
        return 0;
    }
}

// Whether every member the table describes is a member of the row type with
// the cell the table says: its offset, dispatcher and type (rows through an
// object or list cell), so that rows are written only as their type lays out.
bool membersMatch(const JsonModel::TableNode& node, const MetaObject* type)
{
    const int count = type->propertyCount();
    for (const JsonModel::TableMember& m : node.members) {
        if (m.kind < 0 || m.kind > 9)
            continue;
        const bool rows = m.kind == JsonSchema::ObjectKind || m.kind == JsonSchema::Array;
        const bool list = m.kind == JsonSchema::Array || (m.kind == JsonSchema::ObjectKind && m.list);
        bool found = false;
        for (int i = 0; i < count && !found; ++i) {
            const MetaObject::PropertyData* p = type->property(i);
            if (!p || (p->flags & MetaObject::PropertyData::Method) || p->offset != m.reference.offset ||
                p->handleOps != m.reference.dispatcher)
                continue;
            // The low three flag bits tell the form of the cell. The $list property below is
            // registered with 0x46, which gives 6 and so a list; $data with 0x41 gives 1.
            const bool isList = (p->flags & 0x7) == 0x6;
            if (rows)
                found = (p->flags & MetaObject::PropertyData::ObjectValue) && isList == list;
            else
                found = !isList && !(p->flags & MetaObject::PropertyData::ObjectValue) &&
                    p->typeId() == valueTypeOf(m.kind);
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// The part of a model that exists once it loads: the load generation, the
// pending task, the running exchange and the checked schema. Counted, since
// callbacks of loads still running (a background job among them) hold it;
// its cleanup entry on the model's context forgets the model when the
// context ends, and its mark keeps the model and the task alive while a load
// is pending.
class JsonModelPrivate final : public Context::Cleanup, public Context::Mark {
public:
    // Cleanup is registered with the context at once, but Mark starts without one: this object
    // does not keep the model alive until beginLoad() sets the context.
    explicit JsonModelPrivate(JsonModel* owner)
        : Context::Cleanup(owner->context()), Context::Mark(nullptr), model(owner)
    {
    }

    // Relaxed order is enough for adding, since the caller already holds a reference. release()
    // uses acquire-release so that the thread that deletes sees the writes made by the others.
    void retain() { references.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    TaskVoid beginLoad()
    {
        // The earlier load's task is completed before a new one is stored, so its awaiter is let
        // go and not left waiting on a superseded load. The context set below makes mark() run
        // until finishLoad() clears it.
        finishLoad();
        pending = std::make_unique<TaskVoid>();
        if (model)
            Context::Mark::setContext(model->context());
        return *pending;
    }
    void finishLoad()
    {
        Context::Mark::setContext(nullptr);
        if (pending) {
            // pending is emptied before complete(), because a continuation may start another load
            // and beginLoad() must then find the slot free. Moving the task out also keeps it
            // alive until complete() returns.
            std::unique_ptr<TaskVoid> done = std::move(pending);
            done->complete();
        }
    }

    // The context ends: callbacks still to come find no model; the pending
    // task is dropped without completing.
    void run() override
    {
        // The model's d is cleared so that the model no longer points here. The closing release()
        // gives up the model's own reference and may delete this object, so nothing may come after
        // it.
        Context::Cleanup::link.unlink();
        Context::Mark::setContext(nullptr);
        if (model)
            model->d = nullptr;
        model = nullptr;
        pending.reset();
        connection.reset();
        release();
    }
    bool mark(GC::Marker* marker) override
    {
        if (model)
            GC::markObject(marker, model);
        if (pending)
            if (TaskVoid::Private* task = pending->privatePart())
                task->mark(marker);
        return true;
    }

    JsonModel* model;
    // Starts at 1 for the model itself, given up in run(). The drive callback and the loadAsync()
    // job each add one of their own.
    std::atomic<int32_t> references{1};
    // Raised by each load. A callback keeps the number it started with and installs its result if
    // the two still agree: once load 5 has started, the answer to load 4 is dropped.
    int32_t generation = 0;
    std::unique_ptr<TaskVoid> pending;
    std::unique_ptr<HttpConnection> connection;
    std::shared_ptr<const JsonModel::Schema> schema;
    // Tells a schema not looked for yet from one that was refused or absent. Both leave schema
    // null, but the second is not tried again.
    bool schemaRead = false;

private:
    ~JsonModelPrivate() override = default;
};

JsonModel::JsonModel() = default;

MetaObject* JsonModel::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* JsonModel::datumMetaObject()
{
    return ModelDatum::staticMetaObject();
}

EnumType* JsonModel::statusEnum()
{
    static EnumType* type = [] {
        EnumType* e = TypeRegistry::createEnum(&typeid(JsonModel::Status), KString::fromLiteral("Model.Json.Status"));
        e->addValue(KString::fromLiteral("Idle"), Idle);
        e->addValue(KString::fromLiteral("Loading"), Loading);
        e->addValue(KString::fromLiteral("Ready"), Ready);
        e->addValue(KString::fromLiteral("Failed"), Failed);
        return e;
    }();
    return type;
}

uint64_t JsonModel::mainThreadBuilds()
{
    return g_mainThreadBuilds.load();
}

JsonModelPrivate* JsonModel::privatePart()
{
    if (!d)
        d = new JsonModelPrivate(this);
    return d;
}

void JsonModel::setSchema(std::shared_ptr<const Schema> schema)
{
    JsonModelPrivate* p = privatePart();
    p->schemaRead = true;
    p->schema = std::move(schema);
}

const JsonModel::Schema* JsonModel::schema()
{
    if (d && d->schemaRead)
        return d->schema.get();
    // The low two bits of m_schema are not part of the address and are masked off below, so a
    // value under 4 holds no address: 0x2003 is read at 0x2000, 3 is not read.
    if (m_schema < 4)
        return nullptr;
    JsonModelPrivate* p = privatePart();
    if (!p->schemaRead) {
        // Set before the reading, so that a failure is remembered and the table is not read, nor
        // its refusal logged, again on every call.
        p->schemaRead = true;
        Context* home = context();
        KivoModule* module = home ? home->module : nullptr;
        std::shared_ptr<Schema> read =
            module ? readSchema(module->imageBase(), module->imageSize(), m_schema & ~uint64_t(3)) : nullptr;
        if (read) {
            // One node with an unknown type or a member that does not fit refuses the whole table.
            // After read.reset() the nodes being walked are gone, so the loop has to end at once.
            // The type name stored here is what parse() searches.
            for (TableNode& node : read->nodes) {
                MetaObject* type = module->frozenMetaObject(node.typeWord & ~uint64_t(3));
                if (!type) {
                    read.reset();
                    break;
                }
                node.typeName = type->name();
                if (!membersMatch(node, type)) {
                    Ruda::VM::logRefusal("a JSON model's schema member is not a member of its row type");
                    read.reset();
                    break;
                }
            }
        }
        p->schema = read;
    }
    return p->schema.get();
}

KString JsonModel::baseUrl() const
{
    // The base location of the model's context (its compiled unit's URL):
    // relative URLs of rows resolve against its folder and are written back
    // relative to it.
    const Context* owner = context();
    return owner ? owner->baseLocation() : KString();
}

Object* JsonModel::rowAt(int32_t index)
{
    if (index < 0 || index >= m_list.count(this))
        return nullptr;
    return m_list.at(this, index);
}

void JsonModel::initialize()
{
    // The base class comes first, then whatever source holds by now is loaded. An empty URL ends
    // in status Idle without a drive being asked.
    Object::initialize();
    reloadSource();
}

void JsonModel::clearRows(HandleBatch* batch, bool clearList)
{
    // The list is changed directly, while the two cells go through the batch. With clearList false
    // the old list rows stay, so a load by URL keeps showing them while it waits for the file.
    if (clearList && m_list.count(this) > 0)
        m_list.clear(this, 0);
    HandleBatch::setAndNotify<Object*>(batch, this, m_data.view(), nullptr, 0);
    HandleBatch::setAndNotify<JsonValue>(batch, this, m_json.view(), JsonValue(), 0);
}

void JsonModel::installBuilt(BuiltRows& built, const JsonValue& value, HandleBatch* batch)
{
    // Rows are registered before a cell or the list refers to them. A schema with a list root
    // fills $list; otherwise the first row, or null when none was built, becomes $data.
    registerRows(built);
    const Schema* s = schema();
    if (s && s->rootList) {
        if (m_list.count(this) > 0)
            m_list.clear(this, 0);
        std::vector<Object*> rows(built.rows.begin(), built.rows.end());
        if (!rows.empty())
            m_list.insert(this, 0, rows.data(), int32_t(rows.size()), 0);
    } else {
        HandleBatch::setAndNotify<Object*>(
            batch, this, m_data.view(), built.rows.empty() ? nullptr : built.rows.front(), 0);
    }
    HandleBatch::setAndNotify<JsonValue>(batch, this, m_json.view(), value, 0);
}

void JsonModel::installRows(const JsonValue& value, HandleBatch* batch)
{
    // Without a schema nothing is installed, not even the json value. The -1 below stands where
    // parse() gives the index of one node.
    const Schema* s = schema();
    if (!s)
        return;
    BuiltRows built = buildRows(*s, context(), baseUrl(), value, -1);
    installBuilt(built, value, batch);
}

void JsonModel::fail(const KString& source, const KString& why, HandleBatch* batch)
{
    // A failed load shows in the log and the status, not in the task, which completes as it does
    // after a success. The list is cleared here because a load by URL left it standing.
    KLog() << "Model.Json: cannot load " << source.toStdString() << ": " << why.toStdString();
    clearRows(batch, true);
    HandleBatch::setAndNotify<int32_t>(batch, this, m_status.view(), Failed, 0);
}

TaskVoid JsonModel::loadUrlInternal(const KUrl& url)
{
    JsonModelPrivate* p = privatePart();
    p->finishLoad();
    p->connection.reset();
    HandleBatch batch;
    Context* home = context();
    JSContext call(Ruda::VM::Runtime::current());
    call.context = home;
    call.self = this;
    const FS::Path path = url.text().isEmpty() ? FS::Path() : FS::Path::fromUrl(url.text(), &call);
    clearRows(&batch, false);
    if (path.isNull() || !path.drive()) {
        // Raised although nothing will be fetched, so that an answer still on its way from an
        // earlier drive request finds a newer generation and is dropped.
        ++p->generation;
        if (!url.text().isEmpty()) {
            fail(url.text(), KString("no drive serves it"), &batch);
            return TaskVoid::completed();
        }
        installRows(JsonValue(), &batch);
        HandleBatch::setAndNotify<int32_t>(&batch, this, m_status.view(), Idle, 0);
        return TaskVoid::completed();
    }
    const int32_t g = ++p->generation;
    // Kept in a local because the drive may answer inside remoteFile(): finishLoad() would then
    // have emptied pending before this method returns.
    TaskVoid task = p->beginLoad();
    HandleBatch::setAndNotify<int32_t>(&batch, this, m_status.view(), Loading, 0);
    // The drive may answer before it returns.
    batch.send();
    // Matched by the release() that ends the callback. That one stands outside the generation
    // test, so a superseded answer gives its reference back too.
    p->retain();
    const KString source = url.text();
    FS::Drive* drive = path.drive();
    drive->remoteFile(path.path(), EventLoop::mainLoop(),
        [p, g, source](const PackFile::Content& content) {
            JsonModel* model = p->model;
            if (model && p->generation == g) {
                HandleBatch done;
                if (content.isEmpty()) {
                    model->fail(source, KString("the file is missing, unreadable or empty"), &done);
                } else {
                    // The file's bytes are part 0, in a plain content and in
                    // a deployment record (packs, the environment's drives) alike.
                    const KStringRef bytes = content.entry(0);
                    JsonValue value;
                    if (!bytes.isNull() && !bytes.isEmpty() && !bytes.isUtf16())
                        value = JsonValue::parse(bytes.latin1Data(), bytes.length());
                    if (value.isUndefined()) {
                        model->fail(source, KString("the text is not JSON"), &done);
                    } else {
                        HandleBatch::setAndNotify<int32_t>(&done, model, model->m_status.view(), Ready, 0);
                        model->installRows(value, &done);
                    }
                }
                done.send();
                // Unless a handler above started another load.
                if (p->generation == g)
                    p->finishLoad();
            }
            p->release();
        },
        {});
    return task;
}

TaskVoid JsonModel::loadUrl(const KUrl& url)
{
    // Flag 1 tells urlChanged() not to reload, since the load is started on the next line and its
    // task has to be returned. Without the flag the change could load the URL a second time.
    m_source.write(this, url, 1);
    return loadUrlInternal(url);
}

void JsonModel::urlChanged(void*, uint32_t flags)
{
    if (flags & 1)
        return;
    reloadSource();
}

void JsonModel::reloadSource()
{
    (void)loadUrlInternal(m_source.read(this));
}

TaskVoid JsonModel::load(JSContext*, const HttpRequest& request)
{
    JsonModelPrivate* p = privatePart();
    p->finishLoad();
    HandleBatch batch;
    const KString url = request.url();
    // Written with flag 1 as in loadUrl(), so that showing the request's URL in source does not
    // start a load from a drive.
    HandleBatch::setAndNotify<KUrl>(&batch, this, m_source.view(), KUrl(url), 1);
    clearRows(&batch, true);
    const int32_t g = ++p->generation;
    p->connection = std::make_unique<HttpConnection>();
    p->connection->setDebugEvents(true);
    // p is captured without taking a reference, unlike in the drive callback: p owns the
    // connection, and with it this callback.
    p->connection->finishedCallback = [p, g, url](HttpConnection* from) {
        // The finished connection leaves the private part before anything
        // here can start another load (a changed handler, the continuation
        // of the awaited task), which would otherwise destroy it, and this
        // callback with it, while it runs; it ends once the callback has
        // returned. The private part stays while the callback runs.
        p->retain();
        if (p->connection.get() == from) {
            HttpConnection* ended = p->connection.release();
            EventLoop::mainLoop()->post([ended] { delete ended; });
        }
        if (p->generation != g) {
            p->release();
            return;
        }
        if (JsonModel* model = p->model) {
            const HttpResponse response = from->response();
            HandleBatch done;
            if (response.isError()) {
                model->fail(url, KString("the exchange failed: ") + response.body(), &done);
            } else if (response.statusCategory() != 2) {
                model->fail(url, KString("status ") + KString::number(response.statusCode()), &done);
            } else {
                JsonValue value = response.bodyJson();
                // A response that offers no JSON value gets a second try from its body text before
                // it counts as not JSON.
                if (value.isUndefined())
                    value = JsonValue::parse(response.body());
                if (value.isUndefined()) {
                    model->fail(url, KString("the response is not JSON"), &done);
                } else {
                    HandleBatch::setAndNotify<int32_t>(&done, model, model->m_status.view(), Ready, 0);
                    model->installRows(value, &done);
                }
            }
            done.send();
        }
        // A load started by a handler above has its own generation: its
        // task is not this one's.
        if (p->generation == g)
            p->finishLoad();
        p->release();
    };
    if (!p->connection->get(request)) {
        // The request did not start, so there is no exchange to wait for. The connection is
        // dropped and a completed task returned, without beginLoad() having made a pending one.
        p->connection.reset();
        fail(url, KString("the request cannot be started"), &batch);
        return TaskVoid::completed();
    }
    HandleBatch::setAndNotify<int32_t>(&batch, this, m_status.view(), Loading, 0);
    return p->beginLoad();
}

void JsonModel::loadValue(const JsonValue& value)
{
    // Written first, and with flag 0: if the change reaches urlChanged(), an empty load runs and
    // sets Idle. The status, generation and rows set below then have the last word.
    m_source.write(this, KUrl(), 0);
    HandleBatch batch;
    HandleBatch::setAndNotify<int32_t>(&batch, this, m_status.view(), Ready, 0);
    JsonModelPrivate* p = privatePart();
    ++p->generation;
    p->connection.reset();
    p->finishLoad();
    installRows(value, &batch);
}

TaskVoid JsonModel::loadAsync(JSContext*, const JsonValue& value)
{
    JsonModelPrivate* p = privatePart();
    // Holds p for the whole method. Completing the earlier task and sending the batch can run
    // handlers; if the context ended there, run() would give up the model's reference and could
    // delete p.
    p->retain();
    p->finishLoad();
    p->connection.reset();
    m_source.write(this, KUrl(), 0);
    HandleBatch batch;
    clearRows(&batch, true);
    const int32_t g = ++p->generation;
    const Schema* s = schema();
    Context* home = context();
    EventLoop* background = EventLoop::backgroundLoop();
    // With no schema or no context there is nothing to build: the rows stay cleared, the status
    // becomes Ready and the caller gets a task that is already complete.
    if (!s || !home) {
        HandleBatch::setAndNotify<int32_t>(&batch, this, m_status.view(), Ready, 0);
        p->release();
        return TaskVoid::completed();
    }
    HandleBatch::setAndNotify<int32_t>(&batch, this, m_status.view(), Loading, 0);
    TaskVoid task = p->beginLoad();
    batch.send();

    // The job holds its own share of the schema, so setSchema() can replace the model's table
    // while rows are still being built from this one.
    std::shared_ptr<const Schema> table = p->schema;
    KivoModule* module = home->module;
    if (module)
        module->retain();
    // The rows' module and image base, copied now: the job never reads the
    // model's context.
    struct Template {
        // Raw bytes of the context's header, which the job hands to buildRows() as a Context.
        // Nothing lies behind these HeaderSize bytes, so buildRows() must not read past them.
        char header[Context::HeaderSize];
    };
    auto shape = std::make_shared<Template>();
    std::memcpy(shape->header, home, Context::HeaderSize);
    const KString base = baseUrl();
    p->retain();
    // While the rows are built the main loop has work outstanding (a timer
    // that is stopped before it fires), so a headless run waits for them.
    EventLoop* main = EventLoop::mainLoop();
    const uint64_t outstanding = main ? main->startTimer(3600 * 1000, [] {}) : 0;
    auto complete = [p, g, value, module, outstanding](BuiltRows built) mutable {
        if (outstanding)
            EventLoop::mainLoop()->stopTimer(outstanding);
        JsonModel* model = p->model;
        // Done for a superseded load or a model that is gone as well, since the rows have been
        // built either way.
        JsonModel::registerRows(built);
        if (model && p->generation == g) {
            HandleBatch done;
            HandleBatch::setAndNotify<int32_t>(&done, model, model->m_status.view(), Ready, 0);
            model->installBuilt(built, value, &done);
            done.send();
            // Unless a handler above started another load.
            if (p->generation == g)
                p->finishLoad();
        }
        if (module)
            module->release();
        p->release();
    };
    auto job = [table, shape, base, value, complete]() mutable {
        if (EventLoop::isMainThread())
            g_mainThreadBuilds.fetch_add(1);
        BuiltRows built =
            JsonModel::buildRows(*table, reinterpret_cast<const Context*>(shape->header), base, value, -1);
        // Installing is posted to the main loop even when the job already runs there, so
        // loadAsync() returns its task before that task completes.
        EventLoop::mainLoop()->post([complete, built = std::move(built)]() mutable { complete(std::move(built)); });
    };
    if (background)
        background->post(std::move(job));
    else
        job();
    p->release();
    return task;
}

JsonValue JsonModel::jsonify()
{
    const Schema* s = schema();
    if (!s || s->nodes.empty())
        return JsonValue();
    if (s->rootList) {
        JsonValue out(JsonValue::Array);
        const int32_t n = m_list.count(this);
        for (int32_t i = 0; i < n; ++i) {
            Object* row = m_list.at(this, i);
            // A null row becomes JSON null and is not left out, so positions match the list: rows
            // A, null, B give three elements.
            out.append(row ? datumToJson(row, 0, *s, baseUrl()) : JsonValue(JsonValue::Null));
        }
        return out;
    }
    Object* row = m_data.read(this);
    return row ? datumToJson(row, 0, *s, baseUrl()) : JsonValue();
}

ModelDatum* JsonModel::parse(const KString& type, const JsonValue& json)
{
    const Schema* s = schema();
    if (type.isEmpty() || !s)
        return nullptr;
    for (size_t i = 0; i < s->nodes.size(); ++i) {
        const KString& name = s->nodes[i].typeName;
        if (!name.endsWith(type))
            continue;
        // A shorter name matches at a dot. For type Item, the name Feed.Item has a dot at 9 - 4 -
        // 1 = 4 and matches, while Feed.BigItem has a g at 12 - 4 - 1 = 7 and does not. The first
        // node that matches is used.
        if (name.length() != type.length() && name.at(name.length() - type.length() - 1) != KChar('.'))
            continue;
        // The row is returned without being put into $data or $list, so what the model shows does
        // not change.
        BuiltRows built = buildRows(*s, context(), baseUrl(), json, int32_t(i));
        registerRows(built);
        return built.rows.empty() ? nullptr : built.rows.front();
    }
    return nullptr;
}

// The meta-object and the methods programs call (friend of JsonModel, for
// the cells' offsets).
struct JsonModelMembers {
    template <class M>
    static uint64_t offsetOf(M JsonModel::*member)
    {
        static const JsonModel* const object = new JsonModel();
        return static_cast<uint64_t>(
            reinterpret_cast<const char*>(&(object->*member)) - reinterpret_cast<const char*>(object));
    }

    static PropertyData cell(uint64_t offset, uint32_t dispatcher, uint64_t type, uint32_t flags)
    {
        PropertyData data;
        data.offset = offset;
        data.handleOps = dispatcher;
        data.typeWord = type;
        data.flags = flags;
        return data;
    }
    static PropertyData method(uint32_t dispatcher, MethodData* signature)
    {
        PropertyData data;
        // A method has no cell, so its offset is all ones, and typeWord holds the address of its
        // signature where a cell's entry holds its type.
        data.offset = ~uint64_t(0);
        data.handleOps = dispatcher;
        data.typeWord = reinterpret_cast<uint64_t>(signature);
        data.flags = PropertyData::Method;
        return data;
    }

    static JsonModel* self(Object* object)
    {
        return static_cast<JsonModel*>(Object::castTo(object, JsonModel::staticMetaObject()));
    }
    static uint64_t argument(JSContext* call, uint32_t index)
    {
        // Gives 0 for an argument the caller did not pass, so the read stays within the argument
        // array.
        return call && index < call->argumentCount && call->arguments ? call->arguments[index] : 0;
    }
    static void returnTask(JSContext* call, const TaskVoid& task)
    {
        if (call && call->result && call->runtime)
            *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<TaskVoid>(task));
    }

    static void jsonify(Object* object, JSContext* call)
    {
        JsonModel* model = self(object);
        const JsonValue out = model ? model->jsonify() : JsonValue();
        if (call && call->result && call->runtime)
            Ruda::VM::Stdlib::returnBox(call, out);
    }
    static void parse(Object* object, JSContext* call)
    {
        JsonModel* model = self(object);
        KString type = call ? Ruda::VM::Stdlib::stringAt(call, 0) : KString();
        const JsonValue& json = Ruda::VM::Stdlib::boxedAt<JsonValue>(argument(call, 1));
        ModelDatum* row = model ? model->parse(type, json) : nullptr;
        if (call && call->result)
            *call->result = reinterpret_cast<uintptr_t>(static_cast<Object*>(row));
    }
    static void loadUrl(Object* object, JSContext* call)
    {
        JsonModel* model = self(object);
        KUrl url = Ruda::VM::Stdlib::boxedAt<KUrl>(argument(call, 0));
        KString text = url.text();
        // The load keeps the text after this call returns, in the source cell and the drive
        // callback, so the string is made to own its characters first.
        text.ensureOwned();
        returnTask(call, model ? model->loadUrl(KUrl(text)) : TaskVoid::completed());
    }
    static void loadValue(Object* object, JSContext* call)
    {
        if (JsonModel* model = self(object))
            model->loadValue(Ruda::VM::Stdlib::boxedAt<JsonValue>(argument(call, 0)));
    }
    static void loadRequest(Object* object, JSContext* call)
    {
        JsonModel* model = self(object);
        const HttpRequest& request = Ruda::VM::Stdlib::boxedAt<HttpRequest>(argument(call, 0));
        returnTask(call, model ? model->load(call, request) : TaskVoid::completed());
    }
    static void loadAsync(Object* object, JSContext* call)
    {
        JsonModel* model = self(object);
        const JsonValue& value = Ruda::VM::Stdlib::boxedAt<JsonValue>(argument(call, 0));
        returnTask(call, model ? model->loadAsync(call, value) : TaskVoid::completed());
    }

    static void build(MetaObject* m)
    {
        using namespace Ruda::VM::Stdlib;
        m->addEnum(JsonModel::statusEnum());
        const uint64_t status = MetaObject::enumTypeId(JsonModel::statusEnum()->index());
        const uint64_t datum = NativeMembers::objectTypeWordOf(ModelDatum::staticMetaObject());
        const uint64_t object = NativeMembers::objectTypeWordOf(Object::staticMetaObject());
        const uint64_t json = typeWord(JsonType);
        const uint64_t url = typeWord(UrlType);
        const uint64_t request = typeWord(Ruda::idOf(Ruda::ValueType::HttpRequest));
        const uint64_t text = typeWord(StringType);
        constexpr uint32_t readOnly = PropertyData::ValueProperty | PropertyData::ReadOnly;
        // A list of objects reads as an array.
        static const uint32_t listOps = HandleOps::registerDispatcher(
            &declaredMemberDispatch<&Ruda::VM::listDispatch<Object*, 0>>, Ruda::idOf(Ruda::ValueType::Array));

        m->addProperty(KString::fromLiteral("status"),
            cell(offsetOf(&JsonModel::m_status), decltype(JsonModel::m_status)::dispatcherId(), status, readOnly));
        m->addProperty(KString::fromLiteral("json"),
            cell(offsetOf(&JsonModel::m_json), decltype(JsonModel::m_json)::dispatcherId(), json, readOnly));
        m->addProperty(KString::fromLiteral("source"),
            cell(offsetOf(&JsonModel::m_source), decltype(JsonModel::m_source)::dispatcherId(), url, 0x8000001));
        m->addProperty(KString::fromLiteral("$data"),
            cell(offsetOf(&JsonModel::m_data), decltype(JsonModel::m_data)::dispatcherId(), datum, 0x41));
        m->addProperty(KString::fromLiteral("$list"), cell(offsetOf(&JsonModel::m_list), listOps, datum, 0x46));

        auto signature = [](uint64_t result, std::initializer_list<std::pair<const char*, uint64_t>> parameters) {
            std::vector<MethodData::Parameter> entries;
            for (const auto& [name, type] : parameters)
                entries.push_back({TypeRegistry::encodeNativeType(name), type});
            return MethodData::createSignature(result, 0, entries);
        };
        const uint64_t task = taskVoidType();
        m->addProperty(KString::fromLiteral("jsonify"),
            method(NativeMethod<&JsonModelMembers::jsonify>::dispatcherId(), signature(json, {})));
        m->addProperty(KString::fromLiteral("parse"),
            method(NativeMethod<&JsonModelMembers::parse>::dispatcherId(),
                signature(object, {{"type", text}, {"json", json}})));
        // Three methods share the name load and differ in their parameter: a URL, a value or a
        // request. The value form has result type 0, because it returns no task.
        m->addProperty(KString::fromLiteral("load"),
            method(NativeMethod<&JsonModelMembers::loadUrl>::dispatcherId(), signature(task, {{"url", url}})));
        m->addProperty(KString::fromLiteral("load"),
            method(NativeMethod<&JsonModelMembers::loadValue>::dispatcherId(), signature(0, {{"value", json}})));
        m->addProperty(KString::fromLiteral("load"),
            method(
                NativeMethod<&JsonModelMembers::loadRequest>::dispatcherId(), signature(task, {{"request", request}})));
        m->addProperty(KString::fromLiteral("loadAsync"),
            method(NativeMethod<&JsonModelMembers::loadAsync>::dispatcherId(), signature(task, {{"value", json}})));
    }
};

MetaObject* JsonModel::staticMetaObject()
{
    static MetaObject* meta = nullptr;
    if (!meta) {
        // meta is assigned before build() runs, so a call of this function made while the members
        // are added returns the same object and does not create a second one.
        meta = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Model.Json"));
        JsonModelMembers::build(meta);
    }
    return meta;
}

size_t JsonModel::schemaFieldOffset()
{
    return size_t(JsonModelMembers::offsetOf(&JsonModel::m_schema));
}
