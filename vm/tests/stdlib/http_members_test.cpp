// The members of Http.Request and Http.Response, reached through the
// registries as compiled code reaches them.

#include "core/eventloop/event_loop.h"
#include "core/fs/kurl.h"
#include "core/http/http_connection.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/json/json_value.h"
#include "core/tests/support/http_test_server.h"
#include "core/tests/support/loop_helpers.h"
#include "support/value_type_calls.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ruda::VM;
using namespace TestBytecode;

namespace {

// Looks up each request and response member in the native tables, calls it by index with objects
// passed as 64-bit addresses, and compares the outcome with what the C++ object reports. Both the
// table entry and its effect on the real object are therefore checked. The request test works on
// objects it builds itself, while the response test turns an event loop against a local server,
// because a filled response comes from a finished connection.
constexpr uint32_t RequestType = 26;
constexpr uint32_t ResponseType = 27;

template <class T>
uint64_t cellOf(const T& value)
{
    // The cell is the address of the value, not a copy, so the value must stay alive until the
    // call that receives the cell has returned.
    return reinterpret_cast<uintptr_t>(&value);
}

// Scans the table for the first entry with this receiver type, name and parameter count. Parameter
// types are not compared, so the count alone separates overloads such as the one- and
// two-parameter setContent. Without a match it records a test failure and returns -1.
int32_t method(uint32_t type, const char* name, size_t parameters)
{
    Runtime::instance();
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NativeMember& r = table[int32_t(i)];
        size_t count = 0;
        // Entry 0 is not counted as a parameter. The list ends at the entry whose type word and
        // flags are both zero, so an entry with only one of them zero still counts.
        for (const NativeSignatureEntry* e = r.signature + 1; e->typeWord || e->flags; ++e)
            ++count;
        if (r.owner == StdlibOwner::TypeMembers && r.receiverType == type && r.name == name && count == parameters)
            return int32_t(i);
    }
    ADD_FAILURE() << name;
    return -1;
}

TEST(HttpMembers, Requests)
{
    const KUrl url(KString("https://example.org/a?b=1"));
    HttpRequest request =
        callStdlibValue<HttpRequest>(findTypeMember(RequestType, 0, ""), RequestType, 0, {cellOf(url)});
    EXPECT_EQ(request.url(), url.text());
    EXPECT_EQ(loadStdlibValue<KUrl>(findTypeProperty(RequestType, "url"), 7, cellOf(request)).text(), url.text());
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(RequestType, "allowRedirects"), cellOf(request)), 1u);
    // Reading the change back through the C++ getter shows that the store reached this object and
    // not a copy.
    storeStdlibProperty(findTypeProperty(RequestType, "allowRedirects"), cellOf(request), 0);
    EXPECT_FALSE(request.allowRedirects());

    // A copy shares nothing once changed: the changing methods work on the
    // request they are called on.
    const HttpRequest before = request;
    const KString name("Accept"), value("text/plain"), other("ACCEPT"), json("application/json");
    callStdlib(method(RequestType, "setHeader", 2), cellOf(request), {cellOf(name), cellOf(value)});
    // Header names match without regard to case: ACCEPT replaces the value stored under Accept, so
    // one header remains and reading Accept gives application/json.
    callStdlib(method(RequestType, "setHeader", 2), cellOf(request), {cellOf(other), cellOf(json)});
    EXPECT_EQ(request.headers().size(), 1u);
    EXPECT_EQ(callStdlibValue<KString>(method(RequestType, "header", 1), 6, cellOf(request), {cellOf(name)}), json);
    EXPECT_TRUE(before.headers().empty());

    const KString session("session"), token("t1");
    callStdlib(method(RequestType, "setCookie", 2), cellOf(request), {cellOf(session), cellOf(token)});
    EXPECT_EQ(callStdlibValue<KString>(method(RequestType, "cookie", 1), 6, cellOf(request), {cellOf(session)}), token);
    // The dictionary read here is handed to a second request below, so the reading and the
    // replacing method must agree on its layout.
    const DictionaryVoid cookies =
        callStdlibValue<DictionaryVoid>(method(RequestType, "cookies", 0), 14, cellOf(request), {});
    EXPECT_EQ(cookies.count(), 1);
    // setCookies replaces them all.
    HttpRequest second;
    callStdlib(method(RequestType, "setCookies", 1), cellOf(second), {cellOf(cookies)});
    EXPECT_EQ(second.cookie(session), token);

    const JsonValue body = JsonValue::parse("{\"a\": 1}");
    // The one-parameter form takes a JSON value and sets the content type along with the text. The
    // text is written compactly, so the space after the colon in the parsed source is gone.
    callStdlib(method(RequestType, "setContent", 1), cellOf(request), {cellOf(body)});
    EXPECT_EQ(loadStdlibValue<KString>(findTypeProperty(RequestType, "contentType"), 6, cellOf(request)),
        KString("application/json; charset=UTF-8"));
    EXPECT_EQ(
        loadStdlibValue<KString>(findTypeProperty(RequestType, "content"), 6, cellOf(request)), KString("{\"a\":1}"));
    const KString type("text/plain"), text("hello");
    callStdlib(method(RequestType, "setContent", 2), cellOf(request), {cellOf(type), cellOf(text)});
    EXPECT_EQ(request.content(), text);
    const KString p("p"), v("1");
    callStdlib(method(RequestType, "setParameter", 2), cellOf(request), {cellOf(p), cellOf(v)});
    EXPECT_EQ(callStdlibValue<KString>(method(RequestType, "parameter", 1), 6, cellOf(request), {cellOf(p)}), v);
}

