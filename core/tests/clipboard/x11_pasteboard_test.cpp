#include "core/clipboard/platform/x11_pasteboard.h"

#include "core/clipboard/platform/clipboard.h"
#include "core/display/platform/x11_connection.h"
#include "core/image/platform/image_codec.h"
#include "core/log/kdebug.h"
#include "support/x11_test_client.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>

// The X11 CLIPBOARD selection against a server of the test's own, with a
// second connection as the other program. Without Xvfb these tests fail: the
// set-up script installs it. KIVO_NO_X11=1 skips them on purpose.

namespace {

using KivoTest::X11TestClient;
using Platform::X11Connection;
using Platform::X11Pasteboard;

KString utf8(const std::string& text)
{
    return KString::fromUtf8(text);
}

std::string bytesOf(const KString& text)
{
    return text.isUtf16() ? text.toStdString() : std::string(text.constData(), size_t(text.length()));
}

// A PNG of the given size, padded with noise to about `bytes` (only its
// header is read before the size check).
std::string bigPng(size_t bytes)
{
    std::vector<uint32_t> pixels(16 * 16, 0xFF336699u);
    std::string png;
    EXPECT_TRUE(ImageCodec::encodePng(pixels.data(), 16, 16, ImageCodec::Alpha::None, png));
    // Noise without a period, so chunks out of order would show.
    const size_t head = png.size();
    if (bytes > head)
        png.resize(bytes);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (size_t at = head; at < png.size(); at += 8) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        std::memcpy(&png[at], &state, std::min<size_t>(8, png.size() - at));
    }
    return png;
}

class X11Clipboard : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!KivoTest::x11TestsDisabled())
            server = new KivoTest::XvfbServer;
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        if (KivoTest::x11TestsDisabled())
            GTEST_SKIP() << "KIVO_NO_X11=1: the X11 clipboard tests are switched off";
        ASSERT_TRUE(server && server->running()) << server->error();
        pasteboard = X11Pasteboard::create(X11Connection::open(server->display().c_str()));
        ASSERT_TRUE(pasteboard);
        Pasteboard::setGeneral(pasteboard.get());
        other = std::make_unique<X11TestClient>(server->display());
        ASSERT_TRUE(other->connected());
    }

    void TearDown() override
    {
        Pasteboard::setGeneral(nullptr);
        other.reset();
        pasteboard.reset();
    }

    // The other program takes the selection; we hear of it asynchronously.
    void theyOffer(X11TestClient::Offer offer)
    {
        other->offer(std::move(offer));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pasteboard->ownsSelection() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_FALSE(pasteboard->ownsSelection());
    }

    static KivoTest::XvfbServer* server;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<X11TestClient> other;
};

KivoTest::XvfbServer* X11Clipboard::server = nullptr;

} // namespace

TEST_F(X11Clipboard, AnotherClientPastesOurs)
{
    // No owner yet: nothing on either side.
    EXPECT_TRUE(Clipboard::text().isNull());
    EXPECT_EQ(Clipboard::textLength(), 0);
    EXPECT_FALSE(other->paste("UTF8_STRING").answered);

    const std::string bytes("a\0\xff\x80z", 5);
    Clipboard::setTextAndData(utf8("caf\u00e9 \u2603"), KString::fromLiteral("x-kivo.own"), bytes.data(), bytes.size());
    EXPECT_TRUE(pasteboard->ownsSelection());
    const std::vector<std::string> targets = other->targets();
    for (const char* name : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "x-kivo.own"})
        EXPECT_NE(std::find(targets.begin(), targets.end(), name), targets.end()) << name;
    EXPECT_EQ(other->paste("UTF8_STRING").data, "caf\u00e9 \u2603");
    EXPECT_EQ(other->paste("x-kivo.own").data, bytes);
    EXPECT_FALSE(other->paste("image/png").answered);
    EXPECT_EQ(Clipboard::text(), utf8("caf\u00e9 \u2603")); // our own, read without the server

    // A lone surrogate stays within the process; other programs get U+FFFD.
    const char16_t units[] = {u'x', 0xD800, u'y'};
    Clipboard::setText(KString::fromUtf16(units, 3));
    EXPECT_EQ(Clipboard::text(), KString::fromUtf16(units, 3));
    EXPECT_EQ(other->paste("UTF8_STRING").data, "x\xEF\xBF\xBDy");

    // Cleared: we own an empty selection.
    Clipboard::clear();
    EXPECT_FALSE(other->paste("UTF8_STRING").answered);
    EXPECT_EQ(other->targets(), (std::vector<std::string>{"TARGETS", "TIMESTAMP"}));
}

