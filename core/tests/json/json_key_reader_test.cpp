#include "core/json/json_key_reader.h"
#include "core/json/json_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<KString> keys()
{
    return {KString::fromCString("name"), KString::fromCString("age"), KString::fromCString("a"),
        KString::fromCString("\xC3\xA9"), KString::fromCString("\xE6\x97\xA5\xE6\x9C\xAC"),
        KString::fromCString("length"), KString()};
}

// Every reading of every key agrees with what a lookup and its value give.
void expectLikeLookups(JsonKeyReader& reader, const JsonValue& object, const std::string& where)
{
    reader.select(object);
    const std::vector<KString> names = keys();
    for (int k = 0; k < int(names.size()); ++k) {
        SCOPED_TRACE(where + " key " + names[size_t(k)].toStdString());
        const JsonValue expected = object[names[size_t(k)]];
        EXPECT_TRUE(reader.value(k) == expected);
        EXPECT_EQ(reader.value(k).type(), expected.type());
        EXPECT_EQ(reader.text(k), expected.isUndefined() || expected.isNull() ? KString() : expected.toString());
        EXPECT_EQ(reader.isNumber(k), expected.isNumber());
        EXPECT_EQ(reader.toBool(k), expected.toBool());
        EXPECT_EQ(reader.toInt(k), expected.toInt());
        EXPECT_EQ(reader.toString(k), expected.toString());
        const double d = reader.toNumber(k), e = expected.toNumber();
        EXPECT_TRUE(d == e || (d != d && e != e));
    }
}

// Rows of changing shapes, each read after the one before it: a key that
// moves, a duplicate key before the place the row before had it, a member
// of the undefined literal, keys that are not ASCII, an empty key, and rows
// that are no objects.
TEST(JsonKeyReader, ReadsEachRowAsLookupsDo)
{
    const JsonValue rows = JsonValue::parse(R"([
        {"name": "a", "age": 1, "a": true},
        {"name": "b", "age": 2, "a": false},
        {"age": 3, "name": "c"},
        {"age": 4, "name": "d", "a": 1.5},
        {"name": "e", "age": 5, "age": 6},
        {"age": 7, "name": "f", "age": 8},
        {"name": "g", "age": undefined, "a": null},
        {"name": "g", "age": undefined, "a": null},
        {"\u00e9": "latin", "\u65e5\u672c": "wide", "": "empty", "length": 3},
        {"\u00e9": 2, "\u65e5\u672c": [1], "": {}, "length": "x"},
        {"nam": "short", "names": "long", "Name": "case"},
        [1, 2, 3],
        null,
        "text",
        {},
        {"name": "h", "age": "12"}
    ])");
    ASSERT_EQ(rows.length(), 16);
    JsonKeyReader reader(keys());
    for (int i = 0; i < rows.length(); ++i)
        expectLikeLookups(reader, rows[i], "row " + std::to_string(i));
    // Rows 1, 7 and 9 have the member names of the row before them (those
    // of row 9 written with escapes, so stored apart from row 8's).
    EXPECT_EQ(reader.shapeHits(), 3);
}

TEST(JsonKeyReader, ReadsObjectsBuiltInCode)
{
    JsonValue built(JsonValue::Dictionary);
    built.insert(KString::fromCString("age"), JsonValue(41));
    built.insert(KString::fromCString("name"), JsonValue(KString::fromCString("built")));
    JsonValue array(JsonValue::Array);
    array.append(JsonValue(1));
    JsonKeyReader reader(keys());
    const JsonValue parsed = JsonValue::parse(R"({"name": "parsed", "age": 40})");
    expectLikeLookups(reader, parsed, "parsed");
    expectLikeLookups(reader, built, "built");
    expectLikeLookups(reader, array, "array");
    expectLikeLookups(reader, parsed, "parsed again");
    EXPECT_EQ(reader.shapeHits(), 1);
}

// Rows of many documents, each freed before the next is parsed: names of a
// new document never pass for those of a freed one, however its memory is
// reused.
TEST(JsonKeyReader, RowsOfDocumentsMadeAfterOthersWereFreed)
{
    JsonKeyReader reader(keys());
    const char* texts[] = {R"({"name": "x", "age": 1})", R"({"age": 2, "name": "y"})", R"({"nome": 3, "agf": 4})",
        R"({"name": "z", "age": 5})"};
    for (int round = 0; round < 3; ++round) {
        for (const char* text : texts) {
            const JsonValue row = JsonValue::parse(text);
            expectLikeLookups(reader, row, text);
        }
    }
}

} // namespace
