// Asynchronous script functions compiled from source text: the task each
// call answers, awaits on pending, done and loading tasks, resumed from the
// canvas's frames and the main loop, and their diagnostics.

#include "core/eventloop/event_loop.h"
#include "core/fs/kurl.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/http/http_drive.h"
#include "core/tests/support/http_test_server.h"
#include "core/tests/support/loop_helpers.h"
#include "support/codegen_run.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/typed_task.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace CodegenTest;
using Ruda::FunctionKind;
using Ruda::TaskVoid;
using Ruda::IR::Typed;

namespace {

// A canvas whose frames pass when the test says so: Task.delay completes on
// the first frame at or past its time.
struct FrameCanvas final : Ruda::VM::CanvasHooks {
    FrameCanvas() : previous(current()) { install(this); }
    ~FrameCanvas() override { install(previous); }
    void startAnimation(FrameCallback callback, void* data) override { callbacks.push_back({callback, data}); }
    void stopAnimation(FrameCallback callback, void* data) override
    {
        std::erase(callbacks, std::pair{callback, data});
    }
    TaskVoid idleTask() override { return TaskVoid(); }
    TaskVoid paintTask(Ruda::VM::JSContext*) override { return TaskVoid(); }
    void addScriptTime(uint64_t) override { }

    // One frame, elapsed milliseconds after every callback's start.
    void frame(double elapsed)
    {
        std::vector<std::pair<FrameCallback, void*>> running = std::move(callbacks);
        callbacks.clear();
        for (const auto& [callback, data] : running) {
            bool done = false;
            if (callback(Ruda::VM::FramePhase::Tick, elapsed, 0, &done, data) == Ruda::VM::FrameResult::KeepRunning)
                callbacks.push_back({callback, data});
        }
    }

    CanvasHooks* previous;
    std::vector<std::pair<FrameCallback, void*>> callbacks;
};

int32_t intValue(const TaskVoid& task)
{
    return int32_t(uint32_t(task.privatePart()->value(nullptr)));
}

Options taskOf(MemoryPool& pool, const Typed& result)
{
    Options options;
    options.expected = Typed::task(&pool, result);
    return options;
}

// Async functions declared in a body: the call answers the function's own
// task, pending while it awaits and completed with the returned value; the
// frame's locals and arguments survive each suspension.
TEST(CodegenAsync, FunctionsCompleteTheirTaskAfterEachAwait)
{
    EventLoop::initMainLoop();
    struct Row {
        const char* source;
        int32_t expected;
        int framesAtLeast; // frames before the task is done (0: done at once)
    } rows[] = {
        {"var f = async function() -> Int { await Task.delay(10); return 5 }\nf()", 5, 1},
        // An already finished task does not suspend.
        {"var f = async function() -> Int { await Task.delay(-1); return 6 }\nf()", 6, 0},
        {"var f = async function(Int n) -> Int { var s = \"ab\"; await Task.delay(1); return s.length + n }\nf(40)", 42,
            1},
        // One async function awaiting another.
        {"var g = async function(Int x) -> Int { await Task.delay(1); return x * 2 }\n"
         "var f = async function() -> Int { var a = await g(3); var b = await g(a); return a + b }\nf()",
            18, 2},
        {"var f = async function() -> Int { var n = 0; for var i in 1...3 { await Task.delay(1); n = n + i }; "
         "return n }\nf()",
            6, 3},
        // A function statement, with the value computed before and after.
        {"async function f(Int a) -> Int { var b = a * 2; await Task.delay(1); return b + 1 }\nf(4)", 9, 1},
        // A default argument and a closure over a local, both in the frame.
        {"var f = async function(Int a, optional Int b = 3) -> Int { await Task.delay(1); return a * 10 + b }\n"
         "f(1)",
            13, 1},
        {"var f = async function() -> Int { var n = 1; var add = function() { n = n + 1 }; await Task.delay(1); "
         "add(); return n }\nf()",
            2, 1},
        // Every task of an array.
        {"var f = async function() -> Int { await [Task.delay(1), Task.delay(2)]; return 3 }\nf()", 3, 1},
    };
    MemoryPool pool;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        FrameCanvas canvas;
        Session s(row.source, taskOf(pool, Typed::value(Ruda::ValueType::Int)));
        ASSERT_TRUE(s.compiled()) << s.errorText() << s.parseMessages();
        ASSERT_EQ(s.load(), "");
        TaskVoid task = s.runTask();
        int frames = 0;
        while (!task.isDone() && frames < 10) {
            canvas.frame(1000);
            ++frames;
        }
        EXPECT_TRUE(task.isDone());
        EXPECT_GE(frames, row.framesAtLeast);
        EXPECT_EQ(intValue(task), row.expected);
    }
}

// A task with a String result: the returned text completes it.
TEST(CodegenAsync, ManagedResultCompletesTheTask)
{
    EventLoop::initMainLoop();
    MemoryPool pool;
    FrameCanvas canvas;
    Session s("var f = async function(String a) -> String { var b = a + \"c\"; await Task.delay(1); return b + a }\n"
              "f(\"ab\")",
        taskOf(pool, Typed::value(Ruda::ValueType::String)));
    ASSERT_TRUE(s.compiled()) << s.errorText() << s.parseMessages();
    ASSERT_EQ(s.load(), "");
    TaskVoid task = s.runTask();
    EXPECT_FALSE(task.isDone());
    canvas.frame(1000);
    ASSERT_TRUE(task.isDone());
    const auto* text = reinterpret_cast<const KString*>(uintptr_t(task.privatePart()->value(&pool)));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, KString("abcab"));
}

