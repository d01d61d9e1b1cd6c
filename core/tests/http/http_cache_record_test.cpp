/*
 * Checks how a response's caching headers are read into one record, and how that record prints.
 * Responses are put together in memory without a transfer, parse() turns their headers into
 * fields, and a malformed value clears the record's valid flag, though a field read from the same
 * header can stay set.
 */
#include "core/http/http_cache_record.h"
#include "core/http/http_response.h"
#include "core/http/http_response_private.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

HttpResponse withHeaders(HttpResponse::HeaderList headers)
{
    auto p = std::make_shared<HttpResponsePrivate>();
    p->statusCode = 200;
    p->headers = std::move(headers);
    p->hasPlatformResponse = true;
    return HttpResponse(p);
}

HttpCacheRecord cacheControl(const char* value)
{
    return HttpCacheRecord::parse(withHeaders({{KString("Cache-Control"), KString(value)}}));
}

} // namespace

TEST(HttpCacheRecord, CacheControlDirectives)
{
    // A maxAge of -1 means no usable age was given. The flags are bits that add up over the
    // directives: public is 32 and no-cache is 4.
    struct Case {
        const char* value;
        int32_t flags;
        int32_t maxAge;
        bool valid;
        const char* noCacheFields;
    } cases[] = {
        {"max-age=60, public", 32, 60, true, ""},
        {"No-Cache=\"Set-Cookie, Foo\"", 4, -1, true, "Set-Cookie, Foo"},
        {"no-cache=Set-Cookie", 4, -1, false, ""},
        {"no-cache", 4, -1, true, ""},
        {"max-age", 0, -1, false, ""},
        {"max-age=abc", 0, -1, false, ""},
        {"max-age=\"60\"", 0, 60, true, ""},
        {"ext=\"a, b\", max-age=5", 0, 5, true, ""},
        {"must-revalidate,must-understand, no-store ,private", 1 | 2 | 8 | 16, -1, true, ""},
        {"public=ignored, unknown, ;;, max-age=7", 32, 7, true, ""},
        {"\"unclosed, max-age=3", 0, -1, true, ""},
        {"max-age=2147483646", 0, 2147483647, true, ""},
    };
    // Commas within quotes do not split directives, so an unclosed quote swallows the max-age
    // after it, yet the record remains valid. An unquoted field list keeps the no-cache bit but
    // makes the record invalid. 2147483646 already reads as the largest 32-bit value.
    for (const Case& c : cases) {
        HttpCacheRecord r = cacheControl(c.value);
        EXPECT_EQ(r.flags, c.flags) << c.value;
        EXPECT_EQ(r.maxAge, c.maxAge) << c.value;
        EXPECT_EQ(r.valid, c.valid) << c.value;
        EXPECT_EQ(r.noCacheFields, c.noCacheFields) << c.value;
    }
}

TEST(HttpCacheRecord, HeaderIntegersAndPlainFields)
{
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"12 3", -1},
        {" 42 ", 42},
        {"4a2", 42},
        {"2147483646", 2147483647},
        {"", -1},
        {"abc", -1},
        {"0", 0},
    };
    // Surrounding spaces are dropped and letters skipped, but a space between digits gives the
    // fallback, here -1.
    for (const Case& c : cases)
        EXPECT_EQ(HttpCacheRecord::parseHeaderInteger(KString(c.text), -1), c.expected) << c.text;

    HttpCacheRecord r = HttpCacheRecord::parse(withHeaders({
        {KString("ETag"), KString("W/\"abc\"")},
        {KString("vary"), KString("Accept-Encoding")},
        {KString("Age"), KString("30")},
    }));
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.etag, "W/\"abc\"");
    EXPECT_EQ(r.vary, "Accept-Encoding");
    EXPECT_EQ(r.age, 30);

    ::testing::internal::CaptureStdout();
    HttpCacheRecord::parse(withHeaders({{KString("Etag"), KString("\"x\"")}})).print();
    // Only the field that was set is printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Etag: \"x\"\n");
}

TEST(HttpCacheRecord, Dates)
{
    HttpCacheRecord r = HttpCacheRecord::parse(withHeaders({
        {KString("Date"), KString(" Sun, 06 Nov 1994 08:49:37 GMT ")},
        {KString("Last-Modified"), KString("Sunday, 06-Nov-94 08:49:37 GMT")},
    }));
    EXPECT_TRUE(r.valid);
    // The same moment in two of the HTTP date forms, the first with spaces around it, must give
    // equal dates.
    EXPECT_EQ(r.date, KDateTime::parseHttpDate(KString("Sun Nov  6 08:49:37 1994")));
    EXPECT_TRUE(r.lastModified.isValid());
    // An absent date leaves the record valid; an unreadable one, below, does not.
    EXPECT_FALSE(r.expires.isValid());

    HttpCacheRecord bad = HttpCacheRecord::parse(withHeaders({{KString("Date"), KString("yesterday")}}));
    EXPECT_FALSE(bad.date.isValid());
    EXPECT_FALSE(bad.valid);

    std::ostringstream expected;
    // Written with the date's own stream operator, so the test does not fix the printed form.
    expected << "Date: " << r.date << "\n";
    ::testing::internal::CaptureStdout();
    HttpCacheRecord::parse(withHeaders({{KString("Date"), KString("Sun, 06 Nov 1994 08:49:37 GMT")}})).print();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected.str());
}
