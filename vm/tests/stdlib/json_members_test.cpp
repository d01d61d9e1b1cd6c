// The members of the Json value type, reached through the registries as
// compiled code reaches them, and the asynchronous parse and loads.

#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/http/http_request.h"
#include "core/json/json_value.h"
#include "core/tests/support/http_test_server.h"
#include "core/tests/support/loop_helpers.h"
#include "support/value_type_calls.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/json_load.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Ruda::VM;
using namespace TestBytecode;

namespace {

// Calls the members of the JSON value type through the native member table and checks them against
// the C++ value, then tests the asynchronous parse and loads directly. Members are picked by name,
// exact parameter type words and flag bits, because one name can have an instance form, a static
// form and several overloads. The asynchronous tests set up the main loop first, start a task,
// turn the loop until the task is done and only then read its value. Some inputs, such as an empty
// text or path, must complete without any turn.
constexpr uint32_t JsonType = 19;

template <class T>
uint64_t cellOf(const T& value)
{
    // Arguments that are objects travel as addresses made here, while integers such as the index
    // given to remove or insert go into the cell directly.
    return reinterpret_cast<uintptr_t>(&value);
}

// Returns the index of the first entry that matches in full, or -1 after recording a test failure.
// The defaults select a member without parameters whose low flag bits are 1.
int32_t member(bool isStatic, const char* name, std::vector<uint64_t> parameters = {}, uint32_t flags = 1)
{
    Runtime::instance();
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NativeMember& r = table[int32_t(i)];
        // Static members are matched by their owner type and instance members by their receiver
        // type. Only the two lowest flag bits are compared; the calls below pass 0 for the
        // changing methods and 3 for static forms such as length that take the value as an
        // argument.
        if (r.owner != StdlibOwner::TypeMembers || r.name != name ||
            (isStatic ? r.staticOwnerType : r.receiverType) != JsonType || (r.flags & 3) != flags)
            continue;
        std::vector<uint64_t> words;
        for (const NativeSignatureEntry* e = r.signature + 1; e->typeWord || e->flags; ++e)
            words.push_back(e->typeWord);
        // Number, order and type words must all agree, so the overloads of remove, {32} and {96},
        // are told apart although both take one parameter.
        if (words == parameters)
            return int32_t(i);
    }
    ADD_FAILURE() << name;
    return -1;
}

// Type words as they stand in the signatures. J is JsonType times 16 (19 * 16 = 304), and S is
// likewise 16 times 6, the type number passed with KString results.
constexpr uint64_t J = 304, S = 96, I = 32;

TEST(JsonMembers, TheTypeEnumeration)
{
    Runtime::instance();
    EnumType* found = nullptr;
    for (EnumType* type : TypeRegistry::enums()) {
        if (type->fullName() == KString("Json.Type"))
            found = type;
    }
    // Fatal on failure, since the pointer is dereferenced next.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->valueForName(KString("Dictionary")), 5);
    EXPECT_EQ(found->valueName(6), KString("Array"));
}

