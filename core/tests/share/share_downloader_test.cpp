/*
 * Runs a share downloader against a loopback HTTP server that plays the share service. The fixture
 * packs a few files, and its handler answers from the fixture's current fields, so a test shapes
 * the exchange by changing those fields before it starts a download. The downloader asks for the
 * description first, then for the whole blob or for the table of contents and a range. Tests judge
 * the result by the drive, the number of finished calls and the recorded request targets. The
 * service address and size limits are static settings, so a test that changes them puts them back.
 */
#include "core/share/share_downloader.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/pack_file.h"
#include "core/share/share_id.h"

#include "support/http_test_server.h"
#include "support/loop_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using KivoTest::HttpTestReply;
using KivoTest::HttpTestRequest;
using KivoTest::HttpTestServer;
using KivoTest::runUntil;

namespace {

// Sixty-four characters long; the handler compares it only as part of a request path, so one
// repeated letter is enough.
const std::string Id(64, 'k');

std::string text(const KString& bytes)
{
    // The length is passed explicitly because a pack image is binary: building from the pointer
    // alone would stop at the first zero byte.
    return std::string(bytes.constData(), size_t(bytes.length()));
}

// A share service on the loopback: the description, the blob, its table
// of contents and ranges of it.
class ShareDownloaderTest : public ::testing::Test {
protected:
    // The main loop has to exist before a download starts, since runUntil waits on callbacks and
    // remoteFile is handed EventLoop::mainLoop().
    static void SetUpTestSuite() { EventLoop::initMainLoop(); }

    void SetUp() override
    {
        // The two root files are appended side by side, between an image and a font, so the span
        // covering both can leave the other two out. The streaming test depends on this to find
        // the logo absent at first.
        pack.appendData(KString("images/logo.png"), KString("a picture's bytes"), PackFile::Plain);
        pack.appendData(KString("App.kivo"), KString("Rectangle { }\n"), PackFile::Plain);
        pack.appendData(KString("project.kivometa"), KString("{}"), PackFile::Plain);
        pack.appendData(KString("fonts/big.ttf"), KString("font bytes"), PackFile::Plain);
        blob = text(pack.image());
        md5 = text(pack.image().md5Hex());
        info = "{\"size\": " + std::to_string(blob.size()) + ", \"md5\": \"" + md5 +
            "\", \"share_name\": \"Demo\", \"is_example\": true, \"modified\": \"2017-06-06T11:52:17Z\"}";
        // The handler captures the fixture and reads its fields on every request, so a test can
        // change the answers while the server is running.
        server = std::make_unique<HttpTestServer>([this](const HttpTestRequest& request) { return answer(request); });
        // The current address is saved before the assertion below can fail; TearDown still runs
        // after a failed SetUp and needs both values.
        base = ShareService::baseUrl();
        host = ShareService::host();
        ASSERT_TRUE(ShareService::set(KString(server->url("").c_str()), KString("share.example")));
    }
    void TearDown() override { ShareService::set(base, host); }

    HttpTestReply answer(const HttpTestRequest& request)
    {
        // Built anew for each request, so the path follows md5 when share() replaces the files.
        const std::string blobPath = "/api/share/blob/" + md5 + "/" + Id;
        if (request.target == "/share/" + Id + "?query=info")
            return HttpTestReply::make(infoStatus, info, "application/json");
        // An empty blobBody stands for the real blob, so this switch cannot serve an empty body.
        if (request.target == blobPath)
            return HttpTestReply::make(200, blobBody.empty() ? blob : blobBody, "application/octet-stream");
        // This has to come before the range branch, whose prefix also matches "/toc" and where
        // std::stoul would throw on "toc".
        if (request.target == blobPath + "/toc")
            return HttpTestReply::make(
                tocStatus, text((tocPack ? *tocPack : pack).tableOfContents()), "application/octet-stream");
        // Searching backwards from position 0 makes this a prefix test. What follows is offset and
        // length: "120/45" asks for 45 bytes starting at byte 120.
        if (request.target.rfind(blobPath + "/", 0) == 0) {
            const std::string rest = request.target.substr(blobPath.size() + 1);
            const size_t slash = rest.find('/');
            const size_t offset = std::stoul(rest.substr(0, slash)), length = std::stoul(rest.substr(slash + 1));
            // A range that ends exactly at the blob's end is still served; one byte more gives
            // 416.
            if (offset + length > blob.size())
                return HttpTestReply::make(416, "");
            std::string range = blob.substr(offset, length);
            // The font is stored plain, so its text can be found in the raw range. Changing one
            // letter gives "fonT bytes" with the length unchanged, which leaves the digest to tell
            // the difference.
            const size_t at = range.find("font bytes");
            if (corruptRecords && at != std::string::npos)
                range[at + 3] = 'T';
            return HttpTestReply::make(206, range, "application/octet-stream");
        }
        return HttpTestReply::make(404, "no such thing");
    }

