/*
 * Checks the HTTP value types without a network: requests, responses and cookies are built in
 * memory and read back through their accessors. makeResponse() fills the private data of a
 * response directly, so a test can choose status, bytes, headers, charset and URL separately. Much
 * of the checking concerns edge cases: empty values, repeated names, undecodable bodies and
 * failures told apart by error code.
 */
#include "core/http/http_cookie.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/http/http_response_private.h"
#include "core/json/json_value.h"
#include "core/time/kdatetime.h"

#include "support/result_check.h"

#include <gtest/gtest.h>

namespace {

// The charset is set apart from the headers, so a Content-Type given in them does not fill it in.
// The default URL matters to the cookie test, where it decides which Domain attributes are
// accepted.
HttpResponse makeResponse(int status, const std::string& body, HttpResponse::HeaderList headers,
    const char* charset = "", const char* url = "http://example.test/a/b")
{
    auto p = std::make_shared<HttpResponsePrivate>();
    p->url = KString(url);
    p->statusCode = status;
    // The length is passed explicitly, so the bytes are taken as they are and need not be valid
    // text.
    p->rawBody = KString(body.data(), int(body.size()));
    p->headers = std::move(headers);
    p->hasPlatformResponse = true;
    p->encodingName = KString(charset);
    return HttpResponse(p);
}

} // namespace

TEST(HttpRequest, EmptyRequestAnswersDefaults)
{
    HttpRequest r;
    EXPECT_TRUE(r.allowRedirects());
    EXPECT_TRUE(r.url().isEmpty());
    EXPECT_TRUE(r.content().isEmpty());
    EXPECT_TRUE(r.contentType().isEmpty());
    EXPECT_TRUE(r.cookie(KString("a")).isEmpty());
    EXPECT_TRUE(r.parameter(KString("a")).isEmpty());
    EXPECT_TRUE(r.header(KString("a")).isEmpty());
    EXPECT_TRUE(r.cookies().empty() && r.headers().empty() && r.files().empty() && r.parameters().empty());
    EXPECT_EQ(HttpRequest(KString("http://x/")).toString(), "Http.Request(http://x/)");
}

TEST(HttpRequest, QueryIsSplitIntoParameters)
{
    // The empty part between the two ampersands is skipped, %41 is decoded to "A" and the fragment
    // is dropped.
    HttpRequest a = HttpRequest::fromUrlWithQuery(KString("a?x=1&&y=%41#f"));
    EXPECT_EQ(a.url(), "a");
    EXPECT_EQ(a.parameters().size(), 2u);
    EXPECT_EQ(a.parameter(KString("x")), "1");
    EXPECT_EQ(a.parameter(KString("y")), "A");

    // A question mark after the # belongs to the fragment, so there is no query and the URL stays
    // whole.
    HttpRequest b = HttpRequest::fromUrlWithQuery(KString("a#f?x=1"));
    EXPECT_EQ(b.url(), "a#f?x=1");
    EXPECT_TRUE(b.parameters().empty());

    // "=v" has no name and "k" has no equals sign, so both are dropped. Of the two values for n
    // the last one wins, which leaves a single parameter.
    HttpRequest c = HttpRequest::fromUrlWithQuery(KString("u?=v&k&n=1+2&n=3"));
    EXPECT_EQ(c.url(), "u");
    EXPECT_EQ(c.parameters().size(), 1u);
    EXPECT_EQ(c.parameter(KString("n")), "3");
    // A plus sign stays a plus and is not turned into a space.
    EXPECT_EQ(HttpRequest::fromUrlWithQuery(KString("u?p=1+2")).parameter(KString("p")), "1+2");
    // Only fromUrlWithQuery splits the query; the constructor keeps the URL as given.
    EXPECT_EQ(HttpRequest(KString("u?x=1")).url(), "u?x=1");
}

TEST(HttpRequest, HeadersReplaceInPlaceAndCopiesAreIndependent)
{
    HttpRequest r;
    r.setHeader(KString("Accept"), KString("a"));
    r.setHeader(KString("X-Other"), KString("o"));
    // Names match regardless of case. The new entry takes over the old one's position along with
    // its own spelling, so the list stays at two.
    r.setHeader(KString("ACCEPT"), KString("b"));
    ASSERT_EQ(r.headers().size(), 2u);
    EXPECT_EQ(r.headers()[0].first, "ACCEPT");
    EXPECT_EQ(r.headers()[0].second, "b");
    EXPECT_EQ(r.header(KString("accept")), "b");

    HttpRequest copy = r;
    EXPECT_TRUE(copy == r);
    // Changing the copy must not show through in the original.
    copy.setCookie(KString("c"), KString("1"));
    EXPECT_TRUE(r.cookie(KString("c")).isEmpty());
    EXPECT_EQ(copy.cookie(KString("c")), "1");
    EXPECT_FALSE(copy == r);

    HttpRequest s;
    s.setContent(KString("text/plain"), KString("hi"));
    EXPECT_EQ(s.contentType(), "text/plain");
    EXPECT_EQ(s.content(), "hi");
    s.addFile(KString("f"), KString("a.txt"), KString("x"));
    // Files are keyed by field name, so the second "f" replaces a.txt instead of joining it.
    s.addFile(KString("f"), KString("b.txt"), KString("y"));
    ASSERT_EQ(s.files().size(), 1u);
    EXPECT_EQ(s.files().at(KString("f")).fileName, "b.txt");
}

