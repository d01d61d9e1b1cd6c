// The tile source over the HTTP client: the one conditional header, how
// statuses and caching headers become tile responses, the retry time of a
// rate-limited answer, refused and cancelled requests, and the limit of
// exchanges in flight. Answers come from the loopback test server.

#include "runtime/maps/platform/http_tile_source.h"

#include "support/http_test_server.h"
#include "support/map_test_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace Platform;
using KivoTest::HttpTestReply;
using KivoTest::HttpTestRequest;
using KivoTest::HttpTestServer;
using KivoTest::MapTestThread;
using KivoTest::waitFor;

namespace {

// Runs one request on the thread and waits for its response.
std::optional<MapResponse> fetch(MapTestThread& thread, HttpTileSource& source, const MapResource& resource)
{
    // The callback runs on the map thread while the test's thread polls. The result is stored
    // before the flag is set, so whoever sees true also sees the finished result.
    std::atomic<bool> done{false};
    std::optional<MapResponse> result;
    // Held outside the lambda because destroying the request cancels it, and the answer would then
    // never come.
    std::unique_ptr<HttpTileRequest> request;
    thread.run([&] {
        request = source.request(resource, [&](MapResponse response) {
            result = std::move(response);
            done = true;
        });
    });
    // If the wait runs out, the result stays empty, and the callers' ASSERT_TRUE on it fails.
    waitFor([&] { return done.load(); }, 10000);
    // The request is destroyed on the thread that made it. After a timeout this also cancels the
    // exchange, so a late callback cannot write to locals that are gone.
    thread.run([&] { request.reset(); });
    return result;
}

// Serves both as the header the server sends and as the date the check parses, so the two cannot
// drift apart.
const char* kExpires = "Thu, 01 Jan 2037 00:00:00 GMT";

} // namespace

TEST(HttpTileSource, ConditionalHeaderIsTheETagAlone)
{
    // Each request gets 304, so the test can look at the headers the server received.
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::make(304, ""); });
    MapTestThread thread;
    HttpTileSource source;

    MapResource both;
    both.url = server.url("/both");
    // The quotes belong to the tag and must be sent back unchanged.
    both.priorEtag = "\"v1\"";
    both.priorModified = KDateTime::fromSeconds(784111777);
    std::optional<MapResponse> answer = fetch(thread, source, both);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->notModified);
    // A 304 is neither data nor an error; the caller goes on with the copy it has.
    EXPECT_FALSE(answer->data);
    EXPECT_FALSE(answer->error);

    // Without a tag the date is sent instead, so a resource that has only a date is still checked
    // conditionally.
    MapResource dateOnly;
    dateOnly.url = server.url("/date");
    dateOnly.priorModified = KDateTime::fromSeconds(784111777);
    ASSERT_TRUE(fetch(thread, source, dateOnly));

    // fetch waits for each answer before the next request starts, so index 0 is "/both" and index
    // 1 is "/date".
    const std::vector<HttpTestRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("If-None-Match"), "\"v1\"");
    EXPECT_FALSE(requests[0].hasHeader("If-Modified-Since"));
    EXPECT_EQ(requests[1].header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_FALSE(requests[1].hasHeader("If-None-Match"));
}

