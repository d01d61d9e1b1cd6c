/*
 * Runs real HTTP exchanges against small test servers and checks both ends: the response the
 * client reports and the requests the server recorded. A test starts a request on a connection,
 * then turns the event loop until finishedCallback fires. The fixture's run() does this and checks
 * for exactly one completion, while the tests of refusal, cancellation and threads drive their own
 * connections. Failed transfers come back as error responses whose body is a message, whereas
 * statuses such as 404 or an unfollowed 302 are ordinary responses.
 */
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/http/http_connection.h"
#include "core/http/platform/http_client.h"
#include "support/http_test_server.h"
#include "support/loop_helpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <thread>

using KivoTest::HttpTestReply;
using KivoTest::HttpTestRequest;
using KivoTest::HttpTestServer;

namespace {

class HttpConnectionTest : public ::testing::Test {
protected:
    // The main loop is set up before each test, because completions arrive through the loop of the
    // thread that started the request.
    void SetUp() override { EventLoop::initMainLoop(); }

    // Runs one exchange to its end on the main loop (bounded to 5 s) and
    // answers its response; fails when no single completion arrived.
    HttpResponse run(const std::function<bool(HttpConnection&)>& start, int timeoutMs = 0)
    {
        // The connection lives only for this call. The response is returned by value and read by
        // the tests after the connection is gone.
        HttpConnection c;
        if (timeoutMs)
            c.setTimeout(timeoutMs);
        // A count, not a flag, so that a repeated completion shows.
        int finished = 0;
        c.finishedCallback = [&](HttpConnection* conn) {
            EXPECT_EQ(conn, &c);
            ++finished;
        };
        EXPECT_TRUE(start(c));
        EXPECT_TRUE(KivoTest::runUntil([&] { return finished > 0; }, 5000));
        // Turns the loop for another 20 ms, so a second completion would still be counted before
        // the check.
        KivoTest::runUntil([] { return false; }, 20);
        EXPECT_EQ(finished, 1);
        return c.response();
    }
    HttpResponse get(const std::string& url, int timeoutMs = 0)
    {
        return run([&](HttpConnection& c) { return c.get(HttpRequest(KString(url.c_str()))); }, timeoutMs);
    }

    // A server that answers every request with 200 and the body "ok".
    std::unique_ptr<HttpTestServer> okServer()
    {
        return std::make_unique<HttpTestServer>([](const HttpTestRequest&) { return HttpTestReply::make(200, "ok"); });
    }
};

} // namespace

