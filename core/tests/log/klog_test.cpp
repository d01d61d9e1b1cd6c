/*
 * Drives KLog, KDebug, KCPacket and DebuggerVariant through a fake host and a fake link, and
 * compares what reaches stdout, the link and the debug file with exact texts and bytes. The
 * fixture installs its host in KLog before each test and clears host, link and console setting
 * afterwards, because these are process-wide. A record is finished when its last KLog copy goes
 * away, so scopes and temporaries in the tests decide when output appears. Level 1 records reach
 * the link through the main loop, which the tests must therefore run before they look at the link.
 */
#include "core/eventloop/event_loop.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/log/kc_packet.h"
#include "core/log/kdebug.h"
#include "core/log/klog.h"
#include "core/log/log_host.h"
#include "core/log/log_link.h"
#include "support/loop_helpers.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

class FakeHost : public LogHost {
public:
    bool locations = false;
    bool toFile = false;
    bool scriptRunning = false;
    bool knowsLocation = true;
    bool showsLocations() const override { return locations; }
    bool logsToFile() const override { return toFile; }
    // Returning false leaves the value untouched, which stands for no script running. Otherwise
    // the position is main.unit with 7, which locationText turns into main.unit:7:4.
    bool currentScriptLocation(DebuggerVariant& value) const override
    {
        if (!scriptRunning)
            return false;
        value.setLocation(KString("main.unit"), 7);
        return true;
    }
    DebuggerVariant objectValue(const Object*) const override
    {
        return DebuggerVariant::withText(DebuggerVariant::ObjectKind, KString("Rectangle"));
    }
    // An empty text stands for a location the host cannot resolve; KLog then prints its <missing
    // location> marker.
    KString locationText(const DebuggerVariant& value, const void*) const override
    {
        if (!knowsLocation)
            return KString();
        return value.locationSource() + ":" + KString::number(value.locationPosition()) + ":4";
    }
};

class FakeLink : public LogLink {
public:
    // Atomics here and the mutex around the sent list let KLog call the link from another thread
    // while the test changes the connection or counts packets.
    std::atomic<bool> connected{false};
    std::atomic<uint64_t> id{1};
    std::mutex mutex;
    std::vector<KCPacket> sent;
    bool isConnected() const override { return connected; }
    uint64_t connectionId() const override { return id; }
    void send(const KCPacket& packet) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(packet);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent.size();
    }
};

const Object* fakeObject()
{
    // The address of the function itself serves as a unique non-null pointer. It is never
    // dereferenced, since FakeHost::objectValue ignores its argument.
    return reinterpret_cast<const Object*>(&fakeObject);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The main loop has to exist before records are logged for the link, since they are
        // delivered from it.
        EventLoop::initMainLoop();
        KLog::setHost(&host);
    }
    void TearDown() override
    {
        // The host dies with the fixture and the links are locals of the tests, so KLog must not
        // keep either pointer for the next test. Console output is switched back on because one
        // test turns it off.
        KLog::setHost(nullptr);
        KLog::setLink(nullptr);
        KLog::setConsoleOutput(true);
    }
    // Records that end inside the body are captured, including those of KLog objects local to it,
    // as they are destroyed before the capture is read.
    std::string printed(const std::function<void()>& body)
    {
        ::testing::internal::CaptureStdout();
        body();
        return ::testing::internal::GetCapturedStdout();
    }
    FakeHost host;
};

} // namespace

TEST_F(LogTest, TextsAndObjectsPrintOnOneLineSeparatedByBlanks)
{
    // Texts and numbers join without a blank, while an object value gets one on each side. A null
    // object is appended as the bare word null, hence bnull below.
    EXPECT_EQ(printed([] { KLog() << "first" << 42; }), "first42\n");
    EXPECT_EQ(printed([] {
        KLog log;
        log << "a";
        log.appendObject(fakeObject());
        log << "b";
        log.appendObject(nullptr);
    }),
        "a Rectangle bnull\n");
    // Copies share one record, printed once when the last goes.
    EXPECT_EQ(printed([] {
        KLog a;
        a << "x";
        KLog b = a;
        KLog c(0);
        c << "other";
        // Assigning over c releases the last reference to its own record, so "other" prints here,
        // ahead of the shared one. The "y" then goes into the record that a, b and c share, which
        // prints as "xy" when the lambda ends.
        c = b;
        b << "y";
    }),
        "other\nxy\n");
    // A null C string counts as empty text, but the record still ends its line.
    EXPECT_EQ(printed([] { KLog() << static_cast<const char*>(nullptr); }), "\n");
    KLog::setConsoleOutput(false);
    EXPECT_EQ(printed([] { KLog() << "quiet"; }), "");
}