// The handler kind with its own task: a task the caller passes, completed by
// a closure posted to the main loop, resumes the body; with a result type
// the returned value completes the handler's task, without one its end does.
TEST(CodegenAsync, HandlerTaskResumedFromTheMainLoop)
{
    EventLoop::initMainLoop();
    MemoryPool pool;
    static const KString name = KString::fromLiteral("t");
    struct Row {
        const char* source;
        Typed result;
        int32_t expected;
    } rows[] = {
        {"var v = await t\nreturn v + 1", Typed::value(Ruda::ValueType::Int), 42},
        {"await t", Typed(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        Options options;
        options.kind = FunctionKind::MemberHandlerTask;
        options.expected = row.result;
        options.formals.push_back({Typed::task(&pool, Typed::value(Ruda::ValueType::Int)), KStringRef(name), nullptr});
        Session s(row.source, options);
        ASSERT_TRUE(s.compiled()) << s.errorText() << s.parseMessages();
        ASSERT_EQ(s.load(), "");
        Ruda::Task<int32_t> awaited;
        TaskVoid task = s.runTask({reinterpret_cast<uintptr_t>(&awaited)});
        EXPECT_FALSE(task.isDone());
        EventLoop::mainLoop()->post([&awaited] { awaited.completeWith(41); });
        ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }));
        if (row.result.kind != Ruda::IR::TypeKind::Undefined) {
            EXPECT_EQ(intValue(task), row.expected);
        }
        // Each call answers a task of its own.
        TaskVoid again = s.runTask({reinterpret_cast<uintptr_t>(&awaited)});
        EXPECT_NE(again, task);
        EXPECT_TRUE(again.isDone());
    }
}

// Scripts awaiting the loads of the standard library: JSON from the loopback
// server, text from the module's drive and over HTTP; what cannot be read
// completes with the null string.
TEST(CodegenAsync, ScriptsAwaitTheLoads)
{
    EventLoop::initMainLoop();
    HttpDrive::install();
    KivoTest::HttpTestServer server([](const KivoTest::HttpTestRequest& r) {
        if (r.target == "/data")
            return KivoTest::HttpTestReply::make(200, "{\"count\": 41, \"name\": \"kivo\"}", "application/json");
        if (r.target == "/text")
            return KivoTest::HttpTestReply::make(200, "hello");
        return KivoTest::HttpTestReply::make(404, "not here");
    });
    PackFile pack;
    pack.appendData(KString("notes.txt"), KString("four"), 0);
    MemoryDrive* drive = new MemoryDrive(pack.image());
    MemoryPool pool;
    static const KString name = KString::fromLiteral("u");
    struct Row {
        const char* source;
        std::string url;
        int32_t expected;
    } rows[] = {
        {"var j = await Json.load(u)\nreturn Int(j.count) + 1", server.url("/data"), 42},
        // A response that is not JSON: nothing to read, no failure.
        {"var j = await Json.load(u)\nreturn Int(j.count) + 1", server.url("/text"), 1},
        {"var s = await String.load(u)\nreturn s.length", server.url("/text"), 5},
        {"var s = await String.load(u)\nreturn s.length", "notes.txt", 4},
        {"var s = await String.load(u)\nreturn s.length", server.url("/missing"), 0},
        {"var s = await String.load(u)\nreturn s.length", "missing.txt", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source + std::string(" ") + row.url);
        Options options;
        options.kind = FunctionKind::MemberHandlerTask;
        options.expected = Typed::value(Ruda::ValueType::Int);
        options.formals.push_back({Typed::value(Ruda::ValueType::Url), KStringRef(name), nullptr});
        options.drive = drive;
        Session s(row.source, options);
        ASSERT_TRUE(s.compiled()) << s.errorText() << s.parseMessages();
        ASSERT_EQ(s.load(), "");
        const KUrl url(KString::fromUtf8(row.url));
        TaskVoid task = s.runTask({reinterpret_cast<uintptr_t>(&url)});
        ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }));
        EXPECT_EQ(intValue(task), row.expected);
    }
    drive->release();
    // Let the finished connections go.
    KivoTest::runUntil([] { return false; }, 20);
}

// The diagnostics of asynchronous bodies; a task without a result needs no
// return.
TEST(CodegenAsync, Messages)
{
    struct Row {
        const char* source;
        const char* expected;
        FunctionKind kind = FunctionKind::TypedValue;
    } rows[] = {
        {"var f = async function() -> Int { await Task.delay(1) }\n0",
            "1:55: Control reaches end of non-void function\n"},
        {"var f = async function() -> Int { return \"a\" }\n0",
            "1:35: Cannot return type 'String' from a function expecting 'Int'\n"},
        {"var f = async function() -> Int { await 1; return 1 }\n0", "1:41: Expression is not await'able\n"},
        {"var f = function() -> Int { await Task.delay(1); return 1 }\n0", "1:29: await in non-async function\n"},
        {"await Task.delay(1)", "1:1: await not permitted within a non-void handler\n", FunctionKind::EventHandler},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        Options options;
        options.kind = row.kind;
        Session s(row.source, options);
        EXPECT_FALSE(s.compiled());
        EXPECT_EQ(s.errorText(), row.expected);
    }
    Session plain("var f = async function() { await Task.delay(1) }\n0");
    EXPECT_TRUE(plain.compiled()) << plain.errorText();
    EXPECT_EQ(plain.load(), "");
}

} // namespace
