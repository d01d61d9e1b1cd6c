// The "Http" component: its members as compiled code calls them (through
// the member records of its meta-object), against the loopback server.

#include "vm/stdlib/http_component.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/kurl.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/tests/support/http_test_server.h"
#include "core/tests/support/loop_helpers.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "support/value_type_calls.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

using TestBytecode::Assembler;
using TestBytecode::Program;
using PropertyData = MetaObject::PropertyData;
using Ruda::Task;

namespace {

constexpr uint32_t TaskType = 11;
constexpr uint32_t ResponseType = 27;

uint64_t cellOf(const void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}

// The own members in order: 0 "status", 1 "progress", 2 "url", 3 "response",
// 4 "completed", 5-10 the request methods (get, post, request; each of a
// Url, then of an Http.Request), 11-16 the same as functions of the type.
enum Own {
    Status,
    Progress,
    UrlCell,
    Response,
    Completed,
    GetUrl,
    GetRequest,
    PostUrl,
    PostRequest,
    NamedUrl,
    NamedRequest,
    TypeGetUrl,
    OwnCount = 17
};

const PropertyData* member(int own)
{
    MetaObject* meta = Http::staticMetaObject();
    return meta->property(int(meta->indexBase()) + own);
}

// Counts the notifications of a cell or of "completed", running onHook at each.
struct Recorder : CustomProgram {
    std::function<void()> onHook;
    int count = 0;
    void hook(Context*, void*) override
    {
        ++count;
        if (onHook)
            onHook();
    }
};

class HttpComponentTest : public testing::Test {
protected:
    void SetUp() override
    {
        EventLoop::initMainLoop();
        Ruda::VM::Runtime::instance();
    }
    void TearDown() override
    {
        m_roots.clear();
        GC::requestCollection();
        GC::collect();
    }

    Http* make()
    {
        Http* item = Http::createTemporary(nullptr);
        m_roots.emplace_back(item);
        return item;
    }

    static const MemberReference* ref(const PropertyData* data)
    {
        return reinterpret_cast<const MemberReference*>(data);
    }

    // Calls a request method as compiled code does: CallKivoMember with the
    // receiver in register 1, the arguments after it and, when given, the
    // named "timeout"; the task is copied out with the task type's "=".
    static Task<HttpResponse> call(
        const PropertyData* method, Object* receiver, std::vector<uint64_t> arguments, const int32_t* timeout = nullptr)
    {
        Assembler a;
        a.data({0});
        const uint32_t count = uint32_t(arguments.size());
        const uint32_t named = 2 + count;
        const size_t descriptor = timeout ? a.data32({1, 0, named}) : 0;
        const uint32_t destination = named + 1;
        const size_t f = a.beginFunction(destination + 1);
        std::vector<uint64_t> cells{cellOf(receiver)};
        cells.insert(cells.end(), arguments.begin(), arguments.end());
        if (timeout)
            cells.push_back(static_cast<uint32_t>(*timeout));
        for (uint32_t i = 0; i < cells.size(); ++i)
            a.emit("LoadArgument", {i + 1, i});
        a.emit("CallKivoMember", {0, destination, 1, method->offset, method->handleOps, 0, count, 1, descriptor});
        a.emit("Ret", {destination, TestBytecode::assignOperatorOf(TaskType)});
        a.finishFunction(f);
        Program program(a);
        // Without a receiver: the calling program's own object, as for a
        // function of the type.
        if (!receiver)
            cells[0] = cellOf(program.self());
        Task<HttpResponse> out = Task<HttpResponse>::completed();
        program.call(f, cells, cellOf(&out));
        return out;
    }

    // Reads a cell as a script does (LoadKivoMember), copied out with the
    // value type's "=" when boxed.
    static uint64_t load(Http* item, int own, uint32_t boxedType = 0, uint64_t resultStart = 0)
    {
        const PropertyData* data = member(own);
        // A boxed value is read into a default made first, then copied out.
        const uint64_t fresh = boxedType ? Ruda::VM::TypeDescriptor::at(boxedType).newOp[0] : 0;
        const uint64_t returnOp =
            boxedType ? TestBytecode::assignOperatorOf(boxedType) : uint64_t(Ruda::VM::WordCopyOperator);
        Assembler a;
        a.data({0});
        const size_t f = a.beginFunction(3);
        a.emit("LoadArgument", {1, 0});
        a.emit("LoadKivoMember", {0, fresh, 2, 1, data->offset, data->handleOps});
        a.emit("Ret", {2, returnOp});
        a.finishFunction(f);
        Program program(a);
        return program.call(f, {cellOf(item)}, resultStart);
    }
    static HttpResponse loadResponse(Http* item)
    {
        HttpResponse out;
        load(item, Response, ResponseType, cellOf(&out));
        return out;
    }
    static KUrl loadUrl(Http* item)
    {
        KUrl out;
        load(item, UrlCell, 7, cellOf(&out));
        return out;
    }

