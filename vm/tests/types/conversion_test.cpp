/*
 * Runs the text and debugger conversions of the VM's value types straight from the operator table,
 * without bytecode. A type's descriptor gives the index of each operator, the operator gets a
 * register cell, and its answer is the address of a KString or DebuggerVariant. The answers are
 * read before the pool is rewound at the end.
 */
#include "core/color/color.h"
#include "core/eventloop/opaque_id.h"
#include "core/fs/kurl.h"
#include "core/geometry/vector2.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/regex/regex.h"
#include "core/regex/regex_match.h"
#include "core/string/kstring.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/memory_pool.h"
#include "vm/types/focus_event.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace {

using Ruda::VM::IntrinsicOperators;
using Ruda::VM::JSContext;
using Ruda::VM::Runtime;
using Ruda::VM::TypeDescriptor;

uint64_t addressOf(const void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}

// Every type whose values the VM holds converts a register cell to text and
// to a debugger value of its own kind; a null address converts the default.
TEST(ValueConversions, TextAndDebuggerValuesFromRegisterCells)
{
    Runtime* runtime = Runtime::instance();
    // Conversion results may live in the runtime's pool, so the mark is set before the first one
    // and rewindTo comes after the last read.
    const MemoryPool::Mark mark = runtime->pool.mark();
    JSContext js(runtime);
    const KString text("words");
    const KUrl url(KString("https://example.org/x"));
    const JsonValue json(2.5);
    _Vector2<float> vector;
    vector.x = 3;
    vector.y = -1;
    const OpaqueId id(77);
    // The flag 1 is what shows up as the trailing i in "/a+/i".
    const Regex regex(KString("a+"), 1);
    // The b of "abc" is at index 1, which gives start 1 and length 1 in the text. Group 0 is the
    // whole match, so it shows the same numbers.
    const RegexMatch match = Regex(KString("b")).match(KString("abc"));
    const RegexMatch::Group group = match.groups().at(0);
    Ruda::VM::FocusEvent focus;
    focus.type = Ruda::VM::FocusEvent::FocusOut;
    struct Case {
        uint32_t type;
        uint64_t cell;
        const char* text; // null: not checked here
    };
    // Small values sit in the cell itself, and the Int -7 fills only its low 32 bits, with zeros
    // above. Strings, regexes and other larger values are passed by address, with 0 standing for
    // the default value: "" for a String, "Regex.Match()" for a match.
    const Case cases[] = {
        {1, 1, "true"},
        {2, uint32_t(-7), "-7"},
        {3, 4000000000u, "4000000000"},
        {4, std::bit_cast<uint64_t>(1.5), "1.5"},
        {5, std::bit_cast<uint64_t>(-0.25), "-0.25"},
        {6, addressOf(&text), "words"},
        {6, 0, ""},
        {7, addressOf(&url), "https://example.org/x"},
        {8, 0, "null"},
        {19, addressOf(&json), "2.5"},
        {19, 0, nullptr},
        {23, Color(0xFF102030u).value(), nullptr},
        {24, addressOf(&vector), "Vec2(3, -1)"},
        {29, addressOf(&id), "Id(77)"},
        {20, addressOf(&regex), "/a+/i"},
        {21, addressOf(&match), "Regex.Match(string: \"b\", start: 1, length: 1)"},
        {22, addressOf(&group), "Regex.Group(string: \"b\", start: 1, length: 1)"},
        {21, 0, "Regex.Match()"},
        {44, addressOf(&focus), "Item.FocusEvent(type: .FocusOut, from: null, to: null)"},
        {16, 0, nullptr},
        {17, 0, nullptr},
        {18, 0, nullptr},
        {25, 0, nullptr},
    };
    for (const Case& c : cases) {
        const TypeDescriptor& d = TypeDescriptor::at(c.type);
        // Both indices are checked with ASSERT, because the table is indexed with them next and a
        // bad one would read past its end.
        ASSERT_LT(d.toStringOp, IntrinsicOperators::unaryCount()) << c.type;
        ASSERT_LT(d.toVariantOp, IntrinsicOperators::unaryCount()) << c.type;
        EXPECT_EQ(IntrinsicOperators::unary()[d.toVariantOp].name, "(variant)");
        uint64_t out = 0;
        IntrinsicOperators::unary()[d.toStringOp].function(&js, &out, &c.cell);
        ASSERT_NE(out, 0u) << c.type;
        if (c.text) {
            EXPECT_EQ(*reinterpret_cast<const KString*>(out), KString(c.text)) << c.type;
        }
        // Cleared again, or the text's address left from the first call would let the next check
        // pass.
        out = 0;
        IntrinsicOperators::unary()[d.toVariantOp].function(&js, &out, &c.cell);
        ASSERT_NE(out, 0u) << c.type;
        // A type id doubles as the debugger kind, so type 6 must give a value of kind 6.
        EXPECT_EQ(reinterpret_cast<const DebuggerVariant*>(out)->kind(), c.type) << c.type;
    }
    // Copied out as a KString of its own. Only the leading # is checked, not the digits.
    const KString colour = [&] {
        uint64_t out = 0;
        const uint64_t cell = Color(0xFF102030u).value();
        IntrinsicOperators::unary()[TypeDescriptor::at(23).toStringOp].function(&js, &out, &cell);
        return *reinterpret_cast<const KString*>(out);
    }();
    EXPECT_TRUE(colour.startsWith(KString("#"))) << colour.toStdString();
    runtime->pool.rewindTo(mark);
}

} // namespace