TEST_F(LogTest, ScriptPositionsPrintOnlyWhereLocationsAreShown)
{
    host.scriptRunning = true;
    // The script position is available here, yet it is left out while the host does not show
    // locations.
    EXPECT_EQ(printed([] { KLog::fromScript(fakeObject()) << "View.dismiss(): bad"; }), "View.dismiss(): bad\n");
    host.locations = true;
    EXPECT_EQ(printed([] { KLog::fromScript(fakeObject()) << "View.dismiss(): bad"; }),
        "(main.unit:7:4) View.dismiss(): bad\n");
    host.knowsLocation = false;
    EXPECT_EQ(printed([] { KLog::fromScript(nullptr) << "m"; }), "(<missing location>) m\n");
    // A value with its own text and a location: the location follows a blank.
    host.knowsLocation = true;
    EXPECT_EQ(printed([] {
        DebuggerVariant v(KString("value"));
        v.setLocation(KString("u"), 2);
        // This temporary prints at the end of its statement, so it makes a line of its own. The
        // named log below prints when the lambda returns.
        KLog() << "is";
        KLog log;
        log << "is";
        log.append(v);
    }),
        "is\nis value (u:2:4)\n");
    // Locations are still shown, but with no script running there is no position and so no empty
    // brackets either.
    host.scriptRunning = false;
    EXPECT_EQ(printed([] { KLog::fromScript(nullptr) << "plain"; }), "plain\n");
}

TEST_F(LogTest, IsEnabledFollowsTheLink)
{
    FakeLink link;
    // Level 0 needs no link. Level 1 is enabled just while a link is set and connected, and levels
    // 2 and -1 stay off even then.
    EXPECT_TRUE(KLog::isEnabled(0));
    EXPECT_FALSE(KLog::isEnabled(1));
    KLog::setLink(&link);
    EXPECT_FALSE(KLog::isEnabled(1));
    link.connected = true;
    EXPECT_TRUE(KLog::isEnabled(1));
    EXPECT_FALSE(KLog::isEnabled(2));
    EXPECT_FALSE(KLog::isEnabled(-1));
}

TEST_F(LogTest, RecordsGoOverTheLinkOnlyOnTheirOwnConnection)
{
    FakeLink link;
    link.connected = true;
    KLog::setLink(&link);
    std::string out = printed([&] {
        KLog(1) << "sent";
        // The record is queued by the line above and sent from the main loop, so the loop has to
        // run here. Nothing may show on stdout for level 1.
        ASSERT_TRUE(KivoTest::runUntil([&] { return link.count() == 1; }, 3000));
    });
    EXPECT_EQ(out, "");
    KCPacket expected(7);
    // The first number is the level given to the KLog constructor: 1 here, 0 for the record logged
    // below without an argument.
    expected << int32_t(1) << int32_t(1);
    DebuggerVariant(KString("sent")).write(expected);
    EXPECT_EQ(link.sent[0].type(), 7);
    EXPECT_EQ(link.sent[0].payload(), expected.payload());

    // Logged during connection 1, which is replaced before the main loop
    // sends it: dropped. The record of connection 2 shows that the first has
    // passed through the main loop.
    KLog() << "stale";
    // The id changes before the loop has run again, so the queued record still carries connection
    // 1 when its turn to be sent comes.
    link.id = 2;
    KLog() << "fresh";
    ASSERT_TRUE(KivoTest::runUntil([&] { return link.count() == 2; }, 3000));
    // The condition is never true, so this simply runs the loop for 50 ms more and gives a late
    // packet the chance to spoil the count.
    KivoTest::runUntil([] { return false; }, 50);
    ASSERT_EQ(link.count(), 2u);
    KCPacket fresh(7);
    fresh << int32_t(0) << int32_t(1);
    DebuggerVariant(KString("fresh")).write(fresh);
    EXPECT_EQ(link.sent[1].payload(), fresh.payload());
}

