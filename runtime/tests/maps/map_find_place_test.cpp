// Place search: the query as sent, the feature collection read into places,
// and searches against the loopback server (answers, error statuses, bodies
// that are no feature collection, a request that cannot start, and a search
// whose context ends before the answer).

#include "core/eventloop/event_loop.h"
#include "runtime/maps/map_find_place.h"
#include "runtime/maps/map_view.h"
#include "vm/object/object.h"

#include "support/http_test_server.h"
#include "support/loop_helpers.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using Ruda::VM::MapViewFindPlaceResponse;
using Ruda::VM::MapViewPlace;

namespace {

// Wraps the response's array in a typed view to read one element. The callers assert
// places.count() first, so index is in range.
MapViewPlace placeAt(const MapViewFindPlaceResponse& response, int index)
{
    return Ruda::VM::Array<MapViewPlace>(response.places).at(index);
}

} // namespace

TEST(MapFindPlace, TheQueryAsSent)
{
    // Semicolons are dropped, other reserved bytes are percent-encoded, and 300 characters are cut
    // to 256. The sharp s is two bytes in UTF-8, hence %C3%9F. Its literal is split before the e
    // because a hex escape would otherwise take that letter as a further digit.
    struct Case {
        KString text;
        std::string sent;
    } cases[] = {
        {KString("a;b"), "ab"},
        {KString("a b&c"), "a%20b%26c"},
        {KString::fromUtf8(std::string("Stra\xc3\x9f"
                                       "e")),
            "Stra%C3%9Fe"},
        {KString(std::string(300, 'x').c_str()), std::string(256, 'x')},
        {KString(";;;"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapFindPlace::preparedQuery(c.text), c.sent) << c.text.toStdString();
    // The base must bring its own trailing slash, since the query is appended directly. The token
    // is encoded as well, so its space becomes %20.
    EXPECT_EQ(MapFindPlace::requestUrl(KString("http://geo/places/"), KString("Berlin"), "t k").toStdString(),
        "http://geo/places/Berlin.json?access_token=t%20k");
}

TEST(MapFindPlace, FeaturesBecomePlacesInTheirOrder)
{
    // Only the first feature carries place_name and bbox, so the second one shows what absent
    // members turn into.
    const JsonValue body = JsonValue::parse(R"({"features": [
        {"text": "Berlin", "place_name": "Berlin, Germany", "center": [13.4, 52.5], "bbox": [1, 2, 3, 4]},
        {"text": "Bern", "center": [7.45, 46.95]}]})");
    const MapViewFindPlaceResponse response = MapFindPlace::responseFrom(body);
    ASSERT_EQ(response.places.count(), 2);
    const MapViewPlace berlin = placeAt(response, 0);
    EXPECT_EQ(berlin.name.toStdString(), "Berlin");
    EXPECT_EQ(berlin.fullName.toStdString(), "Berlin, Germany");
    // center lists longitude first, so [13.4, 52.5] gives latitude 52.5. The bbox pairs are
    // swapped likewise: [1, 2, 3, 4] becomes bounds 2, 1, 4, 3.
    EXPECT_EQ(berlin.latitude, 52.5);
    EXPECT_EQ(berlin.longitude, 13.4);
    ASSERT_TRUE(berlin.hasBounds);
    EXPECT_EQ(berlin.bounds[0], 2); // south-west latitude
    EXPECT_EQ(berlin.bounds[1], 1);
    EXPECT_EQ(berlin.bounds[2], 4); // north-east latitude
    EXPECT_EQ(berlin.bounds[3], 3);
    const MapViewPlace bern = placeAt(response, 1);
    EXPECT_EQ(bern.name.toStdString(), "Bern");
    // A feature without place_name gets the text "undefined", not an empty string.
    EXPECT_EQ(bern.fullName.toStdString(), "undefined");
    EXPECT_FALSE(bern.hasBounds);

    // An empty list, a missing member, a member of the wrong type and a top-level array all count
    // as no places.
    for (const char* none : {R"({"features": []})", R"({"type": "FeatureCollection"})", R"({"features": 3})", "[]"})
        EXPECT_EQ(MapFindPlace::responseFrom(JsonValue::parse(none)).places.count(), 0) << none;
    EXPECT_EQ(MapFindPlace::responseFrom(JsonValue()).places.count(), 0);
}