TEST_F(HttpConnectionTest, GetReportsStatusHeadersAndBody)
{
    HttpTestServer server([](const HttpTestRequest& r) {
        if (r.target == "/missing")
            return HttpTestReply::make(404, "<html>no</html>", "text/html; charset=ISO-8859-1");
        return HttpTestReply::make(200, "hello", "text/plain", "Set-Cookie: s=1\r\nX-Test: yes\r\n");
    });
    HttpResponse r = get(server.url("/file"));
    EXPECT_FALSE(r.isError());
    EXPECT_EQ(r.statusCode(), 200);
    EXPECT_EQ(r.body(), "hello");
    // Sent as X-Test: header names are matched without regard to case.
    EXPECT_EQ(r.header(KString("x-test")), "yes");
    EXPECT_EQ(r.cookie(KString("s")), "1");
    EXPECT_EQ(r.url().toStdString(), server.url("/file"));

    HttpResponse missing = get(server.url("/missing"));
    // A 404 is a completed exchange: its status and page are reported and isError() stays false.
    EXPECT_FALSE(missing.isError());
    EXPECT_EQ(missing.statusCode(), 404);
    EXPECT_EQ(missing.encoding(), "iso-8859-1");
    EXPECT_EQ(missing.body(), "<html>no</html>");
    // Sequential requests reuse one connection.
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(HttpConnectionTest, UrlsAreEscapedAndParametersAppended)
{
    auto server = okServer();
    get(server->url("/a b|c"));
    run([&](HttpConnection& c) {
        HttpRequest r(KString((server->url("/q?x=2")).c_str()));
        r.setParameter(KString("a"), KString("1"));
        // The byte E9 goes out as the UTF-8 pair C3 A9. The ampersand in the name is escaped, as
        // it would otherwise begin another parameter.
        r.setParameter(KString("s p&ce"), KString("\xe9/?"));
        return c.get(r);
    });
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/a%20b%7Cc");
    EXPECT_EQ(requests[1].target, "/q?x=2?a=1&s%20p%26ce=%C3%A9%2F%3F");
}

// Each refusal happens inside the start call: it returns false, the response already holds the
// error and its message, and finishedCallback is not called, so a caller must not wait for it.
TEST_F(HttpConnectionTest, RefusedInputsSendNothing)
{
    auto server = okServer();
    const std::string base = server->url("/");
    // start makes one bad request on a fresh connection; message is the exact body its error
    // response must have.
    struct Case {
        std::function<bool(HttpConnection&)> start;
        const char* message;
    } cases[] = {
        {[](HttpConnection& c) { return c.get(HttpRequest(KString("file:///etc/passwd"))); }, "Malformed URL"},
        {[](HttpConnection& c) { return c.get(HttpRequest(KString("ftp://127.0.0.1/x"))); }, "Malformed URL"},
        {[&](HttpConnection& c) { return c.get(HttpRequest(KString((base + "a\"b").c_str()))); }, "Malformed URL"},
        {[&](HttpConnection& c) { return c.get(HttpRequest(KString((base + "a\r\nb").c_str()))); }, "Malformed URL"},
        {[](HttpConnection& c) { return c.get(HttpRequest(KString("no scheme"))); }, "Malformed URL"},
        {[](HttpConnection& c) { return c.get(HttpRequest()); }, "Malformed URL"},
        {[&](HttpConnection& c) { return c.request(KString("my-method"), HttpRequest(KString(base.c_str()))); },
            "Malformed custom method"},
        {[&](HttpConnection& c) { return c.request(KString(), HttpRequest(KString(base.c_str()))); },
            "Malformed custom method"},
        {[&](HttpConnection& c) {
             HttpRequest r(KString(base.c_str()));
             // A line break in a value would end the header and let the rest pass as a header of
             // its own.
             r.setHeader(KString("X-A"), KString("v\r\nInjected: 1"));
             return c.get(r);
         },
            "Malformed header"},
        {[&](HttpConnection& c) {
             HttpRequest r(KString(base.c_str()));
             r.setHeader(KString("X-A\nB"), KString("v"));
             return c.get(r);
         },
            "Malformed header"},
        {[&](HttpConnection& c) {
             HttpRequest r(KString(base.c_str()));
             // The length is given because the value holds a zero byte, which would otherwise end
             // the string after the v.
             r.setHeader(KString("X-A"), KString("v\0w", 3));
             return c.get(r);
         },
            "Malformed header"},
        {[&](HttpConnection& c) {
             HttpRequest r(KString(base.c_str()));
             // A semicolon separates cookies, so this value would add a second one named admin.
             r.setCookie(KString("a"), KString("1; admin=1"));
             return c.get(r);
         },
            "Malformed cookie"},
        {[&](HttpConnection& c) {
             HttpRequest r(KString(base.c_str()));
             r.setCookie(KString("a\r\n"), KString("1"));
             return c.get(r);
         },
            "Malformed cookie"},
    };
    for (const Case& test : cases) {
        HttpConnection c;
        bool called = false;
        c.finishedCallback = [&](HttpConnection*) { called = true; };
        EXPECT_FALSE(test.start(c)) << test.message;
        EXPECT_TRUE(c.response().isError());
        EXPECT_EQ(c.response().body(), test.message);
        // Gives a late callback 5 ms to show up.
        KivoTest::runUntil([] { return false; }, 5);
        EXPECT_FALSE(called);
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpConnectionTest, BodiesAndTheirHeaders)
{
    auto server = okServer();
    const KString url(server->url("/p").c_str());
    // Sends one request filled in by the caller and returns it as the server saw it. A null method
    // means post(). Taking the last recorded request works because run() returns only after the
    // exchange is over.
    auto send = [&](const char* method, const std::function<void(HttpRequest&)>& fill) {
        run([&](HttpConnection& c) {
            HttpRequest r(url);
            fill(r);
            return method ? c.request(KString(method), r) : c.post(r);
        });
        return server->requests().back();
    };

    // Content set directly takes the body and the parameter stays out of it; an empty type becomes
    // text/plain.
    HttpTestRequest contentWins = send(nullptr, [](HttpRequest& r) {
        r.setContent(KString(), KString("x"));
        r.setParameter(KString("a"), KString("1"));
    });
    EXPECT_EQ(contentWins.method, "POST");
    EXPECT_EQ(contentWins.body, "x");
    EXPECT_EQ(contentWins.header("Content-Type"), "text/plain");
    EXPECT_EQ(contentWins.header("Content-Length"), "1");

    // The caller's Content-Type is used even with its name in lower case, but Content-Length is
    // computed from the body: 1, not 99.
    HttpTestRequest typed = send(nullptr, [](HttpRequest& r) {
        r.setContent(KString(), KString("x"));
        r.setHeader(KString("content-type"), KString("application/x-thing"));
        r.setHeader(KString("Content-Length"), KString("99"));
    });
    EXPECT_EQ(typed.header("Content-Type"), "application/x-thing");
    EXPECT_EQ(typed.header("Content-Length"), "1");

    HttpTestRequest form = send(nullptr, [](HttpRequest& r) {
        r.setParameter(KString("a"), KString("1 2"));
        r.setParameter(KString("b"), KString("&"));
    });
    EXPECT_EQ(form.body, "a=1%202&b=%26");
    EXPECT_EQ(form.header("Content-Type"), "application/x-www-form-urlencoded");

    // One file turns the whole body into multipart, with the parameter as a part ahead of it.
    HttpTestRequest multipart = send(nullptr, [](HttpRequest& r) {
        r.setParameter(KString("a"), KString("1"));
        // The quote and the line break are percent-escaped in the part's header, where they would
        // otherwise end the quoted name or the header line.
        r.addFile(KString("up\"load"), KString("x\r\n.txt"), KString("DATA", 4));
    });
    // The boundary itself begins with two dashes, so each delimiter line in the body starts with
    // four, and the last one also ends with two.
    const std::string boundary = "--KIVO-POST-boundary-wXzBVZAKUhpccuA9";
    EXPECT_EQ(multipart.header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(multipart.body,
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"up%22load\"; filename=\"x%0D%0A.txt\"" + "\r\n\r\nDATA\r\n--" +
            boundary + "--\r\n\r\n");

    HttpTestRequest emptyPost = send(nullptr, [](HttpRequest&) {});
    EXPECT_EQ(emptyPost.body, "");
    EXPECT_EQ(emptyPost.header("Content-Length"), "0");
    EXPECT_EQ(emptyPost.header("Content-Type"), "application/x-www-form-urlencoded");

    HttpTestRequest patch = send("PATCH", [](HttpRequest&) {});
    EXPECT_EQ(patch.method, "PATCH");
    EXPECT_EQ(patch.header("Content-Length"), "0");
    EXPECT_EQ(patch.body, "");

    // With content in the body, the parameter goes to the query string. Cookies share one header
    // in order of name, not of setting: a comes before b.
    HttpTestRequest put = send("PUT", [](HttpRequest& r) {
        r.setContent(KString("application/json"), KString("{}"));
        r.setParameter(KString("q"), KString("1"));
        r.setCookie(KString("b"), KString("2"));
        r.setCookie(KString("a"), KString("1"));
    });
    EXPECT_EQ(put.target, "/p?q=1");
    EXPECT_EQ(put.body, "{}");
    EXPECT_EQ(put.header("Content-Type"), "application/json");
    EXPECT_EQ(put.header("Cookie"), "a=1; b=2");
}

TEST_F(HttpConnectionTest, RedirectsAreFollowedOnlyWhenAllowed)
{
    std::string base;
    HttpTestServer server([&](const HttpTestRequest& r) {
        if (r.target == "/from")
            return HttpTestReply::make(302, "", "", "Location: /to\r\n");
        if (r.target == "/loop")
            return HttpTestReply::make(302, "", "", "Location: /loop\r\n");
        if (r.target == "/file")
            return HttpTestReply::make(302, "", "", "Location: file:///etc/passwd\r\n");
        return HttpTestReply::make(200, "target");
    });
    HttpResponse followed = get(server.url("/from"));
    EXPECT_EQ(followed.statusCode(), 200);
    // url() is the address the response came from, after the redirect.
    EXPECT_EQ(followed.url().toStdString(), server.url("/to"));
    EXPECT_EQ(followed.body(), "target");

    HttpResponse stopped = run([&](HttpConnection& c) {
        HttpRequest r(KString(server.url("/from").c_str()));
        r.setAllowRedirects(false);
        return c.get(r);
    });
    // With redirects off, the 302 itself is the result, and not an error.
    EXPECT_EQ(stopped.statusCode(), 302);
    EXPECT_FALSE(stopped.isError());

    // The server sends this target back to itself without end, so the client's own limit on
    // redirects has to stop it.
    HttpResponse loop = get(server.url("/loop"));
    EXPECT_TRUE(loop.isError());
    EXPECT_FALSE(loop.body().isEmpty());

    // A redirect is held to the same schemes as a first request, so a reply cannot point the
    // client at a local file.
    HttpResponse file = get(server.url("/file"));
    EXPECT_TRUE(file.isError());
    EXPECT_EQ(file.body(), "Malformed URL");
    // At most 2 requests for the followed /from and its target, 1 for the stopped /from, 21 for
    // the loop (the first and 20 redirects) and 1 for /file: 25 in all.
    EXPECT_LE(server.requests().size(), 1u + 1u + 1u + 21u + 1u);
}

TEST_F(HttpConnectionTest, ServerFaultsEndInOneErrorCompletion)
{
    // Promises 100 bytes, so the short bodies below leave the transfer incomplete.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    struct Fault {
        const char* name;
        HttpTestReply reply;
    };
    auto replyOf = [](std::string bytes, bool close, int stallMs = 0) {
        HttpTestReply r;
        r.bytes = std::move(bytes);
        r.close = close;
        r.stallMs = stallMs;
        return r;
    };
    std::vector<Fault> faults = {
        {"close mid-body", replyOf(head + "only part", true)},
        {"broken status line", replyOf("HTTP/1.1 abc\r\n\r\n", true)},
        {"no status line", replyOf("garbage garbage\r\n\r\n", true)},
        {"bad header line", replyOf("HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 0\r\n\r\n", true)},
        {"close before reply", replyOf("", true)},
        {"idle", replyOf(head + "a little", false, 3000)},
    };
    for (const Fault& fault : faults) {
        // A server of its own for each fault, so no connection left over from one is used for the
        // next.
        HttpTestServer server([&](const HttpTestRequest&) { return fault.reply; });
        SCOPED_TRACE(fault.name);
        // The 1000 ms timeout is what ends the idle case, whose server stalls for 3000 ms.
        HttpResponse r = get(server.url("/"), 1000);
        EXPECT_TRUE(r.isError()) << fault.name;
        EXPECT_FALSE(r.body().isEmpty()) << fault.name;
    }
    HttpResponse refused = get("http://127.0.0.1:" + std::to_string(KivoTest::unusedLoopbackPort()) + "/", 1000);
    EXPECT_TRUE(refused.isError());
    // No connection means no status line, so the status stays 0.
    EXPECT_EQ(refused.statusCode(), 0);
    EXPECT_FALSE(refused.body().isEmpty());

    // The loop still runs.
    bool ran = false;
    EventLoop::mainLoop()->post([&] { ran = true; });
    EXPECT_TRUE(KivoTest::runUntil([&] { return ran; }, 1000));
}

TEST_F(HttpConnectionTest, ExcessBytesAndCompressedBodies)
{
    std::string plain(5000, 'z');
    // compressBound() counts the zlib wrapper; 32 more bytes cover the longer gzip header and
    // trailer, so a single deflate() call with Z_FINISH can complete.
    uLongf size = compressBound(plain.size()) + 32;
    std::string gz(size, '\0');
    z_stream zs{};
    // 31 is the largest window, 15 bits, plus 16 to ask for a gzip wrapper in place of zlib's.
    deflateInit2(&zs, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(plain.data());
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(gz.data());
    zs.avail_out = uInt(gz.size());
    deflate(&zs, Z_FINISH);
    gz.resize(zs.total_out);
    deflateEnd(&zs);

    HttpTestServer server([&](const HttpTestRequest& r) {
        if (r.target == "/gz") {
            EXPECT_NE(r.header("Accept-Encoding").find("gzip"), std::string::npos);
            return HttpTestReply::make(200, gz, "text/plain", "Content-Encoding: gzip\r\n");
        }
        HttpTestReply reply;
        // Ten bytes follow a declared length of 5: the body is abcde and EXTRA is dropped.
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcdeEXTRA";
        return reply;
    });
    HttpResponse excess = get(server.url("/excess"));
    EXPECT_FALSE(excess.isError());
    EXPECT_EQ(excess.body(), "abcde");
    HttpResponse compressed = get(server.url("/gz"));
    EXPECT_FALSE(compressed.isError());
    // The body is handed over decoded, so it matches the 5000 bytes from before compression.
    EXPECT_EQ(compressed.rawBody().toStdString(), plain);
}

TEST_F(HttpConnectionTest, BodiesPastTheirCapEndAsErrors)
{
    // 8 MiB of zeros compress to a few KiB: the cap must hold for the
    // decoded bytes, not for what crosses the wire.
    const std::string zeros(8 << 20, '\0');
    std::string gz(compressBound(zeros.size()) + 32, '\0');
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = uInt(zeros.size());
    zs.next_out = reinterpret_cast<Bytef*>(gz.data());
    zs.avail_out = uInt(gz.size());
    deflate(&zs, Z_FINISH);
    gz.resize(zs.total_out);
    deflateEnd(&zs);
    // A reply under 64 KiB on the wire cannot reach the 256 KiB cap, so the /gz case can fail only
    // if decoded bytes are counted.
    ASSERT_LT(gz.size(), size_t(64 << 10));

    constexpr int64_t Cap = 256 << 10;
    // One byte past the cap and, below, exactly at it: the limit itself is allowed.
    const std::string plain(Cap + 1, 'p');
    const std::string exact(Cap, 'e');
    HttpTestServer server([&](const HttpTestRequest& r) {
        if (r.target == "/gz")
            return HttpTestReply::make(200, gz, "application/octet-stream", "Content-Encoding: gzip\r\n");
        if (r.target == "/plain")
            return HttpTestReply::make(200, plain, "application/octet-stream");
        if (r.target == "/exact")
            return HttpTestReply::make(200, exact, "application/octet-stream");
        // No declared length: the body ends when the connection closes.
        HttpTestReply reply;
        reply.bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + plain;
        reply.close = true;
        return reply;
    });
    const KString limitText(Platform::httpBodyTooLargeText(Cap).c_str());
    // Three ways to pass the cap: after decoding, by declared length, and by bytes counted as they
    // come when no length is declared.
    for (const char* path : {"/gz", "/plain", "/undeclared"}) {
        SCOPED_TRACE(path);
        HttpResponse r = run([&](HttpConnection& c) {
            c.setMaxBodySize(Cap);
            return c.get(HttpRequest(KString(server.url(path).c_str())));
        });
        EXPECT_TRUE(r.isError());
        EXPECT_EQ(r.rawBody(), limitText);
    }
    HttpResponse fits = run([&](HttpConnection& c) {
        c.setMaxBodySize(Cap);
        return c.get(HttpRequest(KString(server.url("/exact").c_str())));
    });
    EXPECT_FALSE(fits.isError());
    EXPECT_EQ(fits.rawBody().length(), int(Cap));

    // The default is the most a string holds; out-of-range settings restore it.
    HttpConnection c;
    EXPECT_EQ(c.maxBodySize(), int64_t(KString::MaxLength));
    c.setMaxBodySize(int64_t(1) << 40);
    EXPECT_EQ(c.maxBodySize(), int64_t(KString::MaxLength));
    c.setMaxBodySize(0);
    EXPECT_EQ(c.maxBodySize(), int64_t(KString::MaxLength));
    // get() uses a new connection with the default cap, so the same gzip reply now arrives whole,
    // all 8388608 bytes.
    HttpResponse whole = get(server.url("/gz"));
    EXPECT_FALSE(whole.isError());
    EXPECT_EQ(whole.rawBody().length(), int(zeros.size()));
}

// A body becomes one string: one declared longer than the largest string is
// refused before it comes, instead of wrapping to a short string.
TEST_F(HttpConnectionTest, BodyPastTheLargestStringIsAnError)
{
    HttpTestServer server([](const HttpTestRequest&) {
        HttpTestReply reply;
        // 1073741829 is 2^30 + 5. Cut to its low 30 bits it would be 5, the length of the hello
        // that follows, so a wrapped length would make this look like a complete body.
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1073741829\r\n\r\nhello";
        reply.close = true;
        return reply;
    });
    HttpResponse r = get(server.url("/huge"), 2000);
    EXPECT_TRUE(r.isError());
    EXPECT_EQ(r.body(), KString(Platform::httpBodyTooLargeText(KString::MaxLength).c_str()));
    // The error text is readable through body(), but tryBody() does not report it as a good body.
    EXPECT_FALSE(r.tryBody().ok());
}

TEST_F(HttpConnectionTest, LifecycleProgressAndCancellation)
{
    const std::string big(2 << 20, 'b');
    HttpTestServer server([&](const HttpTestRequest& r) {
        if (r.target == "/slow") {
            HttpTestReply reply = HttpTestReply::make(200, "late");
            reply.delayMs = 300;
            return reply;
        }
        return HttpTestReply::make(200, big);
    });
    {
        HttpConnection c;
        int progress = 0;
        int finished = 0;
        float last = 0;
        c.progressCallback = [&](HttpConnection* conn) {
            ++progress;
            last = conn->downloadProgress();
        };
        c.finishedCallback = [&](HttpConnection*) { ++finished; };
        HttpRequest r(KString(server.url("/big").c_str()));
        ASSERT_TRUE(c.get(r));
        // A connection carries one request: a second start is refused while the first runs, and
        // again after it has finished.
        EXPECT_FALSE(c.get(r));
        ASSERT_TRUE(KivoTest::runUntil([&] { return finished == 1; }, 5000));
        EXPECT_GT(progress, 0);
        EXPECT_GT(last, 0.0f);
        EXPECT_EQ(c.downloadProgressBytes(), int64_t(big.size()));
        EXPECT_EQ(c.response().rawBody().length(), int(big.size()));
        EXPECT_FALSE(c.post(r));
    }
    {
        bool called = false;
        auto c = std::make_unique<HttpConnection>();
        c->finishedCallback = [&](HttpConnection*) { called = true; };
        c->progressCallback = [&](HttpConnection*) { called = true; };
        ASSERT_TRUE(c->get(HttpRequest(KString(server.url("/slow").c_str()))));
        // Destroying the connection drops the request under way; neither callback may run once its
        // connection is gone.
        c.reset();
        // Twice the server's 300 ms delay, so the reply would have had time to arrive.
        KivoTest::runUntil([] { return false; }, 600);
        EXPECT_FALSE(called);
    }
}

TEST_F(HttpConnectionTest, CompletionArrivesOnTheStartingThread)
{
    auto server = okServer();
    std::thread::id callbackThread;
    std::thread::id worker;
    bool done = false;
    // The worker starts the request and turns the loop itself. The main thread only waits in
    // join(), so a completion sent to the main loop would not run and done would stay false.
    std::thread t([&] {
        worker = std::this_thread::get_id();
        HttpConnection c;
        c.finishedCallback = [&](HttpConnection*) {
            callbackThread = std::this_thread::get_id();
            done = true;
        };
        if (c.get(HttpRequest(KString(server->url("/").c_str()))))
            KivoTest::runUntil([&] { return done; }, 5000);
    });
    t.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(callbackThread, worker);
}

// Transfers reuse the client's curl handles: nothing one request set (its
// method, body, headers, redirect setting, progress hook) carries over to
// the next.
TEST_F(HttpConnectionTest, NothingCarriesOverFromOneRequestToTheNext)
{
    // The reply names the method it was asked with, so a method left over from the previous step
    // shows in the body.
    HttpTestServer server([](const HttpTestRequest& r) {
        if (r.target == "/moved")
            return HttpTestReply::make(302, "", "text/plain", "Location: /file\r\n");
        return HttpTestReply::make(200, "body of " + r.method);
    });
    const std::string url = server.url("/file");
    HttpRequest withBody(KString(url.c_str()));
    withBody.setContent(KString("text/plain"), KString("payload"));
    withBody.setHeader(KString("X-Once"), KString("1"));
    HttpRequest noRedirect(KString(server.url("/moved").c_str()));
    noRedirect.setAllowRedirects(false);
    // The order matters: each plain GET follows a request that set something a reused handle could
    // keep, first HEAD's lack of a body, then POST's body and headers, and last the redirect
    // setting.
    const struct {
        const char* name;
        std::function<bool(HttpConnection&)> start;
        int status;
        const char* body;
    } steps[] = {
        {"HEAD", [&](HttpConnection& c) { return c.request(KString("HEAD"), HttpRequest(KString(url.c_str()))); }, 200,
            ""},
        {"GET after HEAD", [&](HttpConnection& c) { return c.get(HttpRequest(KString(url.c_str()))); }, 200,
            "body of GET"},
        {"POST", [&](HttpConnection& c) { return c.post(withBody); }, 200, "body of POST"},
        {"GET after POST", [&](HttpConnection& c) { return c.get(HttpRequest(KString(url.c_str()))); }, 200,
            "body of GET"},
        {"no redirect", [&](HttpConnection& c) { return c.get(noRedirect); }, 302, ""},
        {"redirect", [&](HttpConnection& c) { return c.get(HttpRequest(KString(server.url("/moved").c_str()))); }, 200,
            "body of GET"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const HttpResponse r = run(step.start);
        EXPECT_FALSE(r.isError());
        EXPECT_EQ(r.statusCode(), step.status);
        EXPECT_EQ(r.body(), step.body);
    }
    const std::vector<HttpTestRequest> seen = server.requests();
    // Six steps make seven requests because the followed redirect takes two.
    ASSERT_EQ(seen.size(), size_t(7));
    // Index 2 is the POST and 3 the GET right after it, which must show no trace of the payload,
    // its length or X-Once.
    EXPECT_EQ(seen[3].method, "GET");
    EXPECT_TRUE(seen[3].body.empty());
    EXPECT_FALSE(seen[3].hasHeader("X-Once"));
    EXPECT_FALSE(seen[3].hasHeader("Content-Length"));
    EXPECT_EQ(seen[2].header("X-Once"), "1");

    // A request with a progress callback, then one without: both complete.
    for (bool withProgress : {true, false}) {
        HttpConnection c;
        int progress = 0;
        bool done = false;
        if (withProgress)
            c.progressCallback = [&](HttpConnection*) { ++progress; };
        c.finishedCallback = [&](HttpConnection*) { done = true; };
        ASSERT_TRUE(c.get(HttpRequest(KString(url.c_str()))));
        ASSERT_TRUE(KivoTest::runUntil([&] { return done; }, 5000));
        // Bytes are counted, 11 here, with or without a progress callback.
        EXPECT_EQ(c.downloadProgressBytes(), int64_t(std::strlen("body of GET")));
        if (!withProgress) {
            EXPECT_EQ(progress, 0);
        }
    }
}
