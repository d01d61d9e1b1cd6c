/*
 * Runs real HTTP exchanges against a local test server and checks the log packets they leave on a
 * recording link. The fixture installs the link, exchange() drives one connection to its end on
 * the main loop, and events() turns the captured packets back into JSON. Packets can arrive after
 * the response has finished, so the tests poll with runUntil before they look at them. The
 * installed link, the reveal-secrets switch and the trace switch are global state, which TearDown
 * resets.
 */
#include "core/eventloop/event_loop.h"
#include "core/http/http_connection.h"
#include "core/json/json_value.h"
#include "core/log/kc_packet.h"
#include "core/log/klog.h"
#include "core/log/ktrace.h"
#include "core/log/log_link.h"
#include "core/time/kdatetime.h"
#include "support/http_test_server.h"
#include "support/loop_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

using KivoTest::HttpTestReply;
using KivoTest::HttpTestRequest;
using KivoTest::HttpTestServer;

namespace {

class RecordingLink : public LogLink {
public:
    // A test clears this to act as a link with nobody at the other end.
    bool connected = true;
    bool isConnected() const override { return connected; }
    uint64_t connectionId() const override { return 1; }
    void send(const KCPacket& packet) override
    {
        // send() and taken() share this mutex, so a packet can be appended on one thread while a
        // test copies the list on another.
        std::lock_guard<std::mutex> lock(mutex);
        packets.push_back(packet);
    }
    // Returns a copy and leaves the list as it was, so polling with it sees a growing list until a
    // test clears packets.
    std::vector<KCPacket> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return packets;
    }
    std::mutex mutex;
    std::vector<KCPacket> packets;
};

// Reads the items that KCPacket writes.
struct PacketReader {
    // Copies the payload, so the reader may outlive the packet. The trace test relies on this when
    // it reads from a temporary list.
    explicit PacketReader(const KCPacket& p) : bytes(p.payload().toStdString()) { }
    // Reads four bytes in host byte order. Past the end it yields 0 but still advances, so a short
    // packet shows up as wrong values and not as a read outside the buffer.
    uint32_t u32()
    {
        uint32_t v = 0;
        if (pos + 4 <= bytes.size())
            std::memcpy(&v, bytes.data() + pos, 4);
        pos += 4;
        return v;
    }
    uint64_t u64()
    {
        uint64_t v = 0;
        if (pos + 8 <= bytes.size())
            std::memcpy(&v, bytes.data() + pos, 8);
        pos += 8;
        return v;
    }
    // A text is a length, a wide flag and the bytes, padded to a multiple of four. For the 14
    // bytes of "network.create" the position moves on by (14 + 3) / 4 * 4 = 16.
    std::string text()
    {
        const uint32_t n = u32();
        const bool wide = u32() != 0;
        // The length counts characters, and a wide one takes two bytes. Wide text is returned as
        // raw bytes, not converted.
        const size_t size = wide ? n * 2 : n;
        std::string out = pos + size <= bytes.size() ? bytes.substr(pos, size) : std::string();
        pos += (size + 3) / 4 * 4;
        return out;
    }
    std::string bytes;
    size_t pos = 0;
};

// The JSON events of level-1 records.
std::vector<JsonValue> events(const std::vector<KCPacket>& packets)
{
    std::vector<JsonValue> out;
    for (const KCPacket& p : packets) {
        // Other packet types, such as the 68 of the trace test, have a different layout and must
        // be skipped before decoding.
        if (p.type() != 7)
            continue;
        PacketReader r(p);
        if (r.u32() != 1)
            continue;
        const uint32_t count = r.u32();
        for (uint32_t i = 0; i < count; ++i) {
            // These reads advance the reader even though they sit inside checks. Their order has
            // to follow the packet: two words, then the JSON text.
            EXPECT_EQ(r.u32(), 19u);
            EXPECT_EQ(r.u32(), 0u);
            out.push_back(JsonValue::parse(KString::fromUtf8(r.text())));
        }
    }
    return out;
}

// Flattens a headers array, whose elements look like "Name: value", for use with contains().
std::vector<std::string> strings(const JsonValue& array)
{
    std::vector<std::string> out;
    for (int i = 0; i < array.length(); ++i)
        out.push_back(array[i].toString().toStdString());
    return out;
}

// Matches whole elements, so "Set-Cookie: <hidden>" does not pass for "Cookie: <hidden>".
bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

class HttpDebugEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EventLoop::initMainLoop();
        KLog::setLink(&link);
    }
    void TearDown() override
    {
        // The link is a member of the fixture, so the global pointer must be cleared before the
        // fixture is destroyed. The two switches below are static and would otherwise carry over
        // into the next test.
        KLog::setLink(nullptr);
        HttpConnection::setDebugEventsRevealSecrets(false);
        KTrace::setTraceEventsEnabled(false);
    }
    // Sends one request on a fresh connection and blocks, running the loop, until the finished
    // callback fires or the time limit passes. It uses EXPECT because gtest's ASSERT macros cannot
    // be used in a function that returns a value.
    HttpResponse exchange(const HttpRequest& request, bool debug, bool post = false)
    {
        HttpConnection c;
        c.setDebugEvents(debug);
        bool done = false;
        c.finishedCallback = [&](HttpConnection*) { done = true; };
        EXPECT_TRUE(post ? c.post(request) : c.get(request));
        EXPECT_TRUE(KivoTest::runUntil([&] { return done; }, 5000));
        EXPECT_TRUE(c.requestTime().isValid());
        return c.response();
    }
    RecordingLink link;
};

} // namespace

TEST_F(HttpDebugEventsTest, RequestAndResponseEventsHideCredentials)
{
    HttpTestServer server([](const HttpTestRequest&) {
        return HttpTestReply::make(
            200, "{\"a\": [1, 2]}", "application/json; charset=utf-8", "Set-Cookie: sid=secret\r\n");
    });
    HttpRequest request(KString(server.url("/api").c_str()));
    request.setHeader(KString("Authorization"), KString("Bearer token123"));
    request.setCookie(KString("sid"), KString("cookie123"));
    // The content type is left empty here. The body has 7 bytes, which is where the expected
    // "Content-Length: 7" comes from.
    request.setContent(KString(), KString("payload"));
    HttpResponse response = exchange(request, true, true);
    EXPECT_EQ(response.bodyJson()["a"][1].toInt(), 2);
    EXPECT_TRUE(response.requestTime().isValid());
    EXPECT_TRUE(response.responseTime().isValid());

    // One event for the request and one for the response. This has to be an ASSERT, since the
    // lines below index both elements.
    ASSERT_TRUE(KivoTest::runUntil([&] { return events(link.taken()).size() == 2; }, 3000));
    std::vector<JsonValue> e = events(link.taken());
    // The two events are accepted in either order. Both references point into e, so they must not
    // be used once e is reassigned further down.
    const JsonValue& sent = e[0]["type"].toString() == "http.request" ? e[0] : e[1];
    const JsonValue& received = e[0]["type"].toString() == "http.request" ? e[1] : e[0];
    EXPECT_EQ(sent["requestId"].toString(), received["requestId"].toString());
    EXPECT_EQ(sent.keyAt(0), "type");
    EXPECT_EQ(sent["method"].toString(), "POST");
    EXPECT_EQ(sent["url"].toString().toStdString(), server.url("/api"));
    EXPECT_EQ(sent["body"].toString(), "payload");
    auto sentHeaders = strings(sent["headers"]);
    EXPECT_TRUE(contains(sentHeaders, "Authorization: <hidden>"));
    EXPECT_TRUE(contains(sentHeaders, "Cookie: <hidden>"));
    EXPECT_TRUE(contains(sentHeaders, "Content-Length: 7"));
    // The token must not turn up in any other header line either.
    for (const std::string& h : sentHeaders)
        EXPECT_EQ(h.find("token123"), std::string::npos);

    EXPECT_EQ(received["statusCode"].toInt(), 200);
    EXPECT_FALSE(received["cached"].toBool());
    // Makes sure the key is really there with the value false, and not merely missing.
    EXPECT_TRUE(received["cached"].isBool());
    EXPECT_EQ(received["bodyJson"]["a"][0].toInt(), 1);
    // A body that parsed as JSON is reported as bodyJson only, not a second time as text.
    EXPECT_TRUE(received["body"].isUndefined());
    EXPECT_TRUE(contains(strings(received["headers"]), "Set-Cookie: <hidden>"));

    // Drops the first exchange's packets, so that waiting for two events means the two of the
    // second exchange.
    link.packets.clear();
    HttpConnection::setDebugEventsRevealSecrets(true);
    exchange(request, true, true);
    ASSERT_TRUE(KivoTest::runUntil([&] { return events(link.taken()).size() == 2; }, 3000));
    e = events(link.taken());
    const JsonValue& revealed = e[0]["type"].toString() == "http.request" ? e[0] : e[1];
    EXPECT_TRUE(contains(strings(revealed["headers"]), "Authorization: Bearer token123"));
}