    static void listen(Http* item, int own, Recorder& recorder)
    {
        uint64_t word = recorder.nodeWord();
        HandleOps::dispatch(HandleOps::AddDependent, item, ref(member(own)), &word);
    }
    static double progressOf(Http* item) { return std::bit_cast<double>(load(item, Progress)); }

    KivoTest::HttpTestServer server{[](const KivoTest::HttpTestRequest& request) {
        if (request.target == "/slow") {
            KivoTest::HttpTestReply reply = KivoTest::HttpTestReply::make(200, "slow");
            reply.delayMs = 400;
            return reply;
        }
        if (request.target == "/stall") {
            KivoTest::HttpTestReply reply = KivoTest::HttpTestReply::make(200, "late");
            reply.delayMs = 1500;
            return reply;
        }
        if (request.target == "/missing")
            return KivoTest::HttpTestReply::make(404, "gone");
        return KivoTest::HttpTestReply::make(200, request.method + " " + request.target);
    }};

    KUrl urlOf(const char* path) const { return KUrl(KString::fromUtf8(server.url(path))); }

private:
    std::vector<GC::Root<Http>> m_roots;
};

TEST_F(HttpComponentTest, MetaObjectMembersInOrder)
{
    MetaObject* meta = Http::staticMetaObject();
    EXPECT_EQ(meta->name().toStdString(), "Http");
    EXPECT_EQ(meta->parent(), Object::staticMetaObject());
    const int base = Object::staticMetaObject()->propertyCount();
    EXPECT_EQ(int(meta->indexBase()), base);

    struct Row {
        const char* name;
        uint32_t flags;
        uint64_t type; // cells: the type word; methods: the first parameter's
    };
    const uint64_t status = MetaObject::enumTypeId(Http::statusEnum()->index());
    const Row rows[] = {{"status", 0x1001, status}, {"progress", 0x1001, 64}, {"url", 0x1001, 112},
        {"response", 0x1001, 432}, {"completed", 0x500, 0}, {"get", 0x100, 112}, {"get", 0x300, 416},
        {"post", 0x100, 112}, {"post", 0x300, 416}, {"request", 0x100, 96}, {"request", 0x300, 96},
        {"get", 0x20100, 112}, {"get", 0x20300, 416}, {"post", 0x20100, 112}, {"post", 0x20300, 416},
        {"request", 0x20100, 96}, {"request", 0x20300, 96}};
    static_assert(std::size(rows) == OwnCount);
    ASSERT_EQ(meta->propertyCount(), base + int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const PropertyData* data = meta->property(base + i);
        EXPECT_EQ(data->index, uint32_t(base + i)) << rows[i].name;
        EXPECT_EQ(data->flags, rows[i].flags) << rows[i].name << " " << i;
        EXPECT_NE(data->handleOps, 0u) << rows[i].name;
        if (!(data->flags & PropertyData::Method)) {
            EXPECT_EQ(data->typeWord, rows[i].type) << rows[i].name;
            continue;
        }
        const auto* signature = reinterpret_cast<const MetaObject::MethodData*>(data->typeWord);
        if (data->flags & PropertyData::Event) {
            EXPECT_EQ(signature->parameterCount, 0u);
            continue;
        }
        // A task of Http.Response, the parameters, and the option "timeout" (Int).
        const auto* result = reinterpret_cast<const uint64_t*>(uintptr_t(signature->returnType) & ~uintptr_t(3));
        EXPECT_EQ(uintptr_t(signature->returnType) & 3, 3u) << rows[i].name;
        EXPECT_EQ(result[0], TaskType * 16u);
        EXPECT_EQ(result[1], ResponseType * 16u);
        EXPECT_EQ(signature->parameters()[0].typeWord, rows[i].type) << rows[i].name << " " << i;
        ASSERT_NE(signature->extra, nullptr);
        const auto* options = static_cast<const uint32_t*>(signature->extra);
        EXPECT_EQ(options[0], 1u);
        const auto* option = reinterpret_cast<const MetaObject::MethodData::NamedOption*>(options + 2);
        EXPECT_EQ(option->typeWord, 32u);
    }
    // Instance names lead to the last overload; the functions of the type are
    // found only among the type-level names.
    EXPECT_EQ(meta->findProperty(KString("get"))->flags, 0x300u);
    EXPECT_EQ(meta->findStatic(KString("request"))->flags, 0x20300u);
    EXPECT_EQ(Object::staticMetaObject()->findStatic(KString("get")), nullptr);

    std::vector<std::string> nested;
    for (const MetaObject::NameEntry& entry : meta->nestedNames())
        nested.push_back(entry.name.toStdString() + ":" + std::to_string(entry.valueType));
    EXPECT_EQ(nested, (std::vector<std::string>{"Request:26", "Response:27"}));
    ASSERT_EQ(meta->enums().size(), 1u);
    EnumType* statusType = meta->enums()[0];
    EXPECT_EQ(statusType->fullName().toStdString(), "Http.Status");
    const auto values = statusType->entries();
    ASSERT_EQ(values.size(), 4u);
    const char* names[] = {"Idle", "Loading", "Ready", "Error"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(values[size_t(i)].first.toStdString(), names[i]);
        EXPECT_EQ(values[size_t(i)].second, i);
    }

    // An instance that no module compiled answers the same record.
    Http* item = make();
    EXPECT_EQ(item->metaObject(), meta);
}

TEST_F(HttpComponentTest, NewItemReadsItsInitialValues)
{
    Http* item = make();
    EXPECT_EQ(load(item, Status), uint64_t(Http::Idle));
    EXPECT_EQ(progressOf(item), 1.0);
    EXPECT_TRUE(loadUrl(item).text().isEmpty());
    const HttpResponse response = loadResponse(item);
    EXPECT_FALSE(response.isError());
    EXPECT_EQ(response.statusCode(), 0);
}

// A get that succeeds: Loading with progress 0, then Ready with progress 1;
// "response" is set before "completed" fires, and the task gives the same
// response.
TEST_F(HttpComponentTest, GetGoesFromLoadingToReady)
{
    Http* item = make();
    Recorder statusChanges, completed;
    listen(item, Status, statusChanges);
    int responseCode = -1;
    completed.onHook = [&] { responseCode = item->response().statusCode(); };
    listen(item, Completed, completed);

    const KUrl url = urlOf("/ok");
    Task<HttpResponse> task = call(member(GetUrl), item, {cellOf(&url)});
    EXPECT_FALSE(task.isDone());
    EXPECT_EQ(load(item, Status), uint64_t(Http::Loading));
    EXPECT_EQ(progressOf(item), 0.0);
    EXPECT_EQ(loadUrl(item).text(), url.text());
    EXPECT_EQ(statusChanges.count, 1);

    ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(load(item, Status), uint64_t(Http::Ready));
    EXPECT_EQ(progressOf(item), 1.0);
    EXPECT_EQ(statusChanges.count, 2);
    EXPECT_EQ(completed.count, 1);
    EXPECT_EQ(responseCode, 200);
    const HttpResponse response = loadResponse(item);
    EXPECT_EQ(response.body(), KString("GET /ok"));
    EXPECT_EQ(task.value().privatePart(), response.privatePart());
    EXPECT_FALSE(item->isRunning());
}

// The request kinds reach the server with their methods; an HTTP error
// status is a response (Ready), a transport failure an error (Error).
TEST_F(HttpComponentTest, MethodsAndOutcomes)
{
    const std::string refusedPort = "http://127.0.0.1:" + std::to_string(KivoTest::unusedLoopbackPort()) + "/nothing";
    const KUrl ok = urlOf("/ok"), missing = urlOf("/missing"), nowhere(KString::fromUtf8(refusedPort));
    const HttpRequest request(KString::fromUtf8(server.url("/form")));
    const KString verb("PATCH");
    struct Case {
        const char* label;
        int own;
        std::vector<uint64_t> arguments;
        Http::Status status;
        int code;
        const char* body; // null: not compared
    };
    const Case cases[] = {
        {"get of a request", GetRequest, {cellOf(&request)}, Http::Ready, 200, "GET /form"},
        {"post of a url", PostUrl, {cellOf(&ok)}, Http::Ready, 200, "POST /ok"},
        {"post of a request", PostRequest, {cellOf(&request)}, Http::Ready, 200, "POST /form"},
        {"named of a url", NamedUrl, {cellOf(&verb), cellOf(&ok)}, Http::Ready, 200, "PATCH /ok"},
        {"named of a request", NamedRequest, {cellOf(&verb), cellOf(&request)}, Http::Ready, 200, "PATCH /form"},
        {"404", GetUrl, {cellOf(&missing)}, Http::Ready, 404, "gone"},
        {"refused connection", GetUrl, {cellOf(&nowhere)}, Http::Error, 0, nullptr},
    };
    for (const Case& c : cases) {
        Http* item = make();
        Task<HttpResponse> task = call(member(c.own), item, c.arguments);
        ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); })) << c.label;
        EXPECT_EQ(item->status(), c.status) << c.label;
        EXPECT_EQ(task.value().statusCode(), c.code) << c.label;
        EXPECT_EQ(task.value().isError(), c.status == Http::Error) << c.label;
        if (c.body) {
            EXPECT_EQ(task.value().body().toStdString(), c.body) << c.label;
        }
        EXPECT_EQ(item->progress(), 1.0f) << c.label;
    }
}