TEST(HttpTileSource, StatusesAndCachingHeaders)
{
    // Keyed by request target. The server's handler refers to this map, so it is declared before
    // the server and outlives it.
    std::map<std::string, HttpTestReply> replies = {
        {"/ok",
            HttpTestReply::make(
                200, "tile bytes", "image/png", "ETag: \"abc\"\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n")},
        {"/both",
            HttpTestReply::make(
                200, "x", "image/png", "Cache-Control: max-age=60\r\nExpires: " + std::string(kExpires) + "\r\n")},
        {"/maxage", HttpTestReply::make(200, "x", "image/png", "Cache-Control: max-age=60, must-revalidate\r\n")},
        {"/none", HttpTestReply::make(200, "x", "image/png", "Cache-Control: no-cache\r\n")},
        {"/empty", HttpTestReply::make(204, "")},
        {"/missing", HttpTestReply::make(404, "no")},
        {"/busy", HttpTestReply::make(503, "later")},
        {"/teapot", HttpTestReply::make(418, "short and stout")},
        {"/limited", HttpTestReply::make(429, "", "text/plain", "Retry-After: 30\r\n")},
        {"/huge", HttpTestReply::make(200, std::string(size_t(HttpTileSource::MaxBodySize) + 1, 'x'), "image/png")},
    };
    HttpTestServer server([&replies](const HttpTestRequest& request) {
        auto it = replies.find(request.target);
        // A path without an entry gets 500, so a mistyped case shows up as a server error.
        return it == replies.end() ? HttpTestReply::make(500, "") : it->second;
    });
    MapTestThread thread;
    HttpTileSource source;
    // Taken once before the first case. The time checks below allow 5 seconds from here, and that
    // must also cover the cases that run earlier.
    const KDateTime before = KDateTime::now();

    // The kind is part of a case because the same status can mean different things: a 404 is an
    // empty tile but an error for a style.
    struct Case {
        const char* path;
        MapResource::Kind kind;
        std::function<void(const MapResponse&)> check;
    };
    const Case cases[] = {
        {"/ok", MapResource::Tile,
            [](const MapResponse& r) {
                // A failed ASSERT leaves only this lambda, so the loop still runs the remaining
                // cases.
                ASSERT_FALSE(r.error);
                ASSERT_TRUE(r.data);
                EXPECT_EQ(*r.data, "tile bytes");
                EXPECT_EQ(r.etag.value_or(""), "\"abc\"");
                ASSERT_TRUE(r.modified);
                EXPECT_EQ(r.modified->toSeconds(), 784111777.0);
                EXPECT_FALSE(r.expires);
            }},
        {"/both", MapResource::Tile,
            [](const MapResponse& r) {
                // Expires wins over max-age: the result is the date in 2037, not 60 seconds from
                // now.
                ASSERT_TRUE(r.expires);
                EXPECT_EQ(*r.expires, KDateTime::parseHttpDate(KString(kExpires)));
            }},
        {"/maxage", MapResource::Tile,
            [before](const MapResponse& r) {
                ASSERT_TRUE(r.expires);
                // max-age is relative, so it is turned into a point in time: 60 seconds after the
                // answer came.
                EXPECT_NEAR(r.expires->secondsSince(before), 60.0, 5.0);
                EXPECT_TRUE(r.mustRevalidate);
            }},
        {"/none", MapResource::Tile, [](const MapResponse& r) { EXPECT_FALSE(r.expires); }},
        {"/empty", MapResource::Tile,
            [](const MapResponse& r) {
                EXPECT_TRUE(r.noContent);
                EXPECT_FALSE(r.error);
            }},
        {"/missing", MapResource::Tile,
            [](const MapResponse& r) {
                // A tile that is not there is a normal result, treated like a 204, and not a
                // failure.
                EXPECT_TRUE(r.noContent);
                EXPECT_FALSE(r.error);
            }},
        {"/missing", MapResource::Style,
            [](const MapResponse& r) {
                ASSERT_TRUE(r.error);
                EXPECT_EQ(r.error->reason, MapResponse::Error::NotFound);
                EXPECT_EQ(r.error->message, "HTTP status code 404");
            }},
        {"/busy", MapResource::Tile,
            [](const MapResponse& r) {
                ASSERT_TRUE(r.error);
                EXPECT_EQ(r.error->reason, MapResponse::Error::Server);
                EXPECT_EQ(r.error->message, "HTTP status code 503");
            }},
        {"/teapot", MapResource::Tile,
            [](const MapResponse& r) {
                ASSERT_TRUE(r.error);
                // A status with no reason of its own ends as Other, and without a retry header
                // there is no retry time.
                EXPECT_EQ(r.error->reason, MapResponse::Error::Other);
                EXPECT_EQ(r.error->message, "HTTP status code 418");
                EXPECT_FALSE(r.error->retryAfter);
            }},
        {"/limited", MapResource::Tile,
            [before](const MapResponse& r) {
                ASSERT_TRUE(r.error);
                EXPECT_EQ(r.error->reason, MapResponse::Error::RateLimit);
                EXPECT_EQ(r.error->message, "HTTP status code 429");
                ASSERT_TRUE(r.error->retryAfter);
                // The 30 seconds of the header become an absolute time, counted from the answer.
                EXPECT_NEAR(r.error->retryAfter->secondsSince(before), 30.0, 5.0);
            }},
        {"/huge", MapResource::Tile,
            [](const MapResponse& r) {
                // The body is one byte over MaxBodySize. It is reported as a connection error
                // although the status was 200, and no part of it is handed on.
                ASSERT_TRUE(r.error);
                EXPECT_EQ(r.error->reason, MapResponse::Error::Connection);
                EXPECT_FALSE(r.data);
            }},
    };
    for (const Case& c : cases) {
        // The kind is in the trace because "/missing" appears twice.
        SCOPED_TRACE(std::string(c.path) + " kind " + std::to_string(int(c.kind)));
        MapResource resource;
        resource.kind = c.kind;
        resource.url = server.url(c.path);
        std::optional<MapResponse> answer = fetch(thread, source, resource);
        ASSERT_TRUE(answer);
        c.check(*answer);
    }
}

