/*
 * Tests the drive behind web URLs, both by fetching from a local server and by installing it as
 * the global HTTP drive. fetch() hides the callback interface: it runs the main loop until content
 * is delivered and returns what the callbacks collected.
 */
#include "core/eventloop/event_loop.h"
#include "core/fs/path.h"
#include "core/http/http_drive.h"
#include "support/http_test_server.h"
#include "support/loop_helpers.h"

#include <gtest/gtest.h>

using KivoTest::HttpTestReply;
using KivoTest::HttpTestRequest;
using KivoTest::HttpTestServer;

namespace {

struct Fetch {
    // Counted, not just flagged, so that a repeated delivery can be noticed.
    int calls = 0;
    PackFile::Content content;
    std::vector<float> progress;
};

Fetch fetch(FS::Drive* drive, const std::string& url)
{
    Fetch f;
    drive->remoteFile(
        KString(url.c_str()), EventLoop::mainLoop(),
        [&](const PackFile::Content& c) {
            ++f.calls;
            f.content = c;
        },
        [&](float p) { f.progress.push_back(p); });
    EXPECT_TRUE(KivoTest::runUntil([&] { return f.calls > 0; }, 5000)) << url;
    // Keeps the loop running a little longer, so a second delivery would still raise calls above
    // 1.
    KivoTest::runUntil([] { return false; }, 20);
    return f;
}

} // namespace

TEST(HttpDrive, FetchesDeliverTheBodyOfSuccessfulResponsesOnly)
{
    EventLoop::initMainLoop();
    HttpDrive* drive = new HttpDrive;
    const std::string big(300000, 'x');
    HttpTestServer server([&](const HttpTestRequest& r) {
        if (r.target == "/missing")
            return HttpTestReply::make(404, "<html>not found</html>", "text/html");
        if (r.target == "/big")
            return HttpTestReply::make(200, big);
        return HttpTestReply::make(200, "file bytes");
    });
    Fetch ok = fetch(drive, server.url("/file"));
    EXPECT_EQ(ok.calls, 1);
    EXPECT_EQ(ok.content.kind(), PackFile::Content::Data);
    EXPECT_EQ(ok.content.bytes().toString(), "file bytes");

    Fetch large = fetch(drive, server.url("/big"));
    EXPECT_EQ(large.content.bytes().length(), int(big.size()));
    EXPECT_FALSE(large.progress.empty());

    // An HTTP error, a scheme that is not HTTP and a refused connection must all end the same way:
    // one callback with empty content. The HTML of the 404 page must not be passed off as the
    // file.
    for (const std::string& url : {server.url("/missing"), std::string("file:///etc/passwd"),
             "http://127.0.0.1:" + std::to_string(KivoTest::unusedLoopbackPort()) + "/"}) {
        Fetch f = fetch(drive, url);
        EXPECT_EQ(f.calls, 1) << url;
        EXPECT_TRUE(f.content.isEmpty()) << url;
    }
    // The synchronous read is the drive's unsupported base operation.
    EXPECT_TRUE(drive->file(KString(server.url("/file").c_str())).isEmpty());
    drive->release();
}

TEST(HttpDrive, InstallMakesItTheDriveOfWebUrls)
{
    FS::Drive* before = FS::httpDrive();
    EXPECT_EQ(dynamic_cast<HttpDrive*>(before), nullptr);
    // Made before the install on purpose: a path keeps the drive it was created with, as the last
    // check shows.
    const FS::Path early = FS::Path::fromUrl("https://x.org/a", nullptr);

    HttpDrive::install();
    FS::Drive* installed = FS::httpDrive();
    EXPECT_NE(dynamic_cast<HttpDrive*>(installed), nullptr);
    // Installing again must keep the existing object, since paths may already refer to it.
    HttpDrive::install();
    EXPECT_EQ(FS::httpDrive(), installed);

    EXPECT_EQ(FS::Path::fromUrl("https://x.org/a", nullptr).drive(), installed);
    EXPECT_EQ(early.drive(), before);
}