// A start the connection refuses: the task is done at once with the error
// response, status Error, and "completed" fires once.
TEST_F(HttpComponentTest, RefusedStartsCompleteAtOnce)
{
    const KUrl quoted(KString::fromUtf8(server.url("/a\"b"))), ftp(KString("ftp://127.0.0.1/x"));
    const KUrl ok = urlOf("/ok");
    const KString badMethod("my-method");
    struct Case {
        int own;
        std::vector<uint64_t> arguments;
        const char* body;
    };
    const Case cases[] = {
        {GetUrl, {cellOf(&quoted)}, "Malformed URL"},
        {PostUrl, {cellOf(&ftp)}, "Malformed URL"},
        {NamedUrl, {cellOf(&badMethod), cellOf(&ok)}, "Malformed custom method"},
    };
    for (const Case& c : cases) {
        Http* item = make();
        Recorder completed;
        listen(item, Completed, completed);
        Task<HttpResponse> task = call(member(c.own), item, c.arguments);
        ASSERT_TRUE(task.isDone()) << c.body;
        EXPECT_TRUE(task.value().isError()) << c.body;
        EXPECT_EQ(task.value().body().toStdString(), c.body);
        EXPECT_EQ(item->status(), Http::Error) << c.body;
        EXPECT_EQ(item->progress(), 1.0f) << c.body;
        EXPECT_EQ(completed.count, 1) << c.body;
        EXPECT_FALSE(item->isRunning());
    }
}