TEST(JsonMembers, ValuesAndMethods)
{
    const KString text("{\"a\": 1, \"k\": 2, \"k\": 3, \"list\": [1, 2, 3]}");
    const JsonValue doc = callStdlibValue<JsonValue>(member(true, "parse", {S}), JsonType, 0, {cellOf(text)});
    ASSERT_TRUE(doc.isObject());
    // Only arrays have a length here: the object answers 0 although it holds four members.
    EXPECT_EQ(callStdlib(member(false, "length"), cellOf(doc), {}), 0u);
    const JsonValue list = doc[KString("list")];
    EXPECT_EQ(callStdlib(member(false, "length"), cellOf(list), {}), 3u);
    EXPECT_EQ(callStdlib(member(true, "length", {J}, 3), 0, {cellOf(list)}), 3u);
    EXPECT_EQ(callStdlib(member(false, "type"), cellOf(list), {}), 6u);
    EXPECT_EQ(callStdlib(member(false, "isArray"), cellOf(list), {}), 1u);
    EXPECT_EQ(callStdlib(member(true, "isDictionary", {J}, 3), 0, {cellOf(doc)}), 1u);
    // A summary, not JSON text. It counts 4 because the value keeps both members named k; keys
    // lists both too, while the dictionary below merges them into three entries.
    EXPECT_EQ(callStdlibValue<KString>(member(false, "toString"), 6, cellOf(doc), {}), KString("dictionary(4)"));
    const JsonValue small = JsonValue::parse("{\"a\":1}");
    EXPECT_EQ(callStdlibValue<KString>(member(true, "stringify", {J}), 6, 0, {cellOf(small)}), KString("{\"a\":1}"));
    EXPECT_EQ(callStdlibValue<Array<KString>>(member(false, "keys"), 13, cellOf(doc), {}).count(), 4);
    EXPECT_EQ(callStdlibValue<Array<JsonValue>>(member(false, "toArray"), 13, cellOf(list), {}).count(), 3);
    // An object is not converted; the result is an empty array.
    EXPECT_EQ(callStdlibValue<Array<JsonValue>>(member(false, "toArray"), 13, cellOf(doc), {}).count(), 0);

    // The first of duplicate keys wins in the dictionary.
    const DictionaryVoid dictionary =
        callStdlibValue<DictionaryVoid>(member(false, "toDictionary"), 14, cellOf(doc), {});
    ASSERT_FALSE(dictionary.isNull());
    // The cast is unchecked, so its key and value types must be the ones toDictionary builds with.
    const auto& entries = static_cast<DictionaryConcrete<KString, JsonValue>*>(dictionary.get())->entries();
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at(KString("k")).toInt(), 2);

    // The changing methods work on the stored value.
    JsonValue changing = JsonValue::parse("{\"k\": 1, \"j\": 2}");
    // An index removes nothing from an object, so both members remain. Removal by name, through
    // the other overload, takes one away.
    callStdlib(member(false, "remove", {I}, 0), cellOf(changing), {0});
    EXPECT_EQ(changing.memberCount(), 2);
    const KString k("k");
    callStdlib(member(false, "remove", {S}, 0), cellOf(changing), {cellOf(k)});
    EXPECT_EQ(changing.memberCount(), 1);
    JsonValue array = JsonValue::parse("[2]");
    const JsonValue one(1), three(3);
    callStdlib(member(false, "prepend", {J}, 0), cellOf(array), {cellOf(one)});
    callStdlib(member(false, "append", {J}, 0), cellOf(array), {cellOf(three)});
    // The array goes from [2] to [1,2], then [1,2,3], and inserting 3 at index 1 gives [1,3,2,3].
    callStdlib(member(false, "insert", {I, J}, 0), cellOf(array), {1, cellOf(three)});
    EXPECT_EQ(array.toJson(0), KString("[1,3,2,3]"));
    const KString bad("{nope");
    EXPECT_TRUE(callStdlibValue<JsonValue>(member(true, "parse", {S}), JsonType, 0, {cellOf(bad)}).isUndefined());
}

TEST(JsonMembers, ParseAsyncCompletesOnTheMainLoop)
{
    EventLoop::initMainLoop();
    // An empty text is answered at once with an undefined value, without a turn of the loop.
    Ruda::Task<JsonValue> empty = Ruda::parseJsonAsync(KString());
    EXPECT_TRUE(empty.isDone());
    EXPECT_TRUE(empty.value().isUndefined());
    Ruda::Task<JsonValue> task = Ruda::parseJsonAsync(KString("[1,2]"));
    // Nothing has turned the loop since the call, so the result cannot have been delivered yet.
    EXPECT_FALSE(task.isDone());
    ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(task.value().length(), 2);
}