    // Gives the targets in the server's recorded order. The list grows over the whole test, so
    // tests with several downloads compare counts taken before and after.
    std::vector<std::string> targets() const
    {
        std::vector<std::string> out;
        for (const HttpTestRequest& request : server->requests())
            out.push_back(request.target);
        return out;
    }

    // Starts a download, waits for the finished callback and hands the downloader to the caller. A
    // second call in the same test needs finished set back to 0 first, or the wait ends at once.
    // The callbacks hold the fixture's address, so the downloader must not outlive it.
    std::unique_ptr<KShareDownloader> download(KShareDownloader::Mode mode)
    {
        auto downloader = std::make_unique<KShareDownloader>(KString(Id.c_str()), mode);
        downloader->finishedCallback = [this](KShareDownloader*) { ++finished; };
        downloader->progressCallback = [this](KShareDownloader* d) { progress.push_back(d->progress()); };
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(runUntil([&] { return finished > 0; }, 10000));
        return downloader;
    }

    // A share of other files: the blob, its digest and its description.
    void share(const PackFile& files)
    {
        // Blob, digest and description are derived from the same pack and have to change together,
        // otherwise the downloader would refuse the share.
        pack = files;
        blob = text(pack.image());
        md5 = text(pack.image().md5Hex());
        // Name, example flag and date are left out; a share described by size and digest alone
        // still opens.
        info = "{\"size\": " + std::to_string(blob.size()) + ", \"md5\": \"" + md5 + "\"}";
    }

    // The range a streamed share asks for: its root files' records.
    std::string rootRange() const
    {
        const PackFile::TocIterator none;
        // Minus one marks that no root file was found yet, since 0 could be a real offset.
        int64_t first = -1, end = 0;
        // Widens one span over both root records. Records at offset 40 with size 30 and at offset
        // 70 with size 20 give first 40 and end 90, so the path ends in "/40/50". The walk uses
        // pack, not tocPack, so records added to the served table do not move the expected range.
        for (PackFile::TocIterator it(pack.tableOfContents()); it != none; it.next()) {
            const KString name = it.name();
            if (name == KString("App.kivo") || name == KString("project.kivometa")) {
                first = first < 0 ? it.location().first : std::min<int64_t>(first, it.location().first);
                end = std::max<int64_t>(end, it.location().first + it.location().second);
            }
        }
        return "/api/share/blob/" + md5 + "/" + Id + "/" + std::to_string(first) + "/" + std::to_string(end - first);
    }

    PackFile pack;
    // When set, the table of contents served instead of the share's own.
    std::unique_ptr<PackFile> tocPack;
    std::string blob, md5, info, blobBody;
    int infoStatus = 200, tocStatus = 200;
    bool corruptRecords = false;
    // Declared after the pack, strings and flags that its handler reads, so it is destroyed before
    // them.
    std::unique_ptr<HttpTestServer> server;
    KString base, host;
    // Counts finished callbacks, so a test can tell one call from two.
    int finished = 0;
    std::vector<float> progress;
};

} // namespace

TEST_F(ShareDownloaderTest, TheWholeBlobBecomesADrive)
{
    auto downloader = download(KShareDownloader::WholeBlob);
    ASSERT_NE(downloader->drive(), nullptr);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(downloader->name(), KString("Demo"));
    EXPECT_TRUE(downloader->isExample());
    EXPECT_TRUE(downloader->isDescriptionValid());
    EXPECT_EQ(downloader->drive()->rawFile(KString("App.kivo")), KString("Rectangle { }\n"));
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    // One request for the description and one for the blob; this mode asks for no table and no
    // range.
    EXPECT_EQ(targets().size(), 2u);
}

