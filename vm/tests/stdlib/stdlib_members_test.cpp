// The standard library's registries and members, reached as compiled code
// reaches them: records found by scanning the registry by name, then called
// through CallCallable, LoadStdlibMember and StoreStdlibMember in hand-made
// bytecode.

#include "core/string/kstring.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "support/stdlib_calls.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Ruda::VM;
using TestBytecode::Assembler;
using TestBytecode::Program;

using namespace StdlibCalls;

// The registries hold the library's records in their families' order;
// records appended later keep the earlier indexes.
TEST(StdlibRegistry, RecordsInOrderAndStableIndexes)
{
    Runtime::instance();
    const StdlibTable<NativeConstant>& constants = constantTable();
    const char* constantNames[] = {"Math.E", "Math.LN2", "Math.LN10", "Math.LOG2E", "Math.LOG10E", "Math.PI",
        "Math.PHI", "Math.SQRT1_2", "Math.SQRT2", "Math.Infinity", "Math.NaN", "Int.Max", "Int.Min", "UInt.Max",
        "UInt.Min", "Float.Max", "Float.Min"};
    ASSERT_GE(constants.size(), std::size(constantNames));
    // The block is located by its first name, so records placed before it do not matter. If
    // "Math.E" is absent, the scan ends at the table's size and the next assertion stops the test
    // before an index runs past the end.
    uint32_t first = 0;
    while (first < constants.size() && constants[int32_t(first)].qualifiedName != "Math.E")
        ++first;
    ASSERT_LE(first + std::size(constantNames), constants.size());
    for (uint32_t i = 0; i < std::size(constantNames); ++i)
        EXPECT_EQ(constantQualifiedName(constants[int32_t(first + i)]), constantNames[i]) << i;
    // NaN is unequal to itself, so the constant is compared by its bits. This pattern has all
    // exponent bits set and a nonzero fraction, and it is the same one that the Math members
    // return for invalid arguments.
    EXPECT_EQ(std::bit_cast<uint64_t>(constants[int32_t(first + 10)].value), 0x7FF4000000000000ull);
    EXPECT_EQ(constants[int32_t(first + 12)].value, -2147483648.0);
    // Float.Min is the most negative finite value, not the smallest positive one that C++ calls
    // numeric_limits<double>::min().
    EXPECT_EQ(constants[int32_t(first + 16)].value, -1.7976931348623157e308);
    EXPECT_EQ(constants[int32_t(first + 12)].ownerType, 2u);
    EXPECT_EQ(constants[int32_t(first + 0)].owner, StdlibOwner::Math);

    // Array members, Dictionary members, String members, its static members, the random
    // members, Math.
    const char* names[] = {"clear", "append", "prepend", "insert", "removeAt", "removeOne", "removeFirst", "removeLast",
        "removeAll", "indexOf", "lastIndexOf", "contains", "sort", "sort", "sorted", "sorted", "reversed", "remove",
        "contains", "keys", "values", "clear", "format", "append", "arg", "charCodeAt", "compare", "concat", "contains",
        "endsWith", "indexOf", "insert", "lastIndexOf", "left", "mid", "prepend", "remove", "remove", "replace",
        "replaced", "right", "split", "startsWith", "toLowerCase", "toNumber", "toInt", "toUpperCase", "trim",
        "trimmed", "escaped", "unescaped", "load", "load", "tr", "join", "base64Encoded", "base64Decoded",
        "xhtmlDecoded", "fromCharCode", "", "percentEncoded", "percentDecoded", "toString", "toFixed", "format",
        "random", "toString", "toFixed", "format", "toString", "toFixed", "format", "random", "log", "debug", "openUrl",
        "saveSetting", "saveSetting", "saveSettingAsync", "saveSettingAsync", "getSetting", "getSettingJson",
        "getSettingAsync", "getSettingJsonAsync", "broadcastMessage", "$readBool", "$readInt", "$readUInt",
        "$readFloat", "$readString", "$readUrl", "$readColor", "$readObject", "$crash", "$freeze", "$backtrace",
        "restart", "$copyText", "$pasteText", "isDead", "waitAny", "waitAll", "delay", "idle", "polish", "paint",
        "$resetPending", "abs", "abs", "abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "exp", "floor", "log",
        "log2", "log10", "max", "min", "mean", "clamp", "pow", "random", "round", "$roundTo", "sin", "sqrt", "tan",
        "mapRange"};
    // String's "append" is entry 23 of the list: 17 array members, 5 dictionary members and the
    // enum "format" come before it. Subtracting 23 gives the index of the first array member.
    // Anyone adding a name ahead of that entry has to change this number as well.
    const int32_t start = stringMember("append") - 23;
    const StdlibTable<NativeMember>& members = nativeMemberTable();
    ASSERT_LE(start + std::size(names), members.size());
    // Repeated neighbours such as "sort", "sort" are overloads with separate records, so each one
    // takes an index of its own.
    for (uint32_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(members[start + int32_t(i)].name, names[i]) << i;
    EXPECT_EQ(members[start].receiverKind, 6u);
    // Entry 17 is the first dictionary member, right after the array block. The kind is checked
    // because "remove" and "contains" also occur as names in other families.
    EXPECT_EQ(members[start + 17].receiverKind, 7u);
    // Entry 22 is the enum "format". Its extra flag marks that a hidden first argument names the
    // enum type, which the enum test below passes by hand.
    EXPECT_EQ(members[start + 22].flags, NativeMember::Const | NativeMember::PassesEnumType);
    // "append" changes its receiver and so lacks the Const flag that "indexOf" has.
    EXPECT_EQ(members[stringMember("append")].flags, 0u);
    EXPECT_EQ(members[stringMember("indexOf")].flags, NativeMember::Const);
    EXPECT_EQ(members[mathMember("$roundTo")].flags, NativeMember::Const | NativeMember::Hidden);
    EXPECT_EQ(members[findMember(StdlibOwner::TypeMembers, 0, 2, "random")].staticOwnerType, 2u);

    // An index found before an append still reaches the same record.
    const int32_t trimmed = stringMember("trimmed");
    // The table belongs to the whole process and nothing here removes the record again, so
    // "lateMember" stays in it for the tests that run later.
    NativeMember late;
    late.owner = StdlibOwner::TypeMembers;
    late.receiverType = StringId;
    late.name = "lateMember";
    nativeMemberTable().append(late);
    EXPECT_EQ(stringMember("trimmed"), trimmed);
    KString padded = text("  x ");
    // Calling through the old index shows that it still reaches working code and not just a record
    // with the right name.
    EXPECT_EQ(callText(trimmed, cellOf(&padded), {}), text("x"));
}

TEST(StdlibRegistry, DisplayNames)
{
    const NativeMember& abs = nativeMemberTable()[mathMember("abs")];
    const NativeMember& indexOf = nativeMemberTable()[stringMember("indexOf")];
    const NativeMember& join = nativeMemberTable()[findMember(StdlibOwner::TypeMembers, 0, StringId, "join")];
    // A member owned by a namespace such as Math has its owner in both forms. A type's member is
    // bare in memberName and gets its type only in memberDisplayName.
    EXPECT_EQ(memberName(abs), "Math.abs");
    EXPECT_EQ(memberDisplayName(abs), "Math.abs");
    EXPECT_EQ(memberName(indexOf), "indexOf");
    EXPECT_EQ(memberDisplayName(indexOf), "String.indexOf");
    EXPECT_EQ(memberDisplayName(join), "String.join");
    // This record is never appended to the table: the naming functions work from the owner, the
    // receiver and the name alone. Kind 6 without a receiver type is enough to give "Array".
    NativeMember sort;
    sort.owner = StdlibOwner::TypeMembers;
    sort.receiverKind = 6;
    sort.name = "sort";
    EXPECT_EQ(memberDisplayName(sort), "Array.sort");
    NativeMember log;
    log.owner = StdlibOwner::SystemDebug;
    log.name = "log";
    EXPECT_EQ(memberName(log), "System.Debug.log");
    // Autotest has no row in the owner table: its members keep their bare name.
    NativeMember dead;
    dead.owner = StdlibOwner::Autotest;
    dead.name = "isDead";
    EXPECT_EQ(memberDisplayName(dead), "isDead");
    EXPECT_EQ(ownerName(StdlibOwner::Autotest), "");
    const NativeProperty& length = propertyTable()[findProperty(StringId, "length")];
    EXPECT_EQ(propertyName(length), "length");
    EXPECT_EQ(propertyDisplayName(length), "String.length");
}

// Members with Int or Bool results, with named arguments absent, present
// and repeated (the first occurrence counts).
TEST(StdlibString, ScalarResults)
{
    // The strings and Int values are kept apart because they become different cells: a string is
    // passed by address and an Int by value. Each entry of named pairs a parameter number with a
    // cell.
    struct Case {
        const char* member;
        const char* receiver;
        std::vector<const char*> strings; // string arguments
        std::vector<int32_t> ints; // Int arguments, after the strings
        Named named;
        int32_t expected;
    };
    const uint64_t no = 0;
    // In these rows parameter 1 set to 0 turns case matching off, and parameter 2 is the start
    // position. Folding covers ASCII only, so the accented pair stays different. With {2, 3} and
    // {2, 0} both given, the search for "a" in "abcabc" starts at 3 and answers 3; the second
    // entry would have given 0. toInt takes digits with an optional minus and nothing else, and
    // wraps to 32 bits: 4294967297 is 2^32 + 1 and gives 1.
    const std::vector<Case> cases = {
        {"charCodeAt", "abc", {}, {1}, {}, 'b'},
        {"charCodeAt", "abc", {}, {3}, {}, 0},
        {"charCodeAt", "abc", {}, {-1}, {}, 0},
        {"compare", "abc", {"abc"}, {}, {}, 0},
        {"compare", "ab", {"abc"}, {}, {}, -1},
        {"compare", "abd", {"abc"}, {}, {}, 1},
        {"compare", "B", {"a"}, {}, {}, -1},
        {"contains", "Hello", {"hello"}, {}, {}, 0},
        {"contains", "Hello", {"hello"}, {}, {{1, no}}, 1},
        {"contains", "\xc3\x89t\xc3\xa9", {"\xc3\xa9t\xc3\xa9"}, {}, {{1, no}}, 0},
        {"endsWith", "abc", {"bc"}, {}, {}, 1},
        {"endsWith", "abc", {""}, {}, {}, 1},
        {"endsWith", "bc", {"abc"}, {}, {}, 0},
        {"endsWith", "abC", {"bc"}, {}, {{1, no}}, 1},
        {"startsWith", "abc", {"ab"}, {}, {}, 1},
        {"startsWith", "abc", {"abcd"}, {}, {}, 0},
        {"indexOf", "abc", {""}, {}, {{2, 3}}, 3},
        {"indexOf", "abc", {""}, {}, {{2, 4}}, -1},
        {"indexOf", "abc", {"b"}, {}, {{2, uint32_t(-1)}}, -1},
        {"indexOf", "abcabc", {"c"}, {}, {}, 2},
        {"indexOf", "abcABC", {"B"}, {}, {{2, 2}, {1, no}}, 4},
        {"indexOf", "abcabc", {"a"}, {}, {{2, 3}, {2, 0}}, 3},
        {"indexOf", "abc", {"abcd"}, {}, {}, -1},
        {"lastIndexOf", "abcabc", {"abc"}, {}, {}, 3},
        {"lastIndexOf", "abc", {""}, {}, {}, 3},
        {"lastIndexOf", "abc", {"a"}, {}, {{2, 0}}, 0},
        {"lastIndexOf", "abcabc", {"b"}, {}, {{2, 3}}, 1},
        {"lastIndexOf", "abc", {"a"}, {}, {{2, uint32_t(-1)}}, -1},
        {"toInt", "12", {}, {}, {}, 12},
        {"toInt", "-7", {}, {}, {}, -7},
        {"toInt", "1.5", {}, {}, {}, 0},
        {"toInt", " 1", {}, {}, {}, 0},
        {"toInt", "+1", {}, {}, {}, 0},
        {"toInt", "-", {}, {}, {}, 0},
        {"toInt", "", {}, {}, {}, 0},
        {"toInt", "4294967297", {}, {}, {}, 1},
    };
    for (const Case& c : cases) {
        const KString receiver = text(c.receiver);
        // All strings are stored before any address is taken. Filling both vectors in one loop
        // would let a reallocation move the strings and leave earlier cells pointing at their old
        // places.
        std::vector<KString> strings;
        for (const char* s : c.strings)
            strings.push_back(text(s));
        std::vector<uint64_t> arguments;
        for (const KString& s : strings)
            arguments.push_back(cellOf(&s));
        for (int32_t i : c.ints)
            arguments.push_back(cellOf(i));
        const uint64_t result = call(stringMember(c.member), cellOf(&receiver), arguments, c.named, Copy, 0xFFFF);
        // The whole 64-bit cell is compared, so -1 has to come back as 0xFFFFFFFF with a zero
        // upper half, and nothing of the 0xFFFF passed to the call may remain.
        EXPECT_EQ(result, uint64_t(uint32_t(c.expected))) << c.member << " of '" << c.receiver << "'";
    }

    const KString receiver = text("1.5");
    EXPECT_EQ(asFloat(call(stringMember("toNumber"), cellOf(&receiver), {})), 1.5);
    // toNumber reports a text it cannot read as NaN, where toInt gives 0. One trailing character
    // is enough to reject the whole text.
    for (const char* invalid : {"1.5x", "", "Nan"}) {
        const KString bad = text(invalid);
        EXPECT_TRUE(std::isnan(asFloat(call(stringMember("toNumber"), cellOf(&bad), {})))) << invalid;
    }
    const KString infinity = text("-inf");
    EXPECT_EQ(asFloat(call(stringMember("toNumber"), cellOf(&infinity), {})), -INFINITY);

    const int32_t length = findProperty(StringId, "length");
    // The function loads argument 0 into register 1, reads the property of that register into
    // register 2 and returns register 2. It runs twice below with different receivers.
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadStdlibMember", {0, 2, 1, uint64_t(uint32_t(length))});
    a.emit("Ret", {2, Copy});
    a.finishFunction(f);
    Program program(a);
    const KString wide = KString::fromUtf16(std::u16string_view(u"\u00e9\u4e2d"));
    // The length counts UTF-16 units: the two characters give 2, although their UTF-8 form takes
    // five bytes.
    EXPECT_EQ(program.call(f, {cellOf(&wide)}), 2u);
    EXPECT_EQ(program.call(f, {cellOf(&receiver)}), 3u);
}

// Members with String results leave the receiver unchanged; the mutating
// members change the receiver's own storage and leave the result cleared.
TEST(StdlibString, TextResultsAndMutations)
{
    struct Case {
        const char* member;
        int parameters; // -1: the only record of that name
        const char* receiver;
        std::vector<const char*> strings;
        std::vector<int32_t> ints;
        const char* expected; // the result, or the receiver afterwards for a mutating member
    };
    // Counts past the end are cut to the text, as left with 9 shows, and negative ones give an
    // empty result. For mid, a missing length takes the rest, but a length of -1 takes nothing.
    // Replaced text is not searched again, so "aaa" with "a" to "aa" ends at six letters, and an
    // empty search text changes nothing. Case conversion leaves letters outside ASCII alone.
    const std::vector<Case> results = {
        {"concat", -1, "a", {"b", "c"}, {}, "abc"},
        {"concat", -1, "a", {}, {}, "a"},
        {"left", 1, "abc", {}, {2}, "ab"},
        {"left", 1, "abc", {}, {0}, ""},
        {"left", 1, "abc", {}, {9}, "abc"},
        {"right", 1, "abc", {}, {2}, "bc"},
        {"right", 1, "abc", {}, {-1}, ""},
        {"mid", -1, "abc", {}, {1}, "bc"},
        {"mid", -1, "abc", {}, {1, -1}, ""},
        {"mid", -1, "abcd", {}, {1, 2}, "bc"},
        {"mid", -1, "abc", {}, {1, 9}, "bc"},
        {"mid", -1, "abc", {}, {5}, ""},
        {"mid", -1, "abc", {}, {-1}, ""},
        {"replaced", 2, "aaa", {"a", "aa"}, {}, "aaaaaa"},
        {"replaced", 2, "a.b.c", {".", ""}, {}, "abc"},
        {"replaced", 2, "abc", {"", "x"}, {}, "abc"},
        {"toLowerCase", 0, "AbC\xc3\x89", {}, {}, "abc\xc3\x89"},
        {"toUpperCase", 0, "aBc\xc3\xa9", {}, {}, "ABC\xc3\xa9"},
        {"trimmed", 0, "\t\n x y \r\v\f", {}, {}, "x y"},
        {"trimmed", 0, "   ", {}, {}, ""},
    };
    for (const Case& c : results) {
        const KString receiver = text(c.receiver);
        std::vector<KString> strings;
        for (const char* s : c.strings)
            strings.push_back(text(s));
        std::vector<uint64_t> arguments;
        for (const KString& s : strings)
            arguments.push_back(cellOf(&s));
        for (int32_t i : c.ints)
            arguments.push_back(cellOf(i));
        EXPECT_EQ(callText(stringMember(c.member, c.parameters), cellOf(&receiver), arguments), text(c.expected))
            << c.member << " of '" << c.receiver << "'";
        // A const member that worked in the receiver's own storage would still return the right
        // text, so the receiver is compared as well.
        EXPECT_EQ(receiver, text(c.receiver)) << c.member;
    }

    // insert brings its position into range: -5 becomes the start and 9 the end. remove does not
    // do that: a start of -1 or 3 in "abc" leaves the text alone, and so does a count of 0 or
    // less. A count that is too large stops at the end, so {3, 9} on "abcxy" removes just "xy".
    const std::vector<Case> mutations = {
        {"append", 1, "ab", {"c"}, {}, "abc"},
        {"prepend", 1, "bc", {"a"}, {}, "abc"},
        {"insert", 2, "ac", {"b"}, {1}, "abc"},
        {"insert", 2, "bc", {"a"}, {-5}, "abc"},
        {"insert", 2, "ab", {"c"}, {9}, "abc"},
        {"remove", 1, "abxc", {}, {2}, "abc"},
        {"remove", 1, "abc", {}, {3}, "abc"},
        {"remove", 1, "abc", {}, {-1}, "abc"},
        {"remove", 2, "abxyc", {}, {2, 2}, "abc"},
        {"remove", 2, "abcxy", {}, {3, 9}, "abc"},
        {"remove", 2, "abcxy", {}, {3, -1}, "abc"},
        {"remove", 2, "abc", {}, {1, 0}, "abc"},
        {"remove", 2, "abc", {}, {-1, 2}, "abc"},
        {"replace", 2, "aaa", {"a", "aa"}, {}, "aaaaaa"},
        {"replace", 2, "abc", {"", "x"}, {}, "abc"},
        {"trim", 0, " \tabc\n", {}, {}, "abc"},
    };
    for (const Case& c : mutations) {
        KString receiver = text(c.receiver);
        std::vector<KString> strings;
        for (const char* s : c.strings)
            strings.push_back(text(s));
        std::vector<uint64_t> arguments;
        // The Int cells go first here, the reverse of the loop above, because insert takes its
        // position before its text. The other rows use only one kind of argument, so the order
        // makes no difference to them.
        for (int32_t i : c.ints)
            arguments.push_back(cellOf(i));
        for (const KString& s : strings)
            arguments.push_back(cellOf(&s));
        // These members return nothing, so the result has to be 0 and not the 77 passed in.
        EXPECT_EQ(call(stringMember(c.member, c.parameters), cellOf(&receiver), arguments, {}, Copy, 77), 0u)
            << c.member;
        EXPECT_EQ(receiver, text(c.expected)) << c.member << " of '" << c.receiver << "'";
    }
    KString empty = text("abc");
    const KString nothing;
    // Inserting a default-constructed string is accepted and changes nothing.
    call(stringMember("insert"), cellOf(&empty), {cellOf(int32_t(1)), cellOf(&nothing)});
    EXPECT_EQ(empty, text("abc"));
}

// split's array goes into join in the same code; a test record appended
// after the library reads the array's elements.
TEST(StdlibString, SplitJoinAndCharacterCodes)
{
    NativeMember probe;
    probe.owner = StdlibOwner::TypeMembers;
    probe.receiverKind = 0; // reads only its arguments: no receiver
    probe.name = "probeElements";
    // The native code gets its arguments as cells: cell 0 holds the address of the array reference
    // that split produced.
    probe.implementation = [](JSContext* c) {
        const auto* array = reinterpret_cast<const ArrayVoid*>(uintptr_t(c->arguments[0]));
        std::string out = std::to_string(array->count()) + ":";
        for (int32_t i = 0; i < array->count(); ++i) {
            KString element;
            // The array's element type is not known statically here, so at writes into the address
            // it is given. That must be a live object of the element type, in this case a
            // constructed KString.
            array->get()->at(&element, i);
            // The count and the brackets make empty elements visible: "a,b," gives 3:[a][b][],
            // which a plain join could not tell from fewer elements.
            out += "[" + element.toStdString() + "]";
        }
        Stdlib::returnString(c, KString::fromUtf8(out));
    };
    const int32_t probeIndex = int32_t(nativeMemberTable().append(probe));
    const int32_t split = stringMember("split");
    // Both calls run in one program, so the array stays in its register until the second call has
    // read it. The second member is either the probe, which shows the elements, or join.
    const auto splitThrough = [&](const char* receiver, const char* separator, int32_t second) {
        const KString r = text(receiver);
        const KString s = text(separator);
        const KString pipe = text("|");
        Assembler a;
        a.data({0});
        // This is the list of named arguments for join: one entry, parameter 8, taken from
        // register 3, where the "|" was loaded.
        const size_t named = a.data32({1, 8, 3});
        const size_t f = a.beginFunction(6);
        a.emit("LoadArgument", {1, 0});
        a.emit("LoadArgument", {2, 1});
        a.emit("LoadArgument", {3, 2});
        // split has its receiver in register 1 and its one argument in register 2, the register
        // after the base 1. The array goes to register 4, where the next call finds it as the
        // register after its base 3.
        a.emit("CallCallable", {0, 4, 1, uint64_t(uint32_t(split)), 1, 1, 0});
        // A last operand of 0 means no named arguments, which is what the probe needs; join gets
        // the list with its separator.
        a.emit("CallCallable", {0, 5, 0, uint64_t(uint32_t(second)), 1, 3, second == probeIndex ? 0 : named});
        // The string is returned with its type's own assignment and not as a bare cell, so out
        // holds a text of its own that can be read after the program has gone.
        a.emit("Ret", {5, TypeDescriptor::at(StringId).assignOp[0]});
        a.finishFunction(f);
        Program program(a);
        KString out;
        program.call(f, {cellOf(&r), cellOf(&s), cellOf(&pipe)}, cellOf(&out));
        return out.toStdString();
    };
    EXPECT_EQ(splitThrough("a,b,", ",", probeIndex), "3:[a][b][]");
    EXPECT_EQ(splitThrough("a,,b", ",", probeIndex), "3:[a][][b]");
    // An empty text still gives one empty element, and an empty separator leaves the text in one
    // piece instead of cutting it into characters.
    EXPECT_EQ(splitThrough("", ",", probeIndex), "1:[]");
    EXPECT_EQ(splitThrough("a,b", "", probeIndex), "1:[a,b]");
    EXPECT_EQ(splitThrough("x--y--z", "--", probeIndex), "3:[x][y][z]");
    const int32_t join = findMember(StdlibOwner::TypeMembers, 0, StringId, "join");
    EXPECT_EQ(splitThrough("a,b,c", ",", join), "a|b|c");

    Array<KString> parts;
    for (const char* s : {"a", "", "b"})
        parts.append(text(s));
    const Array<KString> none;
    const KString dash = text("-");
    const uint64_t yes = 1;
    // Parameter 8 is the separator and parameter 7 set to 1 leaves out empty parts, so "a", "",
    // "b" gives "a--b" or "a-b". Without a separator the parts simply follow each other.
    EXPECT_EQ(callText(join, 0, {cellOf(&parts)}, {{8, cellOf(&dash)}}), text("a--b"));
    EXPECT_EQ(callText(join, 0, {cellOf(&parts)}, {{8, cellOf(&dash)}, {7, yes}}), text("a-b"));
    EXPECT_EQ(callText(join, 0, {cellOf(&parts)}), text("ab"));
    EXPECT_EQ(callText(join, 0, {cellOf(&none)}, {{8, cellOf(&dash)}}), text(""));

    const int32_t fromCharCode = findMember(StdlibOwner::TypeMembers, 0, StringId, "fromCharCode");
    EXPECT_EQ(callText(fromCharCode, 0, {cellOf(int32_t(72)), cellOf(int32_t(105))}), text("Hi"));
    // Codes are cut to 16 bits: 65601 is 65536 + 65 and gives "A".
    EXPECT_EQ(callText(fromCharCode, 0, {cellOf(int32_t(65601))}), text("A"));
    EXPECT_EQ(callText(fromCharCode, 0, {}), text(""));
    // Half of a surrogate pair is kept as one unit. It is read back with at because converting it
    // to UTF-8 could not represent it faithfully.
    const KString surrogate = callText(fromCharCode, 0, {cellOf(int32_t(0xD83D))});
    ASSERT_EQ(surrogate.length(), 1);
    EXPECT_EQ(surrogate.at(0).unicode(), 0xD83D);
}

// Math members over Float cells: exact values (signed zeros and NaN
// included) unless a tolerance is given.
TEST(StdlibMath, FloatMembers)
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    // A tolerance of 0, the default, asks for the exact value including its sign. Rows whose
    // result depends on rounding, such as sin of 30, set one.
    struct Case {
        const char* member;
        std::vector<double> arguments;
        double expected;
        double tolerance = 0;
    };
    // Angles are in degrees, so atan of 1 is 45. mean adds nothing for a NaN but still counts it:
    // {1, 3, nan} gives 4/3. clamp takes low, value, high, and the low bound wins when the two are
    // crossed. round moves halves away from zero. $roundTo takes 7.3 / 0.5 = 14.6 to 15 and gives
    // 7.5. mapRange limits its result to the output range and accepts a reversed input range: 5
    // between 10 and 0 is halfway, giving 150.
    const std::vector<Case> cases = {
        {"abs", {-0.0}, 0.0},
        {"abs", {-2.5}, 2.5},
        {"sin", {30}, 0.5, 1e-12},
        {"cos", {60}, 0.5, 1e-12},
        {"tan", {-0.0}, -0.0},
        {"tan", {45}, 1, 1e-12},
        {"atan", {-0.0}, -0.0},
        {"atan", {1}, 45, 1e-12},
        {"asin", {1.5}, nan},
        {"acos", {0}, 90, 1e-12},
        {"acos", {2}, nan},
        {"atan2", {1, 0}, 90, 1e-12},
        {"atan2", {0.0, -0.0}, 180},
        {"atan2", {-0.0, -0.0}, -180},
        {"atan2", {-1, inf}, -0.0},
        {"ceil", {-0.5}, -0.0},
        {"floor", {-0.5}, -1},
        {"exp", {-inf}, 0.0},
        {"exp", {inf}, inf},
        {"log", {-1}, nan},
        {"log", {0}, -inf},
        {"log2", {8}, 3},
        {"log10", {-0.5}, nan},
        {"log10", {1000}, 3, 1e-12},
        {"max", {1, nan, 3}, nan},
        {"max", {1, 3, 2}, 3},
        {"max", {0.0, -0.0}, 0.0},
        {"max", {-0.0, 0.0}, -0.0},
        {"min", {0.0, -0.0}, -0.0},
        {"min", {2, -4, 3}, -4},
        {"min", {nan, 1}, nan},
        {"mean", {1, 3, nan}, 4.0 / 3},
        {"mean", {2, 4}, 3},
        {"clamp", {0, 15, 10}, 10},
        {"clamp", {0, nan, 10}, 0},
        {"clamp", {0, -1, 10}, 0},
        {"clamp", {0, 5, 10}, 5},
        {"clamp", {10, 5, 0}, 10},
        {"pow", {nan, 0}, 1},
        {"pow", {2, nan}, nan},
        {"pow", {1, inf}, nan},
        {"pow", {-1, -inf}, nan},
        {"pow", {-0.0, -1}, -inf},
        {"pow", {-0.0, -2}, inf},
        {"pow", {-0.0, 2}, 0.0},
        {"pow", {-0.0, 3}, -0.0},
        {"pow", {0.0, -1}, inf},
        {"pow", {2, 10}, 1024},
        {"round", {-0.5}, -1},
        {"round", {2.5}, 3},
        {"round", {-2.5}, -3},
        {"$roundTo", {7.3, 0.5}, 7.5},
        {"sqrt", {-1}, nan},
        {"sqrt", {16}, 4},
        {"mapRange", {15, 0, 10, 0, 100}, 100},
        {"mapRange", {5, 0, 10, 0, 100}, 50},
        {"mapRange", {-3, 0, 10, 0, 100}, 0},
        {"mapRange", {5, 10, 0, 100, 200}, 150},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> arguments;
        for (double x : c.arguments)
            arguments.push_back(cellOf(x));
        // The lookup goes through floatMathMember because a name like "abs" also has Int and Vec2
        // forms, which would read a Float cell wrongly.
        const double result = asFloat(call(floatMathMember(c.member), 0, arguments));
        const std::string where = std::string(c.member) + " of " + std::to_string(c.arguments[0]);
        // NaN needs its own branch, since comparing it with EXPECT_EQ would fail even for a
        // correct result.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(result)) << where << " gave " << result;
        } else if (c.tolerance > 0) {
            EXPECT_NEAR(result, c.expected, c.tolerance) << where;
        } else {
            EXPECT_EQ(result, c.expected) << where;
            // 0.0 and -0.0 compare equal, so the sign is checked separately. Without this check
            // the rows for ceil of -0.5 or tan of -0.0 would accept either zero.
            EXPECT_EQ(std::signbit(result), std::signbit(c.expected)) << where << " gave " << result;
        }
    }
    // Invalid arguments give the library's own NaN.
    EXPECT_EQ(call(mathMember("log"), 0, {cellOf(-1.0)}), 0x7FF4000000000000ull);
    // std::pow(1, infinity) is 1 in C++, but this library treats it as invalid. The bits are
    // compared because many patterns are NaN and only this one is expected.
    EXPECT_EQ(call(mathMember("pow"), 0, {cellOf(1.0), cellOf(inf)}), 0x7FF4000000000000ull);
}