TEST_F(LogTest, DebugFileIsWrittenOnlyWhenSwitchedOn)
{
    std::string home = KivoTest::scratchFolder("klog_home");
    ASSERT_FALSE(home.empty());
    std::string desktop = home + "/Desktop";
    ::mkdir(desktop.c_str(), 0755);
    const char* oldHome = std::getenv("HOME");
    // The value is copied because the pointer from getenv may become invalid once setenv changes
    // the variable.
    std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    // The path is asked for after HOME has been redirected, so it lies in the scratch desktop
    // folder and carries this process's id.
    const std::string path = KDebug::logFilePath();
    EXPECT_EQ(path, desktop + "/vizuririra." + std::to_string(::getpid()) + ".log");

    EXPECT_EQ(printed([] { KDebug() << "off\n"; }), "off\n");
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    host.toFile = true;
    // Unlike KLog, KDebug adds no line end, so the texts bring their own. With the file switched
    // on, the same text goes to both stdout and the file.
    EXPECT_EQ(printed([] {
        KDebug() << "one\n";
        KDebug d;
        d << "two" << 2 << "\n";
    }),
        "one\ntwo2\n");
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), "one\ntwo2\n");

    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(KCPacket, ItemsAreLittleEndianAndPadded)
{
    KCPacket p(68);
    // Numbers are written low byte first and true as four 0xff bytes. The string writes its length
    // 5, a zero word for 8-bit text, then its bytes padded from 5 to 8. The literal needs the
    // explicit size 32 because it contains zero bytes.
    p << int32_t(-2) << true << uint64_t(0x0102030405060708ull) << KString("abcde");
    const std::string expected("\xfe\xff\xff\xff"
                               "\xff\xff\xff\xff"
                               "\x08\x07\x06\x05\x04\x03\x02\x01"
                               "\x05\x00\x00\x00"
                               "\x00\x00\x00\x00"
                               "abcde\x00\x00\x00",
        32);
    EXPECT_EQ(p.payload().toStdString(), expected);
    KCPacket wide(1);
    wide << KString::fromUtf8(std::string("\xc3\xa9\xe2\x82\xac"));
    EXPECT_EQ(wide.payload().toStdString(), std::string("\x02\x00\x00\x00\xff\xff\xff\xff\xe9\x00\xac\x20", 12));
    // The 12 payload bytes plus an 8-byte header make 20. The header is big-endian, unlike the
    // payload, and its length of 16 counts the payload and the type word but not itself.
    EXPECT_EQ(wide.wireSize(), 20);
    EXPECT_EQ(wide.frame().toStdString().substr(0, 8), std::string("\x00\x00\x00\x10\x00\x00\x00\x01", 8));
}

TEST(DebuggerVariant, TextFormsEqualityAndWireForm)
{
    EXPECT_EQ(DebuggerVariant(true).toString(), "true");
    EXPECT_EQ(DebuggerVariant(-3).toString(), "-3");
    // Floating-point values print with at most six significant digits, so 0.1f shows no rounding
    // tail and 1234567 becomes 1.23457e+06.
    EXPECT_EQ(DebuggerVariant(0.1f).toString(), "0.1");
    EXPECT_EQ(DebuggerVariant(1234567.0).toString(), "1.23457e+06");
    DebuggerVariant empty(KString(""));
    EXPECT_EQ(empty.kind(), DebuggerVariant::String);
    // An empty string keeps its kind but holds no payload, which makes it equal to a variant of a
    // null string.
    EXPECT_FALSE(empty.payload());
    EXPECT_EQ(empty, DebuggerVariant(KString()));
    DebuggerVariant a(5), b(5);
    a.setLocation(KString("u"), 3);
    // The location takes no part in equality, whereas the enum text set below does: the same
    // number 7 without it compares unequal.
    EXPECT_EQ(a, b);
    DebuggerVariant e(7u);
    EXPECT_EQ(e.toString(), "7");
    e.setEnumText(KString("Left"));
    EXPECT_EQ(e.toString(), "Left");
    EXPECT_NE(e, DebuggerVariant(7u));
    DebuggerVariant moved = std::move(a);
    // The move constructor must take the location out of the source, so reading the moved-from
    // variant here is deliberate.
    EXPECT_FALSE(a.hasLocation());
    EXPECT_TRUE(moved.hasLocation());

    KCPacket p(7);
    moved.write(p);
    KCPacket expected(7);
    // After the kind comes 1 for a location that is present, followed by its source and position,
    // and then the value. The array in the next test has none and writes 0 there, directly
    // followed by its text.
    expected << uint32_t(2) << uint32_t(1) << KString("u") << uint32_t(3) << int32_t(5);
    EXPECT_EQ(p.payload(), expected.payload());
    std::ostringstream s;
    s << DebuggerVariant(KString("x"));
    EXPECT_EQ(s.str(), "DebuggerVariant(x)");
}

TEST(DebuggerVariant, JsonValues)
{
    JsonValue array(std::vector<KString>{KString("a"), KString("b")});
    DebuggerVariant v(array);
    EXPECT_EQ(v.kind(), DebuggerVariant::Json);
    EXPECT_EQ(v.toString(), "[\"a\",\"b\"]");
    EXPECT_EQ(v.toJson(), array);
    EXPECT_EQ(v, DebuggerVariant(array));
    // Asking a variant of another kind for JSON gives undefined; the text is not parsed.
    EXPECT_TRUE(DebuggerVariant(KString("x")).toJson().isUndefined());
    KCPacket p(7);
    v.write(p);
    KCPacket expected(7);
    expected << uint32_t(19) << uint32_t(0) << KString("[\"a\",\"b\"]");
    EXPECT_EQ(p.payload(), expected.payload());
}
