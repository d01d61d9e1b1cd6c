/*
 * Checks that loading a string gives decoded file text from a drive and the response body over
 * HTTP, and the null string where there is nothing usable to read. Each test gets its own
 * in-memory drive. A load is a task, so a test turns the main loop until the task is done before
 * taking its value, except where the task must be done at once. The last test reaches the load
 * through the type's member instead of the C++ function.
 */
#include "vm/stdlib/string_load.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/kurl.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/http/http_drive.h"
#include "core/http/http_request.h"
#include "core/log/klog.h"
#include "core/tests/support/http_test_server.h"
#include "core/tests/support/loop_helpers.h"
#include "support/value_type_calls.h"
#include "vm/interpreter/runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Ruda::Task;

struct StringLoad : testing::Test {
    void SetUp() override
    {
        EventLoop::initMainLoop();
        PackFile pack;
        // The literal is split because a hex escape takes in every hex digit after it: unsplit,
        // the BF escape would swallow "abc" too.
        pack.appendData(KString("bom.txt"),
            KString("\xEF\xBB\xBF"
                    "abc"),
            0);
        pack.appendData(KString("plain.txt"), KString("plain"), 0);
        pack.appendData(KString("wide.txt"), KString("caf\xC3\xA9"), 0);
        pack.appendData(KString("empty.txt"), KString(""), 0);
        // Only the inner file is packed, so "folder" names a path with no content of its own.
        pack.appendData(KString("folder/inner.txt"), KString("x"), 0);
        drive = new MemoryDrive(pack.image());
    }
    void TearDown() override { drive->release(); }

    // Loads the path and runs the main loop until the task completes.
    KString load(const char* path)
    {
        Task<KString> task = Ruda::loadString(FS::Path(drive, KString(path)));
        // EXPECT, since the ASSERT macros return without a value and cannot be used in a function
        // that returns one.
        EXPECT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }));
        return task.value();
    }

    MemoryDrive* drive = nullptr;
};

TEST_F(StringLoad, FilesThroughTheirDrive)
{
    const KString bom = load("bom.txt");
    EXPECT_EQ(bom, KString("abc"));
    EXPECT_EQ(load("plain.txt"), KString("plain"));
    EXPECT_FALSE(load("plain.txt").isUtf16());
    // C3 A9 is the UTF-8 form of the single character U+00E9, so five packed bytes must come out
    // as four code units.
    EXPECT_EQ(load("wide.txt"), KString::fromUtf16(u"caf\u00E9"));
    // Nothing to read: the null string, never an error of its own.
    for (const char* path : {"empty.txt", "missing.txt", "folder"}) {
        SCOPED_TRACE(path);
        const KString text = load(path);
        EXPECT_TRUE(text.isNull());
    }
    // A null path is done at once.
    Task<KString> none = Ruda::loadString(FS::Path());
    EXPECT_TRUE(none.isDone());
    EXPECT_TRUE(none.value().isNull());
}

TEST_F(StringLoad, HttpBodies)
{
    // Both error replies carry a body, so the null results below show that the status decides, not
    // an empty body.
    KivoTest::HttpTestServer server([](const KivoTest::HttpTestRequest& r) {
        if (r.target == "/text")
            return KivoTest::HttpTestReply::make(200, "hello");
        if (r.target == "/fail")
            return KivoTest::HttpTestReply::make(500, "broken");
        return KivoTest::HttpTestReply::make(404, "not here");
    });
    struct Case {
        const char* path;
        const char* expected; // null: the null string
    } cases[] = {{"/text", "hello"}, {"/missing", nullptr}, {"/fail", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest request(KString::fromUtf8(server.url(c.path)));
        Task<KString> task = Ruda::loadString(nullptr, request);
        ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }));
        if (c.expected)
            EXPECT_EQ(task.value(), KString(c.expected));
        else
            EXPECT_TRUE(task.value().isNull());
    }
    // A request that cannot start is done at once with the null string.
    Task<KString> refused = Ruda::loadString(nullptr, HttpRequest(KString("not a url")));
    EXPECT_TRUE(refused.isDone());
    EXPECT_TRUE(refused.value().isNull());
    // Let the finished connections go.
    KivoTest::runUntil([] { return false; }, 20);
}

} // namespace

namespace {

// String.load, called as compiled code calls it: the task it answers
// completes with the text.
TEST_F(StringLoad, TheStringMember)
{
    Ruda::VM::Runtime::instance();
    HttpDrive::install();
    const int32_t load = TestBytecode::findTypeMember(6, 0, "load");
    ASSERT_GE(load, 0);
    KivoTest::HttpTestServer server(
        [](const KivoTest::HttpTestRequest&) { return KivoTest::HttpTestReply::make(200, "served"); });
    const KUrl url(KString::fromUtf8(server.url("/t")));
    // The argument travels as the address of url, so url has to outlive the call.
    const Task<KString> task =
        TestBytecode::callStdlibValue<Task<KString>>(load, 11, 0, {reinterpret_cast<uintptr_t>(&url)});
    ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(task.value(), KString("served"));
    // The predicate never holds, so the loop turns until the limit of 20 is used up; the result is
    // ignored.
    KivoTest::runUntil([] { return false; }, 20);
}

} // namespace