// The Int forms, the Vec2 form, and the random members' ranges.
TEST(StdlibMath, IntVec2AndRandomMembers)
{
    const int32_t absInt = mathMember("abs", 1);
    EXPECT_EQ(nativeMemberTable()[absInt].signature[0].typeWord, Stdlib::typeWord(Stdlib::IntType));
    EXPECT_EQ(call(absInt, 0, {cellOf(int32_t(-5))}), 5u);
    // INT32_MIN has no positive counterpart in 32 bits, so it comes back unchanged, and the upper
    // half of the cell stays zero.
    EXPECT_EQ(call(absInt, 0, {cellOf(int32_t(INT32_MIN))}), 0x80000000u);

    // The three "abs" records follow each other and the Vec2 form is the third, hence the offset
    // of 2. The assertion on its parameter type catches a change in that order.
    const int32_t absVec2 = findMember(StdlibOwner::Math, 0, 0, "abs", 1) + 2;
    ASSERT_EQ(nativeMemberTable()[absVec2].signature[1].typeWord, Stdlib::typeWord(Stdlib::Vec2Type));
    // A native record reads the pooled Vec2 before the pool is rewound.
    NativeMember sum;
    sum.owner = StdlibOwner::Math;
    sum.name = "probeVec2";
    sum.implementation = [](JSContext* c) {
        const float* v = reinterpret_cast<const float*>(uintptr_t(c->arguments[0]));
        // Both components go into one number: {-3, 2} becomes {3, 2} and then 3 * 10 + 2 = 32. A
        // missed sign or swapped components would give another value.
        Stdlib::returnFloat(c, v[0] * 10 + v[1]);
    };
    const int32_t probe = int32_t(nativeMemberTable().append(sum));
    const float vector[2] = {-3, 2};
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(4);
    a.emit("LoadArgument", {2, 0});
    // The argument is in register 2, after the base 1. The result goes to register 3, which the
    // second call reads as the register after its base 2 and then overwrites with its own result.
    a.emit("CallCallable", {0, 3, 0, uint64_t(uint32_t(absVec2)), 1, 1, 0});
    a.emit("CallCallable", {0, 3, 0, uint64_t(uint32_t(probe)), 1, 2, 0});
    a.emit("Ret", {3, Copy});
    a.finishFunction(f);
    Program program(a);
    EXPECT_EQ(asFloat(program.call(f, {cellOf(vector)})), 32.0);

    const int32_t intRandom = findMember(StdlibOwner::TypeMembers, 0, 2, "random");
    const int32_t floatRandom = findMember(StdlibOwner::TypeMembers, 0, 5, "random");
    const int32_t mathRandom = mathMember("random");
    // The array is indexed by the drawn value itself. The upper bound 6 is exclusive, so only
    // entries 1 to 5 may be set.
    bool seen[7] = {};
    // With even draws, the chance that a given one of the five values is absent from 400 draws is
    // 0.8 to the 400th power, so the final check does not fail by bad luck in practice.
    for (int i = 0; i < 400; ++i) {
        const int32_t value = int32_t(call(intRandom, 0, {cellOf(int32_t(1)), cellOf(int32_t(6))}));
        ASSERT_GE(value, 1);
        ASSERT_LE(value, 5);
        seen[value] = true;
        const double r = asFloat(call(mathRandom, 0, {}));
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 1);
        // A single argument scales the range from zero, and a negative one turns it around: the
        // result may be 0 but never reaches -2.
        const double scaled = asFloat(call(mathRandom, 0, {cellOf(-2.0)}));
        ASSERT_LE(scaled, 0);
        ASSERT_GT(scaled, -2);
        // Two arguments are the lower and the upper bound; the lower can occur and the upper
        // cannot, as in the Int form.
        const double between = asFloat(call(mathRandom, 0, {cellOf(10.0), cellOf(12.0)}));
        ASSERT_GE(between, 10);
        ASSERT_LT(between, 12);
        const double f2 = asFloat(call(floatRandom, 0, {cellOf(-1.0), cellOf(1.0)}));
        ASSERT_GE(f2, -1);
        ASSERT_LT(f2, 1);
    }
    for (int v = 1; v <= 5; ++v)
        EXPECT_TRUE(seen[v]) << v;
}