TEST(HttpTileSource, RetryHeaders)
{
    // A fixed time keeps the table exact. It is 22:13:20 GMT on 14 November 2023, so the date in
    // the table is 60 seconds later.
    const KDateTime now = KDateTime::fromSeconds(1'700'000'000);
    // The reset value is an absolute time in seconds since 1970: 1700000120 is 120 after now. An
    // empty optional means that no retry time comes out, as for text that does not parse or a
    // negative delay.
    struct Case {
        const char* retryAfter;
        const char* reset;
        std::optional<double> secondsFromNow;
    };
    const Case cases[] = {
        {"30", "", 30},
        {" 30 ", "", 30},
        {"7200", "", 3600}, // hours are cut to one hour
        {"soon", "", std::nullopt},
        {"-5", "", std::nullopt},
        {"Tue, 14 Nov 2023 22:14:20 GMT", "", 60},
        {"", "1700000120", 120},
        {"", "tomorrow", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.retryAfter) + "|" + c.reset);
        std::optional<KDateTime> when = parseRetryHeaders(c.retryAfter, c.reset, now);
        // Stops the test on a mismatch, so the expected value read below is known to exist.
        ASSERT_EQ(when.has_value(), c.secondsFromNow.has_value());
        if (when) {
            EXPECT_NEAR(when->secondsSince(now), *c.secondsFromNow, 0.001);
        }
    }
}

TEST(HttpTileSource, RefusedUrlCallsBackBeforeReturningAndCancelledCallsNothing)
{
    HttpTestServer server([](const HttpTestRequest&) {
        HttpTestReply reply = HttpTestReply::make(200, "late");
        // The answer comes late enough for the request to be cancelled while it is still under
        // way.
        reply.delayMs = 300;
        return reply;
    });
    MapTestThread thread;
    HttpTileSource source;
    std::atomic<int> cancelledCalls{0};
    thread.run([&] {
        // A plain bool is enough, since the callback runs on this thread inside the call to
        // request. It runs before the returned handle is assigned, so a callback must not rely on
        // that handle.
        bool called = false;
        MapResource bad;
        bad.url = "no scheme here";
        std::unique_ptr<HttpTileRequest> refused = source.request(bad, [&](MapResponse r) {
            called = true;
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->reason, MapResponse::Error::Other);
            EXPECT_EQ(r.error->message, "");
        });
        EXPECT_TRUE(called);
        // A refused request takes no place among the exchanges in flight.
        EXPECT_EQ(source.inFlight(), 0);

        MapResource slow;
        slow.url = server.url("/slow");
        std::unique_ptr<HttpTileRequest> cancelled = source.request(slow, [&](MapResponse) { ++cancelledCalls; });
        EXPECT_EQ(source.inFlight(), 1);
        // Destroying the handle is how a request is cancelled, and it frees its place at once, not
        // when the server answers.
        cancelled.reset();
        EXPECT_EQ(source.inFlight(), 0);
    });
    // Twice the server's delay of 300 ms, so the late answer has had time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // One more pass through the map thread, so that a callback already waiting there would be
    // counted before the check.
    thread.run([] {});
    EXPECT_EQ(cancelledCalls.load(), 0);
}

TEST(HttpTileSource, AtMostTwentyInFlight)
{
    // Atomic because the handler can run for several requests at the same time.
    std::atomic<int> serving{0};
    std::atomic<int> peakServing{0};
    HttpTestServer server([&](const HttpTestRequest&) {
        const int now = ++serving;
        int peak = peakServing.load();
        // Raises the peak only if this count is higher. A failed exchange reloads the peak: with
        // now 7 and peak 5, if another thread stores 8 first, the loop sees 8 and ends.
        while (now > peak && !peakServing.compare_exchange_weak(peak, now)) { }
        // Holding each answer makes the exchanges overlap; instant answers could hide a client
        // that sends too many.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        --serving;
        return HttpTestReply::make(200, "t");
    });
    MapTestThread thread;
    HttpTileSource source;
    // More than twice the limit, so waiting requests must take over freed places more than once.
    // With a limit of 20, 25 of the 45 wait at first.
    constexpr int kRequests = 45;
    std::atomic<int> answered{0};
    // Keeps the handles alive until all are answered, since dropping one would cancel its request.
    std::vector<std::unique_ptr<HttpTileRequest>> requests;
    thread.run([&] {
        for (int i = 0; i < kRequests; ++i) {
            MapResource resource;
            resource.url = server.url("/t/" + std::to_string(i));
            requests.push_back(source.request(resource, [&](MapResponse r) {
                EXPECT_FALSE(r.error);
                ++answered;
            }));
        }
        // Read in the same run that made the requests, while the first ones still hold their
        // places.
        EXPECT_EQ(source.inFlight(), HttpTileSource::MaxRequests);
        EXPECT_EQ(source.queued(), kRequests - HttpTileSource::MaxRequests);
    });
    ASSERT_TRUE(waitFor([&] { return answered.load() == kRequests; }, 20000));
    thread.run([&] {
        EXPECT_EQ(source.peakInFlight(), HttpTileSource::MaxRequests);
        // Checked before the handles are cleared: a finished exchange gives its place back by
        // itself.
        EXPECT_EQ(source.inFlight(), 0);
        // Cleared here so that the handles are destroyed on the thread that made them.
        requests.clear();
    });
    // Only an upper bound, because an exchange in flight for the client need not be inside the
    // handler at that moment.
    EXPECT_LE(peakServing.load(), HttpTileSource::MaxRequests);
}