TEST_F(HttpDebugEventsTest, EventsOnlyWhenAskedForAndConnected)
{
    // Valid JSON of exactly 1 + 999998 + 1 = 1000000 bytes: an empty array padded with spaces. The
    // response can still parse it, but the event carries neither bodyJson nor body.
    const std::string bigJson = "[" + std::string(999998, ' ') + "]";
    HttpTestServer server([&](const HttpTestRequest& r) {
        if (r.target == "/big")
            return HttpTestReply::make(200, bigJson, "application/json");
        if (r.target == "/text")
            return HttpTestReply::make(200, "plain text", "text/plain");
        return HttpTestReply::make(200, "{not json", "application/json");
    });
    // The first exchange asks for events without a connected link, the second has the link but
    // does not ask. Neither condition is enough alone.
    link.connected = false;
    exchange(HttpRequest(KString(server.url("/").c_str())), true);
    link.connected = true;
    HttpResponse noEvents = exchange(HttpRequest(KString(server.url("/").c_str())), false);
    EXPECT_TRUE(noEvents.bodyJson().isUndefined());
    // The condition never holds, so this just keeps the loop running for a while and gives
    // unwanted packets time to arrive.
    KivoTest::runUntil([] { return false; }, 100);
    EXPECT_TRUE(events(link.taken()).empty());

    HttpResponse big = exchange(HttpRequest(KString(server.url("/big").c_str())), true);
    EXPECT_TRUE(big.bodyJson().isArray());
    exchange(HttpRequest(KString(server.url("/text").c_str())), true);
    // Two exchanges, /big and /text, with a request and a response event each.
    ASSERT_TRUE(KivoTest::runUntil([&] { return events(link.taken()).size() == 4; }, 3000));
    int responses = 0;
    for (const JsonValue& e : events(link.taken())) {
        if (e["type"].toString() != "http.response")
            continue;
        ++responses;
        EXPECT_TRUE(e["bodyJson"].isUndefined());
        if (e["url"].toString().endsWith(KString("/text")))
            EXPECT_EQ(e["body"].toString(), "plain text");
        else
            EXPECT_TRUE(e["body"].isUndefined());
    }
    // Guards the loop above, whose checks would pass unnoticed if it met no response event.
    EXPECT_EQ(responses, 2);
}

TEST_F(HttpDebugEventsTest, NetworkCreateTraceEvent)
{
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::make(200, "ok"); });
    KTrace::setTraceEventsEnabled(true);
    // Debug events are off here, which shows that the trace switch works independently of them.
    exchange(HttpRequest(KString(server.url("/t").c_str())), false);
    ASSERT_TRUE(KivoTest::runUntil([&] { return !link.taken().empty(); }, 3000));
    const KCPacket p = link.taken()[0];
    EXPECT_EQ(p.type(), 68);
    PacketReader r(p);
    const uint64_t id = r.u64();
    EXPECT_NE(id, 0u);
    // Trace ids are expected to be even as well as nonzero.
    EXPECT_EQ(id % 2, 0u);
    EXPECT_GT(r.u64(), 0u);
    EXPECT_EQ(r.text(), "network.create");
    EXPECT_EQ(r.text(), "{\"url\":\"" + server.url("/t") + "\"}");

    link.packets.clear();
    // Adds to the trace event through its id. The default JsonValue arrives as an empty text,
    // checked last below.
    KTrace::addToTraceEventImpl(OpaqueId(id), KString("more"), JsonValue());
    ASSERT_TRUE(KivoTest::runUntil([&] { return !link.taken().empty(); }, 3000));
    PacketReader added(link.taken()[0]);
    EXPECT_EQ(added.u64(), id);
    // Skips the second 64-bit word, so that the reader stands at the name.
    added.u64();
    EXPECT_EQ(added.text(), "more");
    EXPECT_EQ(added.text(), "");
}

TEST_F(HttpDebugEventsTest, EveryFollowedRedirectIsReported)
{
    HttpTestServer server([](const HttpTestRequest& r) {
        // The Location is relative, while the event for the second hop must show the resolved URL
        // with its query.
        if (r.target == "/from")
            return HttpTestReply::make(302, "", "", "Location: /to?q=1\r\n");
        return HttpTestReply::make(200, "done", "text/plain");
    });
    HttpResponse r = exchange(HttpRequest(KString(server.url("/from").c_str())), true);
    EXPECT_EQ(r.statusCode(), 200);
    // Two http.request events, one for each hop, and one further event, all sharing a single
    // requestId.
    ASSERT_TRUE(KivoTest::runUntil([&] { return events(link.taken()).size() == 3; }, 3000));
    std::vector<std::string> urls;
    std::vector<std::string> ids;
    for (const JsonValue& e : events(link.taken())) {
        ids.push_back(e["requestId"].toString().toStdString());
        if (e["type"].toString() == "http.request")
            urls.push_back(e["url"].toString().toStdString());
    }
    // Comparing the whole vector also checks that the hops are reported in the order they were
    // followed.
    EXPECT_EQ(urls, (std::vector<std::string>{server.url("/from"), server.url("/to?q=1")}));
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[1], ids[2]);
}