namespace {

// Array members are registered for the array kind, 6, and not for one element type, so the kind
// takes the place of a type id here. A parameter count picks one of several overloads; a negative
// count accepts the first record with the name.
int32_t arrayMember(std::string_view name, int parameters = -1)
{
    Runtime::instance();
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NativeMember& r = table[int32_t(i)];
        if (r.owner == StdlibOwner::TypeMembers && r.receiverKind == 6 && r.name == name &&
            (parameters < 0 || parameterCount(r) == parameters))
            return int32_t(i);
    }
    ADD_FAILURE() << "no array member " << name;
    return -1;
}

Array<int32_t> intArray(const std::vector<int32_t>& values)
{
    Array<int32_t> out;
    for (int32_t v : values)
        out.append(v);
    return out;
}

// This reads each element into an int32_t, so it is meant for Int arrays only. An empty array and
// a null one both give the empty text.
std::string elementsOf(const ArrayVoid& array)
{
    std::string out;
    for (int32_t i = 0; i < array.count(); ++i) {
        int32_t value = 0;
        // The arrow reaches the array object behind the reference, whose at copies the element
        // into the given address.
        array->at(&value, i);
        out += (i ? "," : "") + std::to_string(value);
    }
    return out;
}

} // namespace

// Array members over an Int array held in the test: the receiver cell holds
// the array reference's address, so changes land in that reference.
TEST(StdlibArray, MembersThroughTheOwnerReference)
{
    // The result is wider than an Int so that -2 can mean "no result" while -1 keeps its meaning
    // of "not found".
    struct Case {
        const char* member;
        int parameters;
        std::vector<int32_t> array;
        std::vector<int32_t> arguments;
        Named named;
        int64_t result; // -2: no result (the cell stays cleared)
        const char* after;
    };
    // Array insert differs from String insert: a position past the end appends, but a negative one
    // is ignored instead of becoming 0. Removing at an index equal to the count, or from an empty
    // array, changes nothing. Parameter 1 is the start of a search: indexOf treats -5 as 0, and
    // lastIndexOf brings 99 back to the last element but finds nothing from -1. removeOne drops
    // just the first match, so {5, 1, 5} keeps its last 5.
    const std::vector<Case> cases = {
        {"clear", 0, {1, 2}, {}, {}, -2, ""},
        {"append", 1, {1}, {2}, {}, -2, "1,2"},
        {"prepend", 1, {2}, {1}, {}, -2, "1,2"},
        {"insert", 2, {1, 3}, {1, 2}, {}, -2, "1,2,3"},
        {"insert", 2, {1, 2}, {2, 3}, {}, -2, "1,2,3"},
        {"insert", 2, {1, 2}, {9, 3}, {}, -2, "1,2,3"},
        {"insert", 2, {1, 2}, {-1, 3}, {}, -2, "1,2"},
        {"removeAt", 1, {1, 2, 3}, {1}, {}, -2, "1,3"},
        {"removeAt", 1, {1, 2}, {2}, {}, -2, "1,2"},
        {"removeOne", 1, {5, 1, 5}, {5}, {}, -2, "1,5"},
        {"removeOne", 1, {1, 2}, {7}, {}, -2, "1,2"},
        {"removeFirst", 0, {1, 2}, {}, {}, -2, "2"},
        {"removeFirst", 0, {}, {}, {}, -2, ""},
        {"removeLast", 0, {1, 2}, {}, {}, -2, "1"},
        {"removeLast", 0, {}, {}, {}, -2, ""},
        {"removeAll", 1, {4, 4, 1, 4, 2}, {4}, {}, -2, "1,2"},
        {"indexOf", 1, {1, 2, 1}, {1}, {}, 0, "1,2,1"},
        {"indexOf", 1, {1, 2, 1}, {1}, {{1, 1}}, 2, "1,2,1"},
        {"indexOf", 1, {1, 2, 1}, {1}, {{1, uint32_t(-5)}}, 0, "1,2,1"},
        {"indexOf", 1, {1, 2}, {3}, {}, -1, "1,2"},
        {"lastIndexOf", 1, {1, 2, 1}, {1}, {}, 2, "1,2,1"},
        {"lastIndexOf", 1, {1, 2, 1}, {1}, {{1, 1}}, 0, "1,2,1"},
        {"lastIndexOf", 1, {1, 2, 1}, {1}, {{1, 99}}, 2, "1,2,1"},
        {"lastIndexOf", 1, {1, 2, 1}, {1}, {{1, uint32_t(-1)}}, -1, "1,2,1"},
        {"contains", 1, {1, 2}, {2}, {}, 1, "1,2"},
        {"contains", 1, {}, {2}, {}, 0, ""},
        {"sort", 0, {3, 1, 2}, {}, {}, -2, "1,2,3"},
    };
    for (const Case& c : cases) {
        Array<int32_t> array = intArray(c.array);
        std::vector<uint64_t> arguments;
        for (int32_t v : c.arguments)
            arguments.push_back(cellOf(v));
        const uint64_t result =
            call(arrayMember(c.member, c.parameters), cellOf(&array), arguments, c.named, Copy, 0xFFFF);
        // An expected -2 is turned into 0, the value of a cleared cell. Other results are cut to
        // 32 bits first, so -1 is compared as 0xFFFFFFFF.
        EXPECT_EQ(result, c.result == -2 ? 0 : uint64_t(uint32_t(c.result))) << c.member;
        EXPECT_EQ(elementsOf(array), c.after) << c.member;
    }

    // sorted and reversed give new arrays and leave a shared receiver as it
    // was; a record appended after the library reads the result.
    NativeMember probe;
    probe.owner = StdlibOwner::TypeMembers;
    probe.receiverKind = 0; // reads only its arguments: no receiver
    probe.name = "probeInts";
    probe.implementation = [](JSContext* c) {
        Stdlib::returnString(
            c, KString::fromUtf8(elementsOf(*reinterpret_cast<const ArrayVoid*>(uintptr_t(c->arguments[0])))));
    };
    const int32_t probeIndex = int32_t(nativeMemberTable().append(probe));
    for (const char* member : {"sorted", "reversed"}) {
        Array<int32_t> array = intArray({2, 3, 1});
        // The copy shares the storage with array, so a member that sorted in place would show up
        // in one or both references checked below.
        const Array<int32_t> shared = array;
        Assembler a;
        a.data({0});
        const size_t f = a.beginFunction(5);
        a.emit("LoadArgument", {1, 0});
        // The new array is put in register 2, which is the first argument register for the probe's
        // base 1. It is read there while the program still holds it.
        a.emit("CallCallable", {0, 2, 1, uint64_t(uint32_t(arrayMember(member, 0))), 0, 1, 0});
        a.emit("CallCallable", {0, 4, 0, uint64_t(uint32_t(probeIndex)), 1, 1, 0});
        a.emit("Ret", {4, TypeDescriptor::at(StringId).assignOp[0]});
        a.finishFunction(f);
        Program program(a);
        KString out;
        program.call(f, {cellOf(&array)}, cellOf(&out));
        EXPECT_EQ(out.toStdString(), std::string(member) == "sorted" ? "1,2,3" : "1,3,2") << member;
        EXPECT_EQ(elementsOf(array), "2,3,1") << member;
        EXPECT_EQ(elementsOf(shared), "2,3,1") << member;
    }

    // length of an array, and of a cell that holds no array.
    const int32_t length = findPropertyOfKind(6, "length");
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadStdlibMember", {0, 2, 1, uint64_t(uint32_t(length))});
    a.emit("Ret", {2, Copy});
    a.finishFunction(f);
    Program program(a);
    const Array<int32_t> three = intArray({7, 8, 9});
    EXPECT_EQ(program.call(f, {cellOf(&three)}, 5), 3u);
    // A receiver cell of 0 stands for no array at all, and the property reads 0 instead of
    // following the address.
    EXPECT_EQ(program.call(f, {0}, 5), 0u);
}