// Each refused answer ends the work without a drive; the finished
// callback still runs once.
TEST_F(ShareDownloaderTest, BadAnswersGiveNoDrive)
{
    // The loop overwrites info, so the valid description is kept for the later cases and for the
    // limit check at the end.
    const std::string good = info;
    const struct {
        const char* what;
        std::string info;
        int status;
        std::string blob;
        // Requests expected for the case: 1 when the description is already refused, 2 when the
        // blob is fetched and then refused. The digest with a slash is 6 + 26 = 32 characters
        // long, so its length alone does not give it away, and the blob ending in X keeps its size
        // so that the digest has to catch it.
        size_t requests;
    } cases[] = {
        {"size 0 asks nothing more", "{\"size\": 0, \"md5\": \"" + md5 + "\"}", 200, "", 1},
        {"negative size", "{\"size\": -5, \"md5\": \"" + md5 + "\"}", 200, "", 1},
        {"not an object", "[1, 2]", 200, "", 1},
        {"md5 in capitals", "{\"size\": 10, \"md5\": \"" + std::string(32, 'A') + "\"}", 200, "", 1},
        {"md5 with a slash", "{\"size\": 10, \"md5\": \"../../" + std::string(26, 'a') + "\"}", 200, "", 1},
        {"no md5", "{\"size\": 10}", 200, "", 1},
        {"404", good, 404, "", 1},
        {"500", good, 500, "", 1},
        {"a blob that does not match", good, 200, blob.substr(0, blob.size() - 8) + "XXXXXXXX", 2},
        {"a short blob", good, 200, blob.substr(0, 100), 2},
        {"a blob longer than its size", good, 200, blob + "more", 2},
    };
    for (const auto& c : cases) {
        info = c.info;
        infoStatus = c.status;
        blobBody = c.blob;
        finished = 0;
        // The server keeps the requests of earlier cases, so each case counts from here.
        const size_t before = targets().size();
        auto downloader = download(KShareDownloader::WholeBlob);
        EXPECT_EQ(downloader->drive(), nullptr) << c.what;
        EXPECT_EQ(finished, 1) << c.what;
        EXPECT_EQ(targets().size() - before, c.requests) << c.what;
    }

    // A size past the limit is refused before the blob is asked for.
    info = good;
    infoStatus = 200;
    blobBody.clear();
    // One byte below the blob's size, the largest limit that must still refuse this share.
    KShareDownloader::setMaxBytes(int64_t(blob.size()) - 1);
    finished = 0;
    const size_t before = targets().size();
    auto large = download(KShareDownloader::WholeBlob);
    // The limit is static and would carry over into later tests, so it is restored before the
    // checks.
    KShareDownloader::setMaxBytes(KShareDownloader::DefaultMaxBytes);
    EXPECT_EQ(large->drive(), nullptr);
    EXPECT_EQ(targets().size() - before, 1u);
}

// Compressed records count as the bytes they decode to: a whole share past
// the limit gives no drive, a streamed record that passes it reads empty.
TEST_F(ShareDownloaderTest, DecodedBytesStayWithinTheLimit)
{
    PackFile files;
    files.appendData(KString("App.kivo"), KString("Rectangle { }\n"), PackFile::Plain);
    files.appendData(KString("project.kivometa"), KString("{}"), PackFile::Plain);
    // 200000 equal characters pack into very little, which puts the decoded size far above the
    // blob's size.
    files.appendData(KString("data/zeros.bin"), KString(std::string(200000, '0').c_str()), PackFile::Compressed);
    share(files);
    // Keeps the test honest: with the blob under 10000 bytes, the limit of 100000 can be passed by
    // decoded data but not by the download itself.
    ASSERT_LT(blob.size(), 10000u);
    KShareDownloader::setMaxDecodedBytes(100000);
    auto whole = download(KShareDownloader::WholeBlob);
    EXPECT_EQ(whole->drive(), nullptr);

    finished = 0;
    auto streamed = download(KShareDownloader::Streaming);
    // Streaming still yields a drive, because the root range holds two small plain records and the
    // large one has not been decoded yet.
    ASSERT_NE(streamed->drive(), nullptr);
    bool done = false;
    // Minus one differs from an empty file's 0, so the check below cannot pass without the
    // callback having run.
    int length = -1;
    streamed->drive()->remoteFile(
        KString("data/zeros.bin"), EventLoop::mainLoop(),
        [&](const PackFile::Content& content) {
            length = content.entry(0).length();
            done = true;
        },
        nullptr);
    EXPECT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(length, 0);

    // With the default limit back, the same blob opens and decodes in full, which shows that the
    // limit caused the refusal above.
    KShareDownloader::setMaxDecodedBytes(KShareDownloader::DefaultMaxDecodedBytes);
    finished = 0;
    whole = download(KShareDownloader::WholeBlob);
    ASSERT_NE(whole->drive(), nullptr);
    EXPECT_EQ(whole->drive()->file(KString("data/zeros.bin")).entry(0).length(), 200000);
}