// A second request while one runs: the first task completes with "Canceled",
// and "completed" fires only for the second.
TEST_F(HttpComponentTest, SecondRequestCancelsTheFirst)
{
    Http* item = make();
    Recorder completed;
    listen(item, Completed, completed);
    const KUrl slow = urlOf("/slow"), ok = urlOf("/ok");
    Task<HttpResponse> first = call(member(GetUrl), item, {cellOf(&slow)});
    Task<HttpResponse> second = call(member(GetUrl), item, {cellOf(&ok)});
    ASSERT_TRUE(first.isDone());
    EXPECT_TRUE(first.value().isError());
    EXPECT_EQ(first.value().body(), KString("Canceled"));
    EXPECT_EQ(first.value().url(), slow.text());
    EXPECT_EQ(item->status(), Http::Loading);
    EXPECT_EQ(completed.count, 0);
    ASSERT_TRUE(KivoTest::runUntil([&] { return second.isDone(); }));
    EXPECT_EQ(second.value().body(), KString("GET /ok"));
    // The slow reply of the first request arrives and changes nothing.
    KivoTest::runUntil([] { return false; }, 600);
    EXPECT_EQ(completed.count, 1);
    EXPECT_EQ(item->response().body(), KString("GET /ok"));
}

// What the end of a request runs may start the next one: a handler of
// "completed", and a task waiting on a replaced request's task.
TEST_F(HttpComponentTest, RequestsStartedFromTheirOwnCompletion)
{
    Http* item = make();
    const KUrl ok = urlOf("/ok"), slow = urlOf("/slow"), other = urlOf("/other");
    Task<HttpResponse> chained = Task<HttpResponse>::completed();
    Recorder completed;
    completed.onHook = [&] {
        if (completed.count == 1)
            chained = item->request(nullptr, Http::Get, KString(), HttpRequest(other.text()), 0);
    };
    listen(item, Completed, completed);
    Task<HttpResponse> first = call(member(GetUrl), item, {cellOf(&ok)});
    ASSERT_TRUE(KivoTest::runUntil([&] { return first.isDone() && chained.isDone(); }));
    EXPECT_EQ(first.value().body(), KString("GET /ok"));
    EXPECT_EQ(chained.value().body(), KString("GET /other"));
    EXPECT_EQ(item->status(), Http::Ready);
    EXPECT_EQ(completed.count, 2);

    // The canceled task's dependant starts a third request while the
    // second is being put in place: the third one is the item's.
    struct Restart final : Ruda::TaskVoid::Private {
        std::function<void()> then;
        void dependencyCompleted(Private*) override { then(); }
    };
    Task<HttpResponse> third = Task<HttpResponse>::completed();
    Task<HttpResponse> waiting = call(member(GetUrl), item, {cellOf(&slow)});
    auto* restart = new Restart;
    restart->then = [&] { third = item->request(nullptr, Http::Get, KString(), HttpRequest(other.text()), 0); };
    waiting.privatePart()->addDependant(restart);
    restart->release();
    Task<HttpResponse> second = call(member(GetUrl), item, {cellOf(&slow)});
    EXPECT_TRUE(waiting.isDone());
    EXPECT_EQ(waiting.value().body(), KString("Canceled"));
    ASSERT_TRUE(second.isDone());
    EXPECT_EQ(second.value().body(), KString("Canceled"));
    ASSERT_TRUE(KivoTest::runUntil([&] { return third.isDone(); }));
    EXPECT_EQ(third.value().body(), KString("GET /other"));
    EXPECT_EQ(item->status(), Http::Ready);
    EXPECT_FALSE(item->isRunning());
}