// Dictionary members with Int keys and values; a receiver cell that holds
// no dictionary reads as empty.
TEST(StdlibDictionary, Members)
{
    // Dictionary members are found by kind 7 and name, which is enough because none of the names
    // used in this test is overloaded.
    const auto dictionaryMember = [](std::string_view name) {
        Runtime::instance();
        for (uint32_t i = 0; i < nativeMemberTable().size(); ++i) {
            const NativeMember& r = nativeMemberTable()[int32_t(i)];
            if (r.receiverKind == 7 && r.name == name)
                return int32_t(i);
        }
        ADD_FAILURE() << name;
        return -1;
    };
    // DictionaryVoid does not know its key and value types, so the empty instance it starts from
    // has to supply them before the first entry is set.
    DictionaryVoid d = DictionaryVoid::adopt(DictionaryConcrete<int32_t, int32_t>::emptyInstance()->sharedEmpty());
    for (uint64_t key : {3, 1, 2}) {
        const uint64_t value = key * 10;
        d.set(&key, &value);
    }
    // The second reference shares the entries. Removing key 1 through d has to separate the two
    // first, which is why before still counts 3 at the end.
    const DictionaryVoid before = d;
    EXPECT_EQ(call(dictionaryMember("contains"), cellOf(&d), {2}), 1u);
    EXPECT_EQ(call(dictionaryMember("contains"), cellOf(&d), {7}), 0u);
    // Removing a key that is absent is no error: the result cell is cleared and the count stays 3.
    EXPECT_EQ(call(dictionaryMember("remove"), cellOf(&d), {7}, {}, Copy, 9), 0u);
    EXPECT_EQ(d.count(), 3);
    EXPECT_EQ(call(dictionaryMember("remove"), cellOf(&d), {1}), 0u);
    EXPECT_EQ(d.count(), 2);
    EXPECT_EQ(before.count(), 3); // the shared reference kept its entries

    // keys and values pair entry by entry; a test record reads the arrays.
    NativeMember probe;
    probe.owner = StdlibOwner::TypeMembers;
    probe.receiverKind = 0; // reads only its arguments: no receiver
    probe.name = "probeDictionaryArrays";
    probe.implementation = [](JSContext* c) {
        // The probe gets both arrays in one call, so their order can be compared entry by entry.
        // The two digits at the end tell whether each array reference is null, which the element
        // text alone cannot show.
        const auto* keys = reinterpret_cast<const ArrayVoid*>(uintptr_t(c->arguments[0]));
        const auto* values = reinterpret_cast<const ArrayVoid*>(uintptr_t(c->arguments[1]));
        Stdlib::returnString(c,
            KString::fromUtf8(elementsOf(*keys) + "/" + elementsOf(*values) + "/" + std::to_string(keys->isNull()) +
                std::to_string(values->isNull())));
    };
    const int32_t probeIndex = int32_t(nativeMemberTable().append(probe));
    const auto arrays = [&](DictionaryVoid* dictionary) {
        Assembler a;
        a.data({0});
        const size_t f = a.beginFunction(5);
        a.emit("LoadArgument", {1, 0});
        a.emit("CallCallable", {0, 2, 1, uint64_t(uint32_t(dictionaryMember("keys"))), 0, 1, 0});
        a.emit("CallCallable", {0, 3, 1, uint64_t(uint32_t(dictionaryMember("values"))), 0, 1, 0});
        // keys went to register 2 and values to register 3; with base 1 and two arguments the
        // probe reads exactly these two.
        a.emit("CallCallable", {0, 4, 0, uint64_t(uint32_t(probeIndex)), 2, 1, 0});
        a.emit("Ret", {4, TypeDescriptor::at(StringId).assignOp[0]});
        a.finishFunction(f);
        Program program(a);
        KString out;
        program.call(f, {cellOf(dictionary)}, cellOf(&out));
        return out.toStdString();
    };
    const std::string pairs = arrays(&d);
    // The order of entries is not promised, so both orders of keys 3 and 2 are accepted, but the
    // values must follow the same order as their keys.
    EXPECT_TRUE(pairs == "3,2/30,20/00" || pairs == "2,3/20,30/00") << pairs;
    DictionaryVoid empty = DictionaryVoid::adopt(DictionaryConcrete<int32_t, int32_t>::emptyInstance()->sharedEmpty());
    // For an empty dictionary both members give null arrays and not arrays with no elements; the
    // digits 11 record that.
    EXPECT_EQ(arrays(&empty), "//11");

    const int32_t length = findPropertyOfKind(7, "length");
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadStdlibMember", {0, 2, 1, uint64_t(uint32_t(length))});
    a.emit("Ret", {2, Copy});
    a.finishFunction(f);
    Program program(a);
    EXPECT_EQ(program.call(f, {cellOf(&d)}, 5), 2u);
    DictionaryVoid none;
    // The cell here holds the address of a null dictionary reference, so it is the reference that
    // is empty and not the cell. length gives 0, and contains answers false for it below.
    EXPECT_EQ(program.call(f, {cellOf(&none)}, 5), 0u);

    EXPECT_EQ(call(dictionaryMember("clear"), cellOf(&d), {}), 0u);
    EXPECT_EQ(d.count(), 0);
    EXPECT_EQ(call(dictionaryMember("contains"), cellOf(&none), {1}), 0u);
}

