// The members of Vec2, Rect and Id, reached through the registries as
// compiled code reaches them.

#include "core/eventloop/opaque_id.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "support/value_type_calls.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

using namespace Ruda::VM;
using namespace TestBytecode;

namespace {

using Vec2 = _Vector2<float>;
// Type indices for the lookups. Float is here because an operator with the number on its left is
// registered on the type of that number.
constexpr uint32_t FloatType = 5;
constexpr uint32_t Vec2Type = 24;
constexpr uint32_t RectType = 25;

uint64_t number(double value)
{
    return std::bit_cast<uint64_t>(value);
}
double asNumber(uint64_t cell)
{
    return std::bit_cast<double>(cell);
}
// The cell is the address of the caller's value. Reads and stores through it reach that very
// object, so it has to stay alive during the call.
template <class T>
uint64_t cellOf(const T& value)
{
    return reinterpret_cast<uintptr_t>(&value);
}
template <class T>
T valueOf(uint64_t cell)
{
    return *reinterpret_cast<const T*>(uintptr_t(cell));
}

// The overload of a Vec2 operator by its parameter count.
int32_t vecOperator(const char* name, int parameters)
{
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    // The search starts at the index the lookup by name returns and goes on through the table,
    // since overloads share one name. "%operator-" is the negation with no parameter and the
    // subtraction with one.
    for (int32_t i = findTypeMember(0, Vec2Type, name); i < int32_t(table.size()); ++i) {
        const NativeMember& r = table[i];
        int count = 0;
        // Counting starts after entry 0, the result, and stops at the entry whose type word and
        // flags are both zero.
        for (const NativeSignatureEntry* e = r.signature + 1; e->typeWord || e->flags; ++e)
            ++count;
        if (r.name == name && r.receiverType == Vec2Type && count == parameters)
            return i;
    }
    ADD_FAILURE() << name;
    return -1;
}

TEST(GeometryMembers, Vec2)
{
    // 3, 4 and 5 form a right triangle, so the length is exactly 5 and the unit vector is (0.6,
    // 0.8). The dot product with w is 3 * 1 + 4 * 2 = 11.
    const Vec2 v(3, 4);
    const Vec2 w(1, 2);
    const Vec2 zero;
    EXPECT_EQ(asNumber(loadStdlibProperty(findTypeProperty(Vec2Type, "length"), cellOf(v))), 5);
    EXPECT_EQ(asNumber(loadStdlibProperty(findTypeProperty(Vec2Type, "y"), cellOf(v))), 4);
    EXPECT_EQ(asNumber(callStdlib(findTypeMember(0, Vec2Type, "dot"), cellOf(v), {cellOf(w)})), 11);
    const Vec2 unit = callStdlibValue<Vec2>(findTypeMember(0, Vec2Type, "normalized"), 24, cellOf(v), {});
    EXPECT_FLOAT_EQ(unit.x, 0.6f);
    EXPECT_FLOAT_EQ(unit.y, 0.8f);
    // A vector of length 0 has no direction; it normalizes to zero, not to NaN.
    const Vec2 none = callStdlibValue<Vec2>(findTypeMember(0, Vec2Type, "normalized"), 24, cellOf(zero), {});
    EXPECT_EQ(none, Vec2());
    EXPECT_EQ(callStdlibValue<Vec2>(findTypeMember(Vec2Type, 0, ""), 24, 0, {number(1.5), number(-2)}), Vec2(1.5f, -2));
    // "length" is also a function of the type that takes two numbers, apart from the property read
    // above: the root of 36 + 64 is 10.
    EXPECT_EQ(asNumber(callStdlib(findTypeMember(Vec2Type, 0, "length"), 0, {number(6), number(8)})), 10);

    // The receiver is v = (3, 4) in every case. The parameter count belongs to the case because
    // the name alone does not tell the two minus operators apart.
    struct Case {
        const char* name;
        int parameters;
        std::vector<uint64_t> arguments;
        Vec2 expected;
    } cases[] = {
        {"%operator+", 1, {cellOf(w)}, Vec2(4, 6)},
        {"%operator-", 1, {cellOf(w)}, Vec2(2, 2)},
        {"%operator-", 0, {}, Vec2(-3, -4)},
        {"%operator*", 1, {number(0.5)}, Vec2(1.5f, 2)},
        {"%operator/", 1, {number(2)}, Vec2(1.5f, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(callStdlibValue<Vec2>(vecOperator(c.name, c.parameters), 24, cellOf(v), c.arguments), c.expected);
    }
    // Division by zero follows floating point rules and gives infinities. Both components of w are
    // nonzero; a zero component would give NaN.
    const Vec2 inf = callStdlibValue<Vec2>(vecOperator("%operator/", 1), 24, cellOf(w), {number(0)});
    EXPECT_TRUE(std::isinf(inf.x) && std::isinf(inf.y));
    // The number on the left: the operator registered on Float.
    EXPECT_EQ(
        callStdlibValue<Vec2>(findTypeMember(0, FloatType, "%operator*"), 24, number(2), {cellOf(v)}), Vec2(6, 8));

    Vec2 stored(1, 2);
    storeStdlibProperty(findTypeProperty(Vec2Type, "x"), cellOf(stored), number(7.5));
    EXPECT_EQ(stored, Vec2(7.5f, 2));
    // A cell without a value reads 0 and takes no write.
    EXPECT_EQ(asNumber(loadStdlibProperty(findTypeProperty(Vec2Type, "x"), 0)), 0);
    storeStdlibProperty(findTypeProperty(Vec2Type, "x"), 0, number(1));
}

TEST(GeometryMembers, Rect)
{
    // KRect is built from its edges: left 1, top 2, right 11 and bottom 22, which makes it 10 wide
    // and 20 high.
    KRect r(1, 2, 11, 22);
    EXPECT_EQ(asNumber(loadStdlibProperty(findTypeProperty(RectType, "width"), cellOf(r))), 10);
    EXPECT_EQ(asNumber(loadStdlibProperty(findTypeProperty(RectType, "height"), cellOf(r))), 20);
    // Writing x moves the rectangle and keeps its width: the right edge goes to 5 + 10 = 15.
    // Writing y does the same with the height.
    storeStdlibProperty(findTypeProperty(RectType, "x"), cellOf(r), number(5));
    EXPECT_EQ(r, KRect(5, 2, 15, 22));
    storeStdlibProperty(findTypeProperty(RectType, "y"), cellOf(r), number(0));
    EXPECT_EQ(r, KRect(5, 0, 15, 20));
    // A negative width is kept as it is. The left edge stays at 5, so the right edge becomes 5 - 4
    // = 1 and the width reads back as -4.
    storeStdlibProperty(findTypeProperty(RectType, "width"), cellOf(r), number(-4));
    EXPECT_EQ(r.x1, 1);
    EXPECT_EQ(asNumber(loadStdlibProperty(findTypeProperty(RectType, "width"), cellOf(r))), -4);
    storeStdlibProperty(findTypeProperty(RectType, "height"), cellOf(r), number(3));
    EXPECT_EQ(r.y1, 3);
    // The registered constructor takes x, y, width and height, unlike KRect itself: 1 + 3 = 4 and
    // 2 + 4 = 6 are the far edges.
    EXPECT_EQ(
        callStdlibValue<KRect>(findTypeMember(RectType, 0, ""), 25, 0, {number(1), number(2), number(3), number(4)}),
        KRect(1, 2, 4, 6));
}

TEST(GeometryMembers, IdGenerate)
{
    // 29 is the type index of Id, used for the lookup and again as the type of the result.
    const int32_t generate = findTypeMember(29, 0, "generate");
    const OpaqueId a = callStdlibValue<OpaqueId>(generate, 29, 0, {});
    const OpaqueId b = callStdlibValue<OpaqueId>(generate, 29, 0, {});
    EXPECT_FALSE(a.isNull());
    // Two calls in a row must differ, so the function may not return a fixed or remembered id.
    EXPECT_NE(a, b);
}

} // namespace