TEST_F(X11Clipboard, WePasteTheirs)
{
    Clipboard::setText(KString::fromLiteral("ours"));
    const std::string privateBytes("p\0q", 3);
    theyOffer({{
        {"UTF8_STRING", "theirs \u00fcn\u00ef"},
        {"text/uri-list", "file:///tmp/a%20b.txt\r\nhttps://e.com/x\r\nfile://localhost/c\r\n"},
        {"text/html", "<img src='http://e.com/pics/cat.v2.png'>"},
        {"image/png", bigPng(0)},
        {"x-their.private", privateBytes},
    }});
    EXPECT_EQ(Clipboard::text(), utf8("theirs \u00fcn\u00ef"));
    EXPECT_EQ(Clipboard::textLength(), 10);
    const auto files = Clipboard::files();
    ASSERT_TRUE(files);
    ASSERT_EQ(files->paths.size(), 2u);
    EXPECT_EQ(files->paths[0], KString::fromLiteral("/tmp/a b.txt"));
    EXPECT_EQ(files->paths[1], KString::fromLiteral("/c"));
    EXPECT_EQ(bytesOf(Clipboard::data(KString::fromLiteral("x-their.private"))), privateBytes);
    EXPECT_TRUE(Clipboard::hasType(KString::fromLiteral("x-their.private")));
    EXPECT_FALSE(Clipboard::hasType(KString::fromLiteral("x-nobody")));
    EXPECT_TRUE(Clipboard::hasImage());
    const auto image = Clipboard::image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->type(), KString::fromLiteral("public.png"));
    EXPECT_EQ(bytesOf(image->data()), bigPng(0));
    EXPECT_EQ(image->name(), KString::fromLiteral("cat.v2")); // the html's first element
    testing::internal::CaptureStdout();
    Clipboard::dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Clipboard::dump()\n    - UTF8_STRING\n    - image/png\n    - text/html\n    - text/uri-list\n"
        "    - x-their.private\n");

    // Copying again takes the selection back.
    Clipboard::setText(KString::fromLiteral("ours again"));
    EXPECT_TRUE(pasteboard->ownsSelection());
    EXPECT_EQ(other->paste("UTF8_STRING").data, "ours again");
}

TEST_F(X11Clipboard, TenMegabytePngOverIncrBothWays)
{
    const std::string png = bigPng(size_t(10) << 20);
    theyOffer({{{"image/png", png}}});
    const auto image = Clipboard::image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->type(), KString::fromLiteral("public.png"));
    EXPECT_TRUE(bytesOf(image->data()) == png);

    Clipboard::setData(KString::fromLiteral("image/png"), png.data(), png.size());
    const X11TestClient::Pasted pasted = other->paste("image/png", 20000);
    EXPECT_TRUE(pasted.answered);
    EXPECT_TRUE(pasted.incr);
    EXPECT_EQ(pasted.data.size(), png.size());
    EXPECT_TRUE(pasted.data == png);
}

TEST_F(X11Clipboard, SilentOwnerTimesOut)
{
    X11TestClient::Offer offer;
    offer.data = {{"UTF8_STRING", "never sent"}};
    offer.silent = true;
    theyOffer(offer);
    pasteboard->setTimeout(200);
    const unsigned long long errors = KDebug::errorCount();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Clipboard::text().isNull());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_EQ(KDebug::errorCount(), errors + 1);
}