// format of an enum value: the receiver is the value, the hidden first
// argument names the enum type; an unknown type gives the empty string.
TEST(StdlibEnum, FormatThroughTheHiddenTypeArgument)
{
    Runtime::instance();
    // The address of this variable is the key under which the enum is registered. It is static so
    // that the address stays valid and unused by anything else after the test has ended.
    static const int key = 0;
    EnumType* type = TypeRegistry::createEnum(&key, KString::fromLiteral("Paint.Shade"));
    type->addValue(KString::fromLiteral("Light"), 0);
    type->addValue(KString::fromLiteral("Dark"), 1);
    int32_t format = -1;
    // The scan runs through the whole table and keeps the last enum "format" it meets; the index
    // starts at -1 so that the assertion notices when there is none.
    for (uint32_t i = 0; i < nativeMemberTable().size(); ++i) {
        if (nativeMemberTable()[int32_t(i)].receiverKind == 2 && nativeMemberTable()[int32_t(i)].name == "format")
            format = int32_t(i);
    }
    ASSERT_GE(format, 0);
    // A type reference is the index doubled plus one, so index 5 is written as 11. The result is
    // always odd and can never be the 0 that stands for no type.
    const uint64_t reference = uint64_t(type->index()) * 2 + 1;
    const KString valueName = text("V");
    const KString shortName = text("N");
    EXPECT_EQ(callText(format, cellOf(int32_t(1)), {reference, cellOf(&valueName)}), text("Dark"));
    // "V" asks for the name of the value and "N" for the type name without its qualifier, so
    // "Paint.Shade" becomes "Shade" whatever the value is.
    EXPECT_EQ(callText(format, cellOf(int32_t(0)), {reference, cellOf(&shortName)}), text("Shade"));
    EXPECT_EQ(callText(format, cellOf(int32_t(1)), {0, cellOf(&valueName)}), text(""));
    // This reference has the right form but an index that no type has; it has to be answered with
    // the empty text, as the 0 above is.
    EXPECT_EQ(callText(format, cellOf(int32_t(1)), {uint64_t(100000) * 2 + 1, cellOf(&valueName)}), text(""));
}