TEST(MapFindPlace, SearchesAskTheGeocoder)
{
    EventLoop::initMainLoop();
    KivoTest::HttpTestServer server([](const KivoTest::HttpTestRequest& request) {
        // rfind with position 0 matches only at the start, so the query string after .json does
        // not matter.
        if (request.target.rfind("/geo/Berlin.json", 0) == 0)
            return KivoTest::HttpTestReply::make(200,
                R"({"features": [{"text": "Berlin", "place_name": "Berlin, Germany", "center": [13.4, 52.5]}]})",
                "application/json");
        if (request.target.rfind("/geo/bad.json", 0) == 0)
            return KivoTest::HttpTestReply::make(200, "{not json", "application/json");
        if (request.target.rfind("/geo/slow.json", 0) == 0) {
            KivoTest::HttpTestReply reply =
                KivoTest::HttpTestReply::make(200, R"({"features": [{}]})", "application/json");
            reply.delayMs = 300;
            return reply;
        }
        // Every other target ends here, which is how the search for "refused" gets its error
        // status.
        return KivoTest::HttpTestReply::make(401, R"({"message": "Not Authorized"})", "application/json");
    });
    setenv("KIVO_GEOCODER_URL", server.url("/geo/").c_str(), 1);
    RootedItems items;
    MapView* view = items.make<MapView>();

    // Starts a search and runs until its task is done, for at most 10 seconds, so the caller gets
    // a finished response.
    auto search = [&](const char* text) {
        Ruda::Task<MapViewFindPlaceResponse> task = MapFindPlace::start(view->context(), KString(text));
        EXPECT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }, 10000)) << text;
        return task.value();
    };
    const MapViewFindPlaceResponse found = search("Berlin");
    ASSERT_EQ(found.places.count(), 1);
    EXPECT_EQ(placeAt(found, 0).latitude, 52.5);
    EXPECT_NE(server.requests().back().target.find(".json?access_token="), std::string::npos);
    // An error status, and a body that is no JSON: no places, no error.
    EXPECT_EQ(search("refused").places.count(), 0);
    EXPECT_EQ(search("bad").places.count(), 0);

    // A GET that cannot start completes at once, empty.
    setenv("KIVO_GEOCODER_URL", "nowhere:", 1);
    // isDone() is checked with no wait in between, so the task must already be complete when start
    // returns.
    Ruda::Task<MapViewFindPlaceResponse> refused = MapFindPlace::start(view->context(), KString("x"));
    EXPECT_TRUE(refused.isDone());
    EXPECT_EQ(refused.value().places.count(), 0);

    // A context that ends before the answer cancels the search: the answer
    // that comes later touches nothing.
    setenv("KIVO_GEOCODER_URL", server.url("/geo/").c_str(), 1);
    // The count taken before the search tells when its request has reached the server. The view is
    // then released while the reply is still held back for 300 ms.
    const size_t asked = server.requests().size();
    Ruda::Task<MapViewFindPlaceResponse> orphan = MapFindPlace::start(view->context(), KString("slow"));
    ASSERT_TRUE(KivoTest::runUntil([&] { return server.requests().size() > asked; }, 10000));
    items.release();
    bool waited = false;
    // 600 ms is twice the server's delay, so the late answer has time to arrive before the task is
    // checked. The task must still be unfinished.
    EventLoop::mainLoop()->postDelayed(600, [&] { waited = true; });
    ASSERT_TRUE(KivoTest::runUntil([&] { return waited; }, 10000));
    EXPECT_FALSE(orphan.isDone());
    // The variable belongs to the whole process, so leaving it set would point later searches at
    // this test's server.
    unsetenv("KIVO_GEOCODER_URL");
}