// A large text parses off the main thread: the main loop keeps turning
// (its longest turn stays short) while the parse runs.
TEST(JsonMembers, ParseAsyncOfALargeTextKeepsTheLoopTurning)
{
#if defined(__SANITIZE_ADDRESS__)
    const int megabytes = 10; // the sanitizer build's memory allowance
#else
    const int megabytes = 100;
#endif
    std::string text = "[";
    const std::string element = "{\"name\": \"entry\", \"value\": 12345.5, \"tags\": [1, 2, 3]},";
    text.reserve(size_t(megabytes) << 20);
    // Each element is 55 bytes, so 100 megabytes hold about 1.9 million of them. The last append
    // may run past the reserved size by less than one element.
    while (text.size() < (size_t(megabytes) << 20))
        text += element;
    // Every element ends in a comma; overwriting the last one closes the array and keeps the text
    // valid JSON.
    text.back() = ']';
    EventLoop::initMainLoop();
    Ruda::Task<JsonValue> task = Ruda::parseJsonAsync(KString::fromUtf8(text));
    text = std::string();
    int64_t longest = 0;
    int turns = 0;
    auto last = std::chrono::steady_clock::now();
    while (!task.isDone()) {
        // The condition is never true, so each pass turns the loop for about 1 ms and then hands
        // control back to be timed.
        KivoTest::runUntil([] { return false; }, 1);
        const auto now = std::chrono::steady_clock::now();
        // The cast drops fractions, so a turn of 1.9 ms counts as 1.
        longest = std::max<int64_t>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
        last = now;
        ++turns;
    }
    EXPECT_GT(task.value().length(), 1000);
    // The parse takes about a second; a loop blocked by it would turn once.
    // The longest turn stays near the 1 ms asked for (well under 20 ms on an
    // idle machine); the bound here leaves room for a loaded test machine.
    EXPECT_GT(turns, 20);
    EXPECT_LT(longest, 250) << "longest main-loop turn in ms";
    std::printf(
        "longest main-loop turn during the parse: %lld ms over %d turns\n", static_cast<long long>(longest), turns);
}

TEST(JsonMembers, LoadsFromDrivesAndHttp)
{
    EventLoop::initMainLoop();
    PackFile pack;
    pack.appendData(KString("data.json"), KString("{\"x\": [1, 2]}"), 0);
    pack.appendData(KString("bad.json"), KString("{nope"), 0);
    auto* drive = new MemoryDrive(pack.image());
    struct FileCase {
        const char* path;
        bool defined;
    } files[] = {{"data.json", true}, {"bad.json", false}, {"missing.json", false}};
    // Malformed and missing files must both finish the task with an undefined value instead of
    // leaving it pending.
    for (const FileCase& c : files) {
        SCOPED_TRACE(c.path);
        Ruda::Task<JsonValue> task = Ruda::loadJson(FS::Path(drive, KString(c.path)));
        ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }));
        EXPECT_EQ(!task.value().isUndefined(), c.defined);
    }
    // Released only after every load from it has finished.
    drive->release();
    EXPECT_TRUE(Ruda::loadJson(FS::Path()).isDone());

    KivoTest::HttpTestServer server([](const KivoTest::HttpTestRequest& r) {
        if (r.target == "/json")
            return KivoTest::HttpTestReply::make(200, "{\"a\": 7}", "application/json");
        // Valid JSON served as plain text is still parsed, so the content type does not decide the
        // result.
        if (r.target == "/text")
            return KivoTest::HttpTestReply::make(200, "[1]", "text/plain");
        return KivoTest::HttpTestReply::make(404, "<html>not here</html>", "text/html");
    });
    struct HttpCase {
        const char* path;
        const char* json; // the expected result as JSON text; null: undefined
    } requests[] = {{"/json", "{\"a\":7}"}, {"/text", "[1]"}, {"/missing", nullptr}};
    for (const HttpCase& c : requests) {
        SCOPED_TRACE(c.path);
        Ruda::Task<JsonValue> task = Ruda::loadJson(nullptr, HttpRequest(KString::fromUtf8(server.url(c.path))));
        ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }));
        if (c.json)
            EXPECT_EQ(task.value().toJson(0), KString(c.json));
        else
            EXPECT_TRUE(task.value().isUndefined());
    }
    // A request that cannot be started finishes at once with an error object, unlike the 404
    // above, which gives undefined. Callers that test only for undefined would take it for data.
    Ruda::Task<JsonValue> refused = Ruda::loadJson(nullptr, HttpRequest(KString("not a url")));
    ASSERT_TRUE(refused.isDone());
    EXPECT_EQ(refused.value().toJson(0), KString("{\"error\":\"Request failed\"}"));
    KivoTest::runUntil([] { return false; }, 20);
}

} // namespace