// toString, toFixed and format of the number types: the receiver cell holds
// the number itself. Long texts are never cut.
TEST(StdlibNumbers, TextOfNumbers)
{
    // The type is the id that selects the record: 2 for Int, 3 for UInt and 5 for Float. It has to
    // fit the way the receiver cell was made, because the member reads the cell's bits as that
    // type.
    struct Case {
        uint32_t type;
        uint64_t receiver;
        const char* member;
        std::vector<int32_t> ints; // radix or digits
        const char* expected;
    };
    const auto f = [](double x) { return cellOf(x); };
    const auto i = [](int32_t x) { return cellOf(x); };
    // A radix outside 2 to 36 gives an empty text. INT32_MIN in base 2 is the longest row, with 33
    // characters. Fractions are converted too: 255.5 is "ff.8" in base 16, since .5 is 8/16.
    // toFixed limits its digits to between 0 and 20, so 25 prints 20 and -4 prints none, and an
    // Int 0 prints as "0" without decimals. 1e30 prints all digits of the stored double, which is
    // not exactly 10^30.
    const std::vector<Case> cases = {
        {2, i(-255), "toString", {16}, "-ff"},
        {2, i(INT32_MIN), "toString", {2}, "-10000000000000000000000000000000"},
        {2, i(7), "toString", {1}, ""},
        {2, i(7), "toString", {37}, ""},
        {2, i(-42), "toString", {}, "-42"},
        {2, i(35), "toString", {36}, "z"},
        {3, 4294967295u, "toString", {}, "4294967295"},
        {3, 4294967295u, "toString", {16}, "ffffffff"},
        {5, f(255.5), "toString", {16}, "ff.8"},
        {5, f(-0.25), "toString", {2}, "-0.01"},
        {5, f(-0.0), "toString", {2}, "0"},
        {5, f(0.1), "toString", {}, "0.1"},
        {5, f(1e21), "toString", {10}, "1e+21"},
        {5, f(NAN), "toString", {16}, "NaN"},
        {5, f(-INFINITY), "toString", {}, "-Infinity"},
        {5, f(1.5), "toFixed", {3}, "1.500"},
        {2, i(0), "toFixed", {2}, "0"},
        {2, i(2), "toFixed", {25}, "2.00000000000000000000"},
        {2, i(3), "toFixed", {-4}, "3"},
        {5, f(1e30), "toFixed", {20}, "1000000000000000019884624838656.00000000000000000000"},
        {5, f(NAN), "toFixed", {2}, "NaN"},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> arguments;
        for (int32_t v : c.ints)
            arguments.push_back(cellOf(v));
        // "toString" and "toFixed" exist once for each number type, so the name alone would not
        // find the right record.
        const int32_t index = findMember(StdlibOwner::TypeMembers, c.type, 0, c.member);
        EXPECT_EQ(callText(index, c.receiver, arguments).toStdString(), c.expected)
            << c.member << " of type " << c.type << " (" << c.expected << ")";
    }
    // The quoted part of the pattern is copied literally and the three zeros pad the number to
    // three digits, so 7 gives "n=007".
    const KString pattern = text("'n='000");
    EXPECT_EQ(callText(findMember(StdlibOwner::TypeMembers, 2, 0, "format"), cellOf(int32_t(7)), {cellOf(&pattern)})
                  .toStdString(),
        "n=007");
    // An infinite value ignores the pattern and prints its name.
    const KString decimals = text("0.00");
    EXPECT_EQ(
        callText(findMember(StdlibOwner::TypeMembers, 5, 0, "format"), cellOf(INFINITY * 1.0), {cellOf(&decimals)})
            .toStdString(),
        "Infinity");
}