TEST(HttpMembers, Responses)
{
    EventLoop::initMainLoop();
    // The handler ignores the request and gives the same reply for any path. The extra headers are
    // raw lines, each ended by CRLF.
    KivoTest::HttpTestServer server([](const KivoTest::HttpTestRequest&) {
        return KivoTest::HttpTestReply::make(
            201, "{\"ok\": true}", "application/json", "Set-Cookie: a=b\r\nX-Kind: test\r\n");
    });
    HttpConnection connection;
    bool finished = false;
    // Set before the request starts, so that completion cannot go unnoticed by the wait below.
    connection.finishedCallback = [&](HttpConnection*) { finished = true; };
    ASSERT_TRUE(connection.get(HttpRequest(KString::fromUtf8(server.url("/r")))));
    ASSERT_TRUE(KivoTest::runUntil([&] { return finished; }));
    const HttpResponse response = connection.response();
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(ResponseType, "statusCode"), cellOf(response)), 201u);
    // The category is the first digit of the status: 201 gives 2.
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(ResponseType, "statusCategory"), cellOf(response)), 2u);
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(ResponseType, "isError"), cellOf(response)), 0u);
    EXPECT_EQ(loadStdlibValue<KString>(findTypeProperty(ResponseType, "body"), 6, cellOf(response)),
        KString("{\"ok\": true}"));
    EXPECT_TRUE(
        loadStdlibValue<JsonValue>(findTypeProperty(ResponseType, "bodyJson"), 19, cellOf(response))[KString("ok")]
            .toBool());
    // The server sent X-Kind, so the lowercase name also checks that the lookup ignores case.
    const KString kind("x-kind"), cookie("a");
    EXPECT_EQ(callStdlibValue<KString>(method(ResponseType, "header", 1), 6, cellOf(response), {cellOf(kind)}),
        KString("test"));
    EXPECT_EQ(callStdlibValue<KString>(method(ResponseType, "cookie", 1), 6, cellOf(response), {cellOf(cookie)}),
        KString("b"));
    EXPECT_TRUE(
        loadStdlibValue<KDateTime>(findTypeProperty(ResponseType, "responseTime"), 16, cellOf(response)).isValid());
    // The empty response answers the defaults.
    const HttpResponse empty;
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(ResponseType, "statusCode"), cellOf(empty)), 0u);
    EXPECT_EQ(loadStdlibValue<KString>(findTypeProperty(ResponseType, "body"), 6, cellOf(empty)), KString());
    // The condition is never true, so this turns the loop for its whole 20 ms limit before the
    // connection and server are destroyed.
    KivoTest::runUntil([] { return false; }, 20);
}

} // namespace