// The named "timeout": a positive time ends a silent exchange with the
// time-out error; 0 and negative times keep the default (60 s).
TEST_F(HttpComponentTest, TimeoutArgument)
{
    const KUrl stall = urlOf("/stall");
    const int32_t shortTime = 200, none = 0, negative = -5;
    Http* item = make();
    Http* patient = make();
    Http* negativePatient = make();
    Task<HttpResponse> timed = call(member(GetUrl), item, {cellOf(&stall)}, &shortTime);
    Task<HttpResponse> kept = call(member(GetUrl), patient, {cellOf(&stall)}, &none);
    Task<HttpResponse> keptToo = call(member(GetUrl), negativePatient, {cellOf(&stall)}, &negative);
    ASSERT_TRUE(KivoTest::runUntil([&] { return timed.isDone(); }, 1200));
    EXPECT_TRUE(timed.value().isError());
    EXPECT_EQ(item->status(), Http::Error);
    EXPECT_FALSE(kept.isDone());
    ASSERT_TRUE(KivoTest::runUntil([&] { return kept.isDone() && keptToo.isDone(); }));
    for (const Task<HttpResponse>* task : {&kept, &keptToo}) {
        EXPECT_FALSE(task->value().isError());
        EXPECT_EQ(task->value().body(), KString("late"));
    }
}

// A function of the type runs on a fresh item that nothing else holds; it
// stays alive through collections until the response arrives.
TEST_F(HttpComponentTest, TypeFunctionRunsOnATemporaryItem)
{
    const KUrl slow = urlOf("/slow");
    Task<HttpResponse> task = call(member(TypeGetUrl), nullptr, {cellOf(&slow)});
    EXPECT_FALSE(task.isDone());
    GC::requestCollection();
    GC::collect();
    ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }));
    EXPECT_FALSE(task.value().isError());
    EXPECT_EQ(task.value().body(), KString("slow"));
    GC::requestCollection();
    GC::collect();
}

// The item's context ends while a request runs: the exchange is cancelled,
// nothing of it runs afterwards and the task stays pending.
TEST_F(HttpComponentTest, ContextEndCancelsTheExchange)
{
    Http* item = Http::createTemporary(nullptr);
    const KUrl slow = urlOf("/slow");
    Task<HttpResponse> task = call(member(GetUrl), item, {cellOf(&slow)});
    EXPECT_TRUE(item->isRunning());
    Context::destroyExplicitly(item->context());
    GC::requestCollection();
    GC::collect();
    KivoTest::runUntil([] { return false; }, 700);
    EXPECT_FALSE(task.isDone());
}

} // namespace