// arg fills the lowest-numbered placeholder, first occurrence first; the
// encoders and decoders of the String type.
TEST(StdlibString, PlaceholdersAndEncodings)
{
    const int32_t arg = stringMember("arg");
    // The strings are again all stored before their addresses are taken, because the cells would
    // not follow a string moved by a growing vector.
    const auto filled = [&](const char* receiver, std::vector<const char*> values) {
        const KString r = text(receiver);
        std::vector<KString> strings;
        for (const char* v : values)
            strings.push_back(text(v));
        std::vector<uint64_t> arguments;
        for (const KString& v : strings)
            arguments.push_back(cellOf(&v));
        return callText(arg, cellOf(&r), arguments).toStdString();
    };
    EXPECT_EQ(filled("x{1}y{0}", {"a"}), "x{1}ya");
    EXPECT_EQ(filled("x{1}y{0}", {"a", "b"}), "xbya");
    EXPECT_EQ(filled("p{0}{0}", {"q"}), "pq{0}");
    // Placeholders are ordered by number and not by position or spelling: {01} counts as 1 and
    // takes "a", {9} takes "b" and {10} takes "c", which reads "cba" from left to right.
    EXPECT_EQ(filled("{10}{9}{01}", {"a", "b", "c"}), "cba");
    // Braces that are empty, hold no number or are not closed are ordinary text, so the value is
    // not used at all.
    EXPECT_EQ(filled("{}{x}{2", {"a"}), "{}{x}{2");
    // The values are applied one after another on the changed text: the first puts "{0}" in place
    // of {1}, and the second then fills that new placeholder.
    EXPECT_EQ(filled("{1}", {"{0}", "z"}), "z");

    const auto staticText = [](const char* member, const char* argument) {
        const KString a = text(argument);
        // These members are static, so the receiver cell is 0 and the text is passed as an
        // argument.
        return callText(findMember(StdlibOwner::TypeMembers, 0, StringId, member), 0, {cellOf(&a)}).toStdString();
    };
    EXPECT_EQ(staticText("base64Encoded", "abc"), "YWJj");
    EXPECT_EQ(staticText("base64Encoded", "ab"), "YWI=");
    // The text is encoded from its UTF-8 bytes, so one accented letter counts as two bytes and
    // needs one padding sign. The decoder also accepts input without padding, as "YQ" shows.
    EXPECT_EQ(staticText("base64Encoded", "\xc3\xa9"), "w6k=");
    EXPECT_EQ(staticText("base64Decoded", "YWJj"), "abc");
    EXPECT_EQ(staticText("base64Decoded", "YQ"), "a");
    EXPECT_EQ(staticText("xhtmlDecoded", "&lt;b&gt;"), "<b>");
    EXPECT_EQ(staticText("xhtmlDecoded", "&#65;"), "A");
    // An unknown entity is kept as written, and a bare ampersand is not treated as the start of
    // one.
    EXPECT_EQ(staticText("xhtmlDecoded", "&nosuch;"), "&nosuch;");
    EXPECT_EQ(staticText("xhtmlDecoded", "a & b"), "a & b");

    const auto urlText = [](const char* member, const char* argument) {
        const KString a = text(argument);
        // The two percent members belong to another owner type, id 7, so they are not found under
        // the String id.
        return callText(findMember(StdlibOwner::TypeMembers, 0, 7, member), 0, {cellOf(&a)}).toStdString();
    };
    EXPECT_EQ(urlText("percentEncoded", "a b/~\xc3\xa9"), "a%20b%2F~%C3%A9");
    // An escape cut off by the end of the text is dropped, and the part before it is kept.
    EXPECT_EQ(urlText("percentDecoded", "a%2"), "a");
    EXPECT_EQ(urlText("percentDecoded", "a%41b"), "aAb");
    // Digits that are not hexadecimal decode to a NUL character, and reading goes on after them.
    // The expected text is built with an explicit length because a C string would end at the NUL.
    EXPECT_EQ(urlText("percentDecoded", "%zz!"), std::string(1, '\0') + "!");
    EXPECT_EQ(urlText("percentDecoded", "plain"), "plain");
}