// Data above the caller's limit is refused as soon as its size is known, and
// a refused transfer does not spoil the next reads (the other program's
// transfer stays open and sends on when its property is deleted).
TEST_F(X11Clipboard, OversizeDataIsRefused)
{
    using Result = Pasteboard::ReadResult;
    const size_t big = size_t(1) << 20;
    struct Case {
        const char* what;
        size_t bytes;
        uint32_t claimed; // INCR lower bound; 0: the true size
        size_t limit;
        Result result;
    } cases[] = {
        {"one property above the limit", 40000, 0, 10000, Result::TooLarge},
        {"INCR whose marker is above the limit", big, 0, big / 2, Result::TooLarge},
        {"INCR that claims little and sends more", big, 1000, big / 2, Result::TooLarge},
        {"INCR within the limit", big, 0, big, Result::Found},
    };
    for (const Case& c : cases) {
        X11TestClient::Offer offer;
        offer.data = {
            {"x-blob", std::string(c.bytes, 'b')}, {"x-next", std::string(big, 'n')}, {"UTF8_STRING", "small"}};
        offer.incrLowerBound = c.claimed;
        Clipboard::clear();
        theyOffer(offer);
        std::string data;
        EXPECT_EQ(pasteboard->read("x-blob", c.limit, data), c.result) << c.what;
        if (c.result == Result::Found) {
            EXPECT_EQ(data.size(), c.bytes) << c.what;
        }
        EXPECT_EQ(Clipboard::text(), KString::fromLiteral("small")) << c.what;
        ASSERT_EQ(pasteboard->read("x-next", big, data), Result::Found) << c.what;
        EXPECT_TRUE(data == std::string(big, 'n')) << c.what;
    }
}

// When the display goes away, copies keep working within the process.
TEST_F(X11Clipboard, LostConnectionKeepsCopiesInProcess)
{
    auto lost = std::make_unique<KivoTest::XvfbServer>();
    ASSERT_TRUE(lost->running()) << lost->error();
    std::unique_ptr<X11Pasteboard> board = X11Pasteboard::create(X11Connection::open(lost->display().c_str()));
    ASSERT_TRUE(board);
    Pasteboard::setGeneral(board.get());
    Clipboard::setText(KString::fromLiteral("kept"));
    EXPECT_TRUE(board->ownsSelection());
    lost.reset();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (board->ownsSelection() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(board->ownsSelection());
    EXPECT_EQ(Clipboard::text(), KString::fromLiteral("kept"));
    Clipboard::setText(KString::fromLiteral("after"));
    EXPECT_EQ(Clipboard::text(), KString::fromLiteral("after"));
    Pasteboard::setGeneral(pasteboard.get());
}

TEST_F(X11Clipboard, GeneralPasteboardFollowsTheDisplay)
{
    EXPECT_TRUE(dynamic_cast<X11Pasteboard*>(Pasteboard::forDisplay(server->display().c_str()).get()));
    EXPECT_TRUE(dynamic_cast<MemoryPasteboard*>(Pasteboard::forDisplay(nullptr).get()));
    const unsigned long long errors = KDebug::errorCount();
    EXPECT_TRUE(dynamic_cast<MemoryPasteboard*>(Pasteboard::forDisplay(":4095").get()));
    EXPECT_GE(KDebug::errorCount(), errors + 1);
}

// A second server started while the suite's one runs reports, on its error
// output, that the displays below its own are taken. Its display number must
// still arrive alone, whichever descriptors the test process has free: here
// the pipe and the server's error file take the last free ones below the
// descriptor the number is written to, and the error file that descriptor.
TEST_F(X11Clipboard, AnotherServerStartsWhicheverDescriptorsAreFree)
{
    constexpr int numberFd = 9;
    auto isFree = [](int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; };
    std::vector<int> held;
    auto freeBelow = [&] {
        int free = 0;
        for (int fd = 0; fd < numberFd; ++fd)
            free += isFree(fd);
        return free;
    };
    if (!isFree(numberFd) || freeBelow() < 2)
        GTEST_SKIP() << "descriptor " << numberFd << " is taken";
    while (freeBelow() > 2)
        held.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    {
        KivoTest::XvfbServer second;
        EXPECT_TRUE(second.running()) << second.error();
        EXPECT_TRUE(std::regex_match(second.display(), std::regex(":[0-9]+"))) << second.display();
    }
    for (int fd : held)
        ::close(fd);
}