TEST(HttpResponse, StatusBodyAndTextForms)
{
    HttpResponse empty;
    EXPECT_FALSE(empty.isError());
    EXPECT_EQ(empty.statusCode(), 0);
    EXPECT_EQ(empty.toString(), "Http.Response()");

    HttpResponse notFound = makeResponse(404, "missing", {{KString("Content-Type"), KString("text/plain")}});
    // A 404 is still an answer from the server. isError() is about exchanges that brought no
    // answer, like the canceled one below.
    EXPECT_FALSE(notFound.isError());
    EXPECT_EQ(notFound.statusCategory(), 4);
    EXPECT_EQ(notFound.body(), "missing");
    EXPECT_EQ(notFound.header(KString("content-TYPE")), "text/plain");
    EXPECT_EQ(notFound.toString(), "Http.Response(http://example.test/a/b, 404)");
    // A response does not compare equal even to itself, so == cannot be used to recognise one.
    EXPECT_FALSE(notFound == notFound);

    // A failed exchange has status 0, which toString() leaves out, and body() returns the error
    // message in place of content.
    HttpResponse canceled = HttpResponse::error(KString("http://x/"), KDateTime(), KString("Canceled"));
    EXPECT_TRUE(canceled.isError());
    EXPECT_EQ(canceled.statusCode(), 0);
    EXPECT_EQ(canceled.statusCategory(), 0);
    EXPECT_EQ(canceled.body(), "Canceled");
    EXPECT_EQ(canceled.toString(), "Http.Response(http://x/)");
    EXPECT_TRUE(canceled.cookies().empty());
}

TEST(HttpResponse, BodyIsDecodedByTheDeclaredCharset)
{
    // An empty charset is read as UTF-8. The same word arrives as the byte e9 in iso-8859-1 and as
    // c3 a9 in UTF-8, and both must give the same text. Unknown names, and names with a
    // "//translit" suffix, are Unsupported, while a byte that the charset does not have is
    // Corrupt.
    struct Case {
        const char* charset;
        std::string bytes;
        std::string utf8; // expected text as UTF-8; empty: no text
        // No value means that decoding is expected to succeed.
        std::optional<KErrorCode> failure = std::nullopt;
    } cases[] = {
        {"", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"utf-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"iso-8859-1", "caf\xe9", "caf\xc3\xa9"},
        {"windows-1252", "\x80", "\xe2\x82\xac"},
        {"shift_jis", "\x82\xa0", "\xe3\x81\x82"},
        {"no-such-charset", "abc", "", KErrorCode::Unsupported},
        {"utf-8//translit", "abc", "", KErrorCode::Unsupported},
        {"us-ascii", "caf\xe9", "", KErrorCode::Corrupt},
    };
    for (const Case& c : cases) {
        HttpResponse r = makeResponse(200, c.bytes, {}, c.charset);
        EXPECT_EQ(KivoTest::failureCode(r.tryBody()), c.failure) << c.charset;
        // body() gives empty text where tryBody() reports a failure.
        EXPECT_EQ(r.body().toUtf8().toStdString(), c.utf8) << c.charset;
        // The raw bytes stay available even when they cannot be decoded.
        EXPECT_EQ(r.rawBody().toStdString(), c.bytes) << c.charset;
        EXPECT_EQ(r.encoding(), c.charset);
    }
}

TEST(HttpResponse, BodyJsonFailuresSayWhy)
{
    const HttpResponse::HeaderList json = {{KString("Content-Type"), KString("application/json; charset=utf-8")}};
    const KResult<JsonValue> parsed = makeResponse(200, "{\"a\": [1]}", json).tryBodyJson();
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value()["a"][0u].toInt(), 1);
    // Cut off in the middle of the array, so the type is right but the content does not parse.
    EXPECT_EQ(KivoTest::failureCode(makeResponse(200, "{\"a\": [1", json).tryBodyJson()), KErrorCode::Corrupt);
    // "[]" would parse, but the content type is checked as well and text/plain is refused.
    EXPECT_EQ(KivoTest::failureCode(
                  makeResponse(200, "[]", {{KString("Content-Type"), KString("text/plain")}}).tryBodyJson()),
        KErrorCode::Unsupported);
    const HttpResponse failed = HttpResponse::error(KString("http://x/"), KDateTime(), KString("Could not connect"));
    const KResult<KString> body = failed.tryBody();
    // An ASSERT, because the next line reads the error, which exists only on failure.
    ASSERT_EQ(KivoTest::failureCode(body), KErrorCode::Network);
    EXPECT_EQ(body.error().message(), "Could not connect");
    // The network failure is passed on and not replaced by a complaint about the content type.
    EXPECT_EQ(KivoTest::failureCode(failed.tryBodyJson()), KErrorCode::Network);
    // A response that was never filled in has its own code, different from a failed exchange.
    EXPECT_EQ(KivoTest::failureCode(HttpResponse().tryBody()), KErrorCode::InvalidArgument);
}