// A root record of the table that lies past the share's size is left out of
// the range; the others' range is asked for as before.
TEST_F(ShareDownloaderTest, TableRecordsPastTheShareAreLeftOut)
{
    // The copy adds a root component that only the served table knows; blob, size and digest still
    // come from pack.
    tocPack = std::make_unique<PackFile>(pack);
    tocPack->appendData(KString("Late.kivo"), KString("Item { }\n"), PackFile::Plain);
    auto downloader = download(KShareDownloader::Streaming);
    ASSERT_NE(downloader->drive(), nullptr);
    // Had the late record been counted, the end of the range would have moved and the target would
    // differ.
    EXPECT_EQ(targets().back(), rootRange());
}

// Streaming: the range holding the root component files and the project
// record, then other files one record at a time, checked against the
// table's digest.
TEST_F(ShareDownloaderTest, StreamingFetchesTheRootRangeThenRecordsOnDemand)
{
    auto downloader = download(KShareDownloader::Streaming);
    ASSERT_NE(downloader->drive(), nullptr);
    const std::vector<std::string> asked = targets();
    // Description, table of contents and root range, in that order.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2], rootRange());
    FS::Drive* drive = downloader->drive();
    EXPECT_EQ(drive->rawFile(KString("App.kivo")), KString("Rectangle { }\n"));
    // A file outside the range is not in the drive until fetched.
    EXPECT_TRUE(drive->rawFile(KString("images/logo.png")).isEmpty());
    KString fetched;
    bool done = false;
    drive->remoteFile(
        KString("images/logo.png"), EventLoop::mainLoop(),
        [&](const PackFile::Content& content) {
            fetched = content.has(0) ? KString(content.entry(0).latin1Data(), content.entry(0).length()) : KString();
            done = true;
        },
        nullptr);
    // The callback writes to locals of this test, so the results are read after the wait has
    // succeeded.
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(fetched, KString("a picture's bytes"));
    // A file the table lacks answers from the range alone, asking nothing.
    const size_t before = targets().size();
    done = false;
    drive->remoteFile(
        KString("missing.png"), EventLoop::mainLoop(), [&](const PackFile::Content&) { done = true; }, nullptr);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(targets().size(), before);
    // A record whose bytes do not match the table reads empty.
    corruptRecords = true;
    done = false;
    // Starts non-empty, so the final check passes only if the callback has replaced it.
    fetched = KString("unset");
    drive->remoteFile(
        KString("fonts/big.ttf"), EventLoop::mainLoop(),
        [&](const PackFile::Content& content) {
            fetched = content.has(0) ? KString(content.entry(0).latin1Data(), content.entry(0).length()) : KString();
            done = true;
        },
        nullptr);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(fetched.isEmpty());
}

TEST_F(ShareDownloaderTest, AFailedTableFallsBackToTheWholeBlob)
{
    tocStatus = 500;
    auto downloader = download(KShareDownloader::Streaming);
    ASSERT_NE(downloader->drive(), nullptr);
    // The last target carries no offset and length, so it is the request for the whole blob.
    EXPECT_EQ(targets().back(), "/api/share/blob/" + md5 + "/" + Id);
}