// escaped writes a string-literal body; unescaped reads it back and also
// takes the read-only escapes, hexadecimal units and code points.
TEST(StdlibString, EscapesBothWays)
{
    const auto apply = [](const char* member, const KString& receiver) {
        return callText(stringMember(member), cellOf(&receiver), {});
    };
    const KString tabQuote = text("\t\"");
    const KString written = apply("escaped", tabQuote);
    EXPECT_EQ(written.toStdString(), "\\t\\\"");
    EXPECT_EQ(apply("unescaped", written), tabQuote);
    // The text mixes every form that escaped writes: a backslash, a control character with four
    // digits, a letter above ASCII, a code point above U+FFFF in braces and a short escape for the
    // newline. The surrogate pair is written as one code point, not as two units.
    const KString mixed = KString::fromUtf16(std::u16string_view(u"a\\\u0001\u00e9\U0001F600\n"));
    EXPECT_EQ(apply("escaped", mixed).toStdString(), "a\\\\\\u0001\\u00E9\\u{1F600}\\n");
    EXPECT_EQ(apply("unescaped", apply("escaped", mixed)), mixed);

    // The expected text is a std::u16string because one row contains a NUL, which a plain pointer
    // could not carry.
    struct Case {
        const char* escaped;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"plain", u"plain"},
        {"\\'\\0\\v", std::u16string(u"'\0\v", 3)},
        {"\\x41\\X4a", u"AJ"},
        {"\\x4", u"x4"},
        {"\\u00e9", u"\u00e9"},
        {"\\u12", u"u12"},
        {"\\u{1F600}", u"\U0001F600"},
        {"\\u{}", u"u{}"},
        {"\\q", u"q"},
        {"end\\", u"end\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(apply("unescaped", text(c.escaped)), KString::fromUtf16(std::u16string_view(c.expected)))
            << c.escaped;
}