TEST(HttpResponse, JsonContentTypes)
{
    EXPECT_TRUE(HttpResponse::isJsonContentType(KString("application/json")));
    EXPECT_TRUE(HttpResponse::isJsonContentType(KString("application/vnd.api+json")));
    // The comparison is case-sensitive, and a "+json" suffix counts while text/json does not.
    EXPECT_FALSE(HttpResponse::isJsonContentType(KString("Application/JSON")));
    EXPECT_FALSE(HttpResponse::isJsonContentType(KString("text/json")));
}

TEST(HttpCookie, SetCookieHeadersFollowRfc6265)
{
    // Header names match in any case, but X-Set-Cookie is a different header. Spaces around names
    // and values are trimmed, and entries without an equals sign or a name are dropped. The cookie
    // c is refused because other.test does not cover example.test, while d passes since a leading
    // dot and letter case are ignored.
    HttpResponse r = makeResponse(200, "",
        {
            {KString("Set-Cookie"), KString("a=1; Path=/; HttpOnly")},
            {KString("set-cookie"), KString(" b = two words ; Secure")},
            {KString("Set-Cookie"), KString("noequals")},
            {KString("Set-Cookie"), KString("=nameless")},
            {KString("Set-Cookie"), KString("c=3; Domain=other.test")},
            {KString("Set-Cookie"), KString("d=4; Domain=.EXAMPLE.test")},
            {KString("Set-Cookie"), KString("a=second")},
            {KString("Set-Cookie"), KString("e=")},
            {KString("X-Set-Cookie"), KString("f=6")},
        });
    // With two cookies named a, the first one wins, here and in cookies() below.
    EXPECT_EQ(r.cookie(KString("a")), "1");
    EXPECT_EQ(r.cookie(KString("b")), "two words");
    EXPECT_EQ(r.cookie(KString("d")), "4");
    EXPECT_TRUE(r.cookie(KString("c")).isEmpty());
    auto all = r.cookies();
    // The four are a, b, d and e.
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(all[KString("a")], "1");
    // Looks for the key itself, because e has an empty value and would read like a missing cookie.
    EXPECT_TRUE(all.count(KString("e")));

    HttpCookie cookie;
    ASSERT_TRUE(HttpCookie::parse(
        KString("s=1; Domain=example.test; Path=/x"), KString("https://www.example.test:8443/a/b?q"), cookie));
    EXPECT_EQ(cookie.domain, "example.test");
    EXPECT_FALSE(cookie.hostOnly);
    EXPECT_EQ(cookie.path, "/x");
    // Without attributes the domain is the lower-cased host, and the path is the URL's path up to
    // its last slash: /a/b/c gives /a/b.
    ASSERT_TRUE(HttpCookie::parse(KString("s=1"), KString("http://Host.test/a/b/c"), cookie));
    EXPECT_EQ(cookie.domain, "host.test");
    EXPECT_EQ(cookie.path, "/a/b");
    // An IP address is covered only by itself.
    EXPECT_FALSE(HttpCookie::parse(KString("s=1; Domain=0.0.1"), KString("http://127.0.0.1/"), cookie));
    // User name, port and the brackets of the IPv6 address are all removed.
    EXPECT_EQ(httpUrlHost(KString("http://user@[::1]:80/")), "::1");
}

TEST(HttpRequest, JsonContent)
{
    HttpRequest r;
    JsonValue dict(JsonValue::Dictionary);
    dict.insert(KString("a"), JsonValue(1));
    // A default JsonValue is left out of the written JSON together with its key.
    dict.insert(KString("skip"), JsonValue());
    r.setContent(dict);
    EXPECT_EQ(r.content(), "{\"a\":1}");
    EXPECT_EQ(r.contentType(), "application/json; charset=UTF-8");
    // Setting a default JsonValue clears the content set before.
    r.setContent(JsonValue());
    EXPECT_TRUE(r.content().isEmpty());

    HttpResponse e = HttpResponse::error(KString("u"), KDateTime::fromSeconds(5), KString("Malformed URL"));
    EXPECT_EQ(e.requestTime(), KDateTime::fromSeconds(5));
    // No response time was passed in, yet an error response still has a valid one.
    EXPECT_TRUE(e.responseTime().isValid());
    EXPECT_TRUE(e.bodyJson().isUndefined());
}
