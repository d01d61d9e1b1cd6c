/*
 * Hand-assembles small bytecode functions, runs them in the interpreter and compares the result
 * cells with expected ones. runBinary and runUnary build a fresh Program for a call; where a
 * result is an address, as a string is, they can compare it inside the bytecode by an operator
 * passed along, and then answer a bool. The fixture brings the runtime up before a test reads the
 * operator tables or the type descriptors. The last two tests run nothing: they hand the assembled
 * bytes to ModuleVerifier and check what it accepts and refuses.
 */
#include "core/regex/regex.h"
#include "core/regex/regex_match.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/module_verifier.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Ruda::VM;
using TestBytecode::Assembler;
using TestBytecode::Program;

namespace {

constexpr uint64_t Copy = WordCopyOperator;

uint64_t cellOf(double value)
{
    return std::bit_cast<uint64_t>(value);
}
// A string cell is just the address of the caller's KString. Nothing is copied or owned here, so
// the string must outlive the call that reads the cell.
uint64_t cellOf(const KString& text)
{
    return reinterpret_cast<uintptr_t>(&text);
}

class OperatorTable : public testing::Test {
protected:
    // Tests read operator indexes such as TypeDescriptor::at(6).equalOp before they run any
    // program, and those entries are appended when the runtime is set up.
    void SetUp() override { Runtime::instance(); }
};

// The six ways code reaches a binary operation: through the table by index
// (register, constant right, constant left) and the typed opcodes.
enum class Form {
    Table,
    TableConstRight,
    TableConstLeft,
    Typed,
    TypedConstRight,
    TypedConstLeft
};
// A form added to the enum must be added here and to the switch in emitBinary, or the loops over
// the forms pass it by.
constexpr Form AllForms[] = {
    Form::Table, Form::TableConstRight, Form::TableConstLeft, Form::Typed, Form::TypedConstRight, Form::TypedConstLeft};

// Emits out = left op right in the form; left and right are in registers 1
// and 2 and also given as constants.
void emitBinary(Assembler& a, Form form, const std::string& typed, uint32_t index, uint64_t left, uint64_t right)
{
    switch (form) {
    case Form::Table:
        a.emit("Binop", {3, 1, 2, index});
        break;
    case Form::TableConstRight:
        a.emit("BinopConstRight", {3, 1, right, index});
        break;
    case Form::TableConstLeft:
        // The register comes before the constant here too, although it holds the right operand: 0
        // - 1 is emitted as register 2 and then the constant 0. Swapped, Sub, Shl or Lt would work
        // on exchanged operands.
        a.emit("BinopConstLeft", {3, 2, left, index});
        break;
    case Form::Typed:
        // The typed opcode has no index operand; its name alone picks the operator, so typed and
        // index must mean the same one.
        a.emit("Binop_" + typed, {3, 1, 2});
        break;
    case Form::TypedConstRight:
        a.emit("BinopConstRight_" + typed, {3, 1, right});
        break;
    case Form::TypedConstLeft:
        a.emit("BinopConstLeft_" + typed, {3, 2, left});
        break;
    }
}

// Runs left op right in the form and answers the result cell. With a
// compare operator the result is first compared with argument 3 by it (the
// string results), so the function answers a bool.
uint64_t runBinary(Form form, const std::string& typed, uint32_t index, uint64_t left, uint64_t right,
    uint32_t compare = TypeDescriptor::NoOperator, uint64_t expected = 0)
{
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(5);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    emitBinary(a, form, typed, index, left, right);
    // A string result lives in the runtime's pool, which is rewound when the call ends, so it is
    // compared while the code still runs. The bool overwrites register 3, which Ret returns.
    if (compare != TypeDescriptor::NoOperator) {
        a.emit("LoadArgument", {4, 2});
        a.emit("Binop", {3, 3, 4, compare});
    }
    a.emit("Ret", {3, Copy});
    a.finishFunction(f);
    Program program(a);
    return program.call(f, {left, right, expected}, 0xdeadbeef);
}

// Every binary operator, its table entry and its typed opcodes agree on the
// edge values: saturation, wrapping, remainders by 0, shifts by 33, NaN
// comparisons and string order.
TEST_F(OperatorTable, BinaryOperatorsThroughTheTableAndTheTypedOpcodes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The unit 0x100 does not fit in one byte. In wide > abc the first two units are equal and
    // 0x100 beats 'c' (0x63), whereas its low byte alone, 0, would lose.
    const KChar wideUnits[] = {KChar('a'), KChar('b'), KChar(char16_t(0x100))};
    // Int cells carry their 32 bits zero-extended. Without the uint32_t cast INT32_MIN would widen
    // to 0xffffffff80000000 and no longer equal the result cell 0x80000000.
    const uint64_t max32 = 2147483647u, min32 = uint32_t(INT32_MIN);
    const KString ab("ab"), abc("abc"), b("b"), empty, wide = KString::fromUtf16(wideUnits, 3);
    struct Case {
        const char* typed;
        const char* tableName;
        uint64_t left, right, expected;
    };
    // Signed add, subtract and multiply saturate, unsigned ones wrap: 65536 * 65536 stops at
    // 2147483647 as Int, while 65536 * 65537 is 2^32 + 65536 and leaves 65536 as UInt. A shift by
    // 33 counts as 33 & 31 = 1, so -8 becomes -4 signed and 0x7ffffffc unsigned. A signed
    // remainder takes the sign of its left operand. NaN equals NaN here, so Eq, Ge and Le of two
    // NaNs answer 1, unlike the C++ operators.
    const Case cases[] = {
        {"And_u32", "AND.u32", 0xf0f0, 0xff00, 0xf000},
        {"Or_u32", "OR.u32", 0xf0, 0x0f, 0xff},
        {"Xor_u32", "XOR.u32", 0xff, 0x0f, 0xf0},
        {"AndNot_u32", "ANDNOT.u32", 0xff, 0x0f, 0xf0},
        {"Add_i32", "add.i32", max32, 1, max32},
        {"Add_i32", "add.i32", min32, uint32_t(-1), min32},
        {"Add_i32", "add.i32", uint32_t(-5), 3, uint32_t(-2)},
        {"Add_u32", "add.u32", 4294967295u, 1, 0},
        {"Add_f64", "add.f64", cellOf(0.5), cellOf(0.25), cellOf(0.75)},
        {"Sub_i32", "sub.i32", min32, 1, min32},
        {"Sub_i32", "sub.i32", max32, uint32_t(-1), max32},
        {"Sub_u32", "sub.u32", 0, 1, 4294967295u},
        {"Sub_f64", "sub.f64", cellOf(1), cellOf(3), cellOf(-2)},
        {"Mul_i32", "mul.i32", 65536, 65536, max32},
        {"Mul_i32", "mul.i32", uint32_t(-65536), 65536, min32},
        {"Mul_i32", "mul.i32", uint32_t(-65536), uint32_t(-65536), max32},
        {"Mul_u32", "mul.u32", 65536, 65537, 65536},
        {"Mul_f64", "mul.f64", cellOf(1.5), cellOf(-2), cellOf(-3)},
        {"Pow_f64", "pow.f64", cellOf(2), cellOf(10), cellOf(1024)},
        {"Div_f64", "div.f64", cellOf(1), cellOf(0), cellOf(inf)},
        {"Div_f64", "div.f64", cellOf(1), cellOf(4), cellOf(0.25)},
        {"Mod_i32", "mod.i32", uint32_t(-7), 2, uint32_t(-1)},
        {"Mod_i32", "mod.i32", 7, uint32_t(-2), 1},
        {"Mod_i32", "mod.i32", 5, 0, 0},
        {"Mod_i32", "mod.i32", min32, uint32_t(-1), 0},
        {"Mod_u32", "mod.u32", 5, 0, 0},
        {"Mod_u32", "mod.u32", 4294967295u, 10, 5},
        {"Mod_f64", "mod.f64", cellOf(7.5), cellOf(2), cellOf(1.5)},
        {"Shl_u32", "shl.u32", 1, 33, 2},
        {"Shr_i32", "shr.i32", uint32_t(-8), 33, uint32_t(-4)},
        {"Shr_u32", "shr.u32", uint32_t(-8), 33, 0x7ffffffcu},
        {"Gt_i32", "gt.i32", uint32_t(-1), 0, 0},
        {"Gt_u32", "gt.u32", uint32_t(-1), 0, 1},
        {"Gt_f64", "gt.f64", cellOf(nan), cellOf(1), 0},
        {"Gt_string", "gt.string", cellOf(b), cellOf(abc), 1},
        {"Gt_string", "gt.string", cellOf(wide), cellOf(abc), 1},
        {"Lt_i32", "lt.i32", uint32_t(-1), 0, 1},
        {"Lt_u32", "lt.u32", uint32_t(-1), 0, 0},
        {"Lt_f64", "lt.f64", cellOf(nan), cellOf(nan), 0},
        {"Lt_string", "lt.string", cellOf(ab), cellOf(abc), 1},
        {"Lt_string", "lt.string", cellOf(empty), cellOf(ab), 1},
        {"Lt_string", "lt.string", cellOf(ab), cellOf(ab), 0},
        {"Ge_i32", "ge.i32", 3, 3, 1},
        {"Ge_u32", "ge.u32", 2, 3, 0},
        {"Ge_f64", "ge.f64", cellOf(nan), cellOf(nan), 1},
        {"Ge_f64", "ge.f64", cellOf(nan), cellOf(1), 0},
        {"Ge_string", "ge.string", cellOf(ab), cellOf(ab), 1},
        {"Ge_string", "ge.string", cellOf(ab), cellOf(abc), 0},
        {"Le_i32", "le.i32", uint32_t(-3), 3, 1},
        {"Le_u32", "le.u32", uint32_t(-3), 3, 0},
        {"Le_f64", "le.f64", cellOf(nan), cellOf(nan), 1},
        {"Le_f64", "le.f64", cellOf(1), cellOf(nan), 0},
        {"Le_string", "le.string", cellOf(abc), cellOf(b), 1},
        {"Eq_f64", "eq.f64", cellOf(nan), cellOf(nan), 1},
        {"Eq_f64", "eq.f64", cellOf(0.0), cellOf(-0.0), 1},
        {"Ne_f64", "ne.f64", cellOf(nan), cellOf(1), 1},
        {"Eq_ptr", "eq.ptr", 0x1234567800000001ull, 0x1234567800000001ull, 1},
        {"Ne_ptr", "ne.ptr", 0x1234567800000001ull, 1, 1},
    };
    for (const Case& c : cases) {
        uint32_t index = 0;
        while (index < IntrinsicOperators::BinaryIntrinsics && IntrinsicOperators::binary()[index].name != c.tableName)
            ++index;
        // A name that is not found leaves index at BinaryIntrinsics; the ASSERT ends the test
        // before that value is used to form an opcode.
        ASSERT_LT(index, IntrinsicOperators::BinaryIntrinsics) << c.tableName;
        // The typed opcodes follow Binop_And_u32 in the table's own order, so entry n belongs to
        // opcode Binop_And_u32 + n. An entry inserted in only one of the two lists shifts the
        // pairs after it and fails here.
        EXPECT_EQ(opcodeName(static_cast<uint32_t>(Opcode::Binop_And_u32) + index), "Binop_" + std::string(c.typed));
        EXPECT_EQ(IntrinsicOperators::binary()[index].kind, static_cast<int32_t>(index));
        for (Form form : AllForms) {
            SCOPED_TRACE(std::string(c.typed) + " form " + std::to_string(int(form)) + " " + std::to_string(c.left) +
                " " + std::to_string(c.right));
            // The whole 64-bit cell is compared, so stray upper bits in a 32-bit result fail too.
            EXPECT_EQ(runBinary(form, c.typed, index, c.left, c.right), c.expected);
        }
    }
}

// Concatenation makes a new string (checked in the code by String's own
// equality, appended at set-up); ranges are new pooled pairs.
TEST_F(OperatorTable, StringsAndRanges)
{
    const KString ab("ab"), c("c"), abc("abc"), wrong("abd");
    const uint32_t equal = TypeDescriptor::at(6).equalOp;
    const uint32_t notEqual = TypeDescriptor::at(6).notEqualOp;
    ASSERT_GE(equal, IntrinsicOperators::BinaryIntrinsics);
    EXPECT_EQ(IntrinsicOperators::binary()[equal].kind, 44);
    EXPECT_EQ(IntrinsicOperators::binary()[equal].name, "==");
    for (Form form : AllForms) {
        SCOPED_TRACE(int(form));
        // The sum is checked as equal to "abc", as not equal to "abd", and by the opposite
        // operator. An equality that answered 1 for any two strings would pass this run but not
        // the next.
        EXPECT_EQ(runBinary(form, "Add_string", 7, cellOf(ab), cellOf(c), equal, cellOf(abc)), 1u);
        EXPECT_EQ(runBinary(form, "Add_string", 7, cellOf(ab), cellOf(c), equal, cellOf(wrong)), 0u);
        EXPECT_EQ(runBinary(form, "Add_string", 7, cellOf(ab), cellOf(c), notEqual, cellOf(wrong)), 1u);
        // The pool keeps its blocks after the call's rewind, and nothing has
        // been allocated since, so the range reads back.
        const auto* closed = reinterpret_cast<const Ruda::Range*>(runBinary(form, "Range_i32", 19, 2, 9));
        EXPECT_EQ(closed->first, 2);
        EXPECT_EQ(closed->last, 9);
        // closed is read before this run because the new pair may take the same pool memory. The
        // half-open form stores its end less one: 0 up to 5 becomes first 0, last 4.
        const auto* half = reinterpret_cast<const Ruda::Range*>(runBinary(form, "RangeHOpen_i32", 20, 0, 5));
        EXPECT_EQ(half->first, 0);
        EXPECT_EQ(half->last, 4);
        // An end at the lowest Int gives the empty range (end - 1 does not
        // wrap to the highest).
        const auto* empty =
            reinterpret_cast<const Ruda::Range*>(runBinary(form, "RangeHOpen_i32", 20, 0, uint32_t(INT32_MIN)));
        // last lies below first, which makes the range empty. Wrapped, INT32_MIN - 1 would be
        // 2147483647 and the range would run from 0 to the highest Int.
        EXPECT_EQ(empty->first, 0);
        EXPECT_EQ(empty->last, INT32_MIN);
    }
}

// Runs one table operator on argument 0 and returns register 2. With a compare operator, argument
// 1 is the expected value and the answer is 1 or 0; string results need this, since their cells
// are addresses.
uint64_t runUnary(
    uint32_t index, uint64_t operand, uint32_t compare = TypeDescriptor::NoOperator, uint64_t expected = 0)
{
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("Unop", {2, 1, index});
    if (compare != TypeDescriptor::NoOperator) {
        a.emit("LoadArgument", {3, 1});
        a.emit("Binop", {2, 2, 3, compare});
    }
    a.emit("Ret", {2, Copy});
    a.finishFunction(f);
    Program program(a);
    return program.call(f, {operand, expected}, 0xdeadbeef);
}

// The unary intrinsics: conversions saturate, NaN and empty text are false,
// negation wraps and flips the sign bit.
TEST_F(OperatorTable, UnaryOperators)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Parsing takes the whole text or nothing: "12.5" gives 12.5, while "12abc" and the empty text
    // give NaN. "1e999" overflows to infinity, and "inf" is accepted as a spelling of it.
    const KString empty, one("x"), number("12.5"), bad("12abc"), huge("1e999"), infText("inf");
    struct Case {
        uint32_t index;
        uint64_t operand, expected;
    };
    // Rows name entries by fixed table index, so moving an entry means renumbering them.
    // Out-of-range conversions go to the nearest bound: 3e9 to Int gives 2147483647, -1.0 to UInt
    // gives 0. Fractions are cut toward zero, -2.7 to -2, and NaN becomes 0. Negating INT32_MIN
    // gives INT32_MIN again, as its positive counterpart does not fit.
    const Case cases[] = {
        {0, 0, 0},
        {0, uint32_t(-1), 1},
        {1, 7, 1},
        {2, cellOf(nan), 0},
        {2, cellOf(-0.0), 0},
        {2, cellOf(0.5), 1},
        {3, cellOf(empty), 0},
        {3, cellOf(one), 1},
        {4, 0, 0},
        {4, 0x1000, 1},
        {7, 1, 1},
        {8, 4294967295u, 2147483647u},
        {8, 5, 5},
        {9, cellOf(3e9), 2147483647u},
        {9, cellOf(-3e9), uint32_t(INT32_MIN)},
        {9, cellOf(nan), 0},
        {9, cellOf(-2.7), uint32_t(-2)},
        {11, 1, 1},
        {12, uint32_t(-5), 0},
        {12, 5, 5},
        {13, cellOf(-1.0), 0},
        {13, cellOf(5e9), 4294967295u},
        {13, cellOf(2.9), 2},
        {15, 1, cellOf(1.0)},
        {16, uint32_t(-3), cellOf(-3.0)},
        {17, 4294967295u, cellOf(4294967295.0)},
        {18, cellOf(bad), cellOf(std::nan(""))},
        {18, cellOf(empty), cellOf(std::nan(""))},
        {18, cellOf(number), cellOf(12.5)},
        {18, cellOf(huge), cellOf(inf)},
        {18, cellOf(infText), cellOf(inf)},
        {27, 1, 0},
        {27, 0, 1},
        {28, uint32_t(INT32_MIN), uint32_t(INT32_MIN)},
        {28, 5, uint32_t(-5)},
        {29, cellOf(0.0), cellOf(-0.0)},
        {30, 0, 0xffffffffu},
        {31, 0x123456789abcdefull, 0x123456789abcdefull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.operand));
        const uint64_t result = runUnary(c.index, c.operand);
        // NaN has many bit patterns, so a NaN result is tested by kind, not by cell. The check
        // works for the integer rows as well: none of their cells has all the exponent bits set,
        // which a NaN needs.
        if (std::isnan(std::bit_cast<double>(c.expected)))
            EXPECT_TRUE(std::isnan(std::bit_cast<double>(result)));
        else
            EXPECT_EQ(result, c.expected);
    }
}

// JSON values made from scalars convert back through the JSON entries;
// "(url)" without a source path keeps the text.
TEST_F(OperatorTable, JsonAndUrlConversions)
{
    struct Case {
        uint32_t to, back;
        uint64_t value, expected;
    };
    // A row converts to JSON with entry to and out again with entry back. The way out need not
    // match the way in: Int -12 read as UInt is clamped to 0, and 2.5 read as Int is cut to 2.
    const Case cases[] = {
        {21, 5, 1, 1},
        {21, 5, 0, 0},
        {22, 10, uint32_t(-12), uint32_t(-12)},
        {23, 14, 4000000000u, 4000000000u},
        {22, 14, uint32_t(-12), 0},
        {24, 19, cellOf(2.5), cellOf(2.5)},
        {24, 10, cellOf(2.5), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.to) + " " + std::to_string(c.back));
        Assembler a;
        a.data({0});
        const size_t f = a.beginFunction(3);
        a.emit("LoadArgument", {1, 0});
        a.emit("Unop", {2, 1, c.to});
        // Register 2 is both source and destination: the JSON value is replaced by the scalar read
        // from it, so Ret copies a plain word that stays valid after the call.
        a.emit("Unop", {2, 2, c.back});
        a.emit("Ret", {2, Copy});
        a.finishFunction(f);
        Program program(a);
        EXPECT_EQ(program.call(f, {c.value}), c.expected);
    }
    const KString relative("images/a.png");
    EXPECT_EQ(runUnary(20, cellOf(relative), TypeDescriptor::at(6).equalOp, cellOf(relative)), 1u);
}

// The text forms the word types append at set-up, compared in the code.
TEST_F(OperatorTable, TextFormsOfTheWordTypes)
{
    const uint32_t equal = TypeDescriptor::at(6).equalOp;
    struct Case {
        uint32_t type;
        uint64_t value;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, "true"},
        {1, 0, "false"},
        {2, 2147483647u, "2147483647"},
        {2, uint32_t(INT32_MIN), "-2147483648"},
        {3, 4294967295u, "4294967295"},
        {5, cellOf(3.0), "3"},
        {5, cellOf(1234.5), "1234.5"},
        {5, cellOf(0.1), "0.1"},
        {5, cellOf(-0.0), "0"},
        {5, cellOf(std::nan("")), "NaN"},
        {5, cellOf(-std::numeric_limits<double>::infinity()), "-Infinity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const uint32_t op = TypeDescriptor::at(c.type).toStringOp;
        // op indexes the unary table just below, so the test must stop here if a type has no text
        // form.
        ASSERT_NE(op, TypeDescriptor::NoOperator);
        EXPECT_EQ(IntrinsicOperators::unary()[op].name, "(string)");
        EXPECT_EQ(IntrinsicOperators::unary()[op].kind, 34);
        const KString expected(c.text);
        EXPECT_EQ(runUnary(op, c.value, equal, cellOf(expected)), 1u);
    }
}

// Nullop clears or makes JSON values; Ret copies through a unary operator;
// missing named arguments and call results start as their defaults.
TEST_F(OperatorTable, NullaryOperatorsDefaultsAndResultCopies)
{
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(4);
    // The 77 exposes a Nullop that does nothing: cleared, register 1 ends as 0 | 1 = 1; left
    // alone, it would end as 77 | 1 = 77.
    a.emit("LoadUInt", {1, 77});
    a.emit("Nullop", {1, 0});
    a.emit("Nullop", {2, 2}); // an empty JSON object: a pooled value, not null
    // Entry 4 answers whether a word is not null, so register 2 turns from the object's address
    // into 1.
    a.emit("Unop", {2, 2, 4});
    a.emit("Binop_Or_u32", {1, 1, 2});
    a.emit("Ret", {1, Copy});
    a.finishFunction(f);
    const size_t g = a.beginFunction(2);
    a.emit("LoadArgument", {1, 0});
    // Ret converts while it returns: -3e9 is below the Int range and comes out as INT32_MIN.
    a.emit("Ret", {1, 9}); // (int) of a double
    a.finishFunction(g);
    const size_t h = a.beginFunction(3);
    // h is called with no arguments, so nullary entry 5 fills the register. JSON null is a value
    // with an address of its own, which is why the null test after it answers 1.
    a.emit("LoadOptArgument", {1, 1, 5}); // absent: the JSON null maker
    a.emit("Unop", {2, 1, 4});
    a.emit("Ret", {2, Copy});
    a.finishFunction(h);
    Program program(a);
    EXPECT_EQ(program.call(f), 1u);
    EXPECT_EQ(program.call(g, {cellOf(-3e9)}), uint32_t(INT32_MIN));
    EXPECT_EQ(program.call(h), 1u);
}

// The in-place forms hand the operator a cell holding the variable's
// address: a word copy or a clear there leaves the variable itself alone.
TEST_F(OperatorTable, InPlaceOperatorsOnScopeVariables)
{
    Assembler a;
    a.data({0});
    // The scope has 16 bytes with two slots, at 0 and 8. The three -1 after each offset mean no
    // initialiser, no destroy operator and no mark function, so both slots are plain words.
    const size_t layout =
        a.data32({16, 2, 0, uint32_t(-1), uint32_t(-1), uint32_t(-1), 8, uint32_t(-1), uint32_t(-1), uint32_t(-1)});
    const size_t f = a.beginFunction(3, 0, layout);
    a.emit("LoadUInt", {1, 41});
    a.emit("StoreLoc", {0, 8, 1});
    a.emit("LoadUInt", {2, 7});
    // Entry 31 copies a word into the cell it is given. That cell holds the address of the
    // variable at 8, so the 7 replaces the address and the variable keeps 41.
    a.emit("StoreLocPointer", {0, 8, 2, 31u});
    a.emit("NullopLocPointer", {8, 0});
    a.emit("LoadLoc", {2, 0, 8});
    a.emit("Ret", {2, Copy});
    a.finishFunction(f);
    Program program(a);
    EXPECT_EQ(program.call(f, {}, 9), 41u);
}

// "(bool)" of the regular-expression types: a Regex whose pattern compiled
// (entry 6), a match or a group that holds a matched part (their own entries).
TEST_F(OperatorTable, RegularExpressionTruth)
{
    const Regex good(KString("a")), bad(KString("("));
    EXPECT_EQ(runUnary(6, reinterpret_cast<uintptr_t>(&good)), 1u);
    EXPECT_EQ(runUnary(6, reinterpret_cast<uintptr_t>(&bad)), 0u);
    const RegexMatch hit = good.match(KString("xa")), miss = good.match(KString("x"));
    // The hit and the miss both have an address, so a plain null test would call both true; the
    // type needs an operator that looks inside the match.
    const uint32_t matchOp = TypeDescriptor::at(21).toBoolOp;
    ASSERT_NE(matchOp, TypeDescriptor::NoOperator);
    EXPECT_EQ(runUnary(matchOp, reinterpret_cast<uintptr_t>(&hit)), 1u);
    EXPECT_EQ(runUnary(matchOp, reinterpret_cast<uintptr_t>(&miss)), 0u);
    // The group is copied into a local so that its address stays valid for the call. Group 0 is
    // the whole match, here the "a" of "xa".
    const RegexMatch::Group whole = hit.groups().at(0);
    EXPECT_EQ(runUnary(TypeDescriptor::at(22).toBoolOp, reinterpret_cast<uintptr_t>(&whole)), 1u);
}

// A copy writes into the value its destination holds the address of, and an
// operation in place reads the stored value as its left operand: the
// verifier takes each only where the registers and cells hold values of the
// operator's type.
TEST_F(OperatorTable, VerifierTypesCopiesAndOperationsInPlace)
{
    const VerifierTables tables = VerifierTables::current();
    const uint64_t makeArray = TypeDescriptor::at(Ruda::ValueType::Array).newOp[0];
    const uint64_t intCells = TypeDescriptor::at(Ruda::ValueType::Int).fullCellOps;
    constexpr uint64_t ArrayCopy = 32, TextAdd = 7, IntAdd = 0;
    struct Case {
        const char* what;
        std::function<void(Assembler&)> body;
        const char* expected; // null: accepted
    };
    const Case cases[] = {
        {"an array copied into an array",
            [&](Assembler& a) {
                a.emit("Nullop", {1, makeArray});
                a.emit("Nullop", {2, makeArray});
                a.emit("Unop", {1, 2, ArrayCopy});
            },
            nullptr},
        {"an array copied through a number",
            [&](Assembler& a) {
                // With 5 in register 1 the copy would write at address 5, so this must be refused
                // before it can run.
                a.emit("LoadInt", {1, 5});
                a.emit("Nullop", {2, makeArray});
                a.emit("Unop", {1, 2, ArrayCopy});
            },
            "the destination in register 1 of Unop"},
        {"a number added to an Int member in place",
            [&](Assembler& a) {
                a.emit("LoadInt", {1, 5});
                a.emit("InplaceKivoStaticOp", {0, 1, 0x100, intCells, 0, IntAdd});
            },
            nullptr},
        {"a number appended as a text in place",
            [&](Assembler& a) {
                a.emit("LoadInt", {1, 5});
                // Differs from the accepted row above in the operator alone: entry 7 joins
                // strings, so the number in register 1 cannot be its right operand.
                a.emit("InplaceKivoStaticOp", {0, 1, 0x100, intCells, 0, TextAdd});
            },
            "the value in register 1 of InplaceKivoStaticOp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Assembler a;
        a.data({0});
        const size_t f = a.beginFunction(4);
        c.body(a);
        a.emit("Ret", {0, Copy});
        a.finishFunction(f);
        const auto checked =
            ModuleVerifier::verify(reinterpret_cast<const char*>(a.bytes().data()), a.bytes().size(), {f}, tables);
        if (!c.expected) {
            EXPECT_TRUE(checked.ok()) << checked.error().message().toStdString();
            continue;
        }
        ASSERT_FALSE(checked.ok());
        EXPECT_NE(checked.error().message().toStdString().find(c.expected), std::string::npos)
            << checked.error().message().toStdString();
    }
}

// The verifier knows the tables' sizes: the last index of each is taken,
// the next refused.
TEST_F(OperatorTable, VerifierRefusesIndexesBeyondTheTables)
{
    const VerifierTables tables = VerifierTables::current();
    // The verifier's sizes must count the entries appended at set-up too, or it would refuse
    // operators that the type descriptors name.
    EXPECT_EQ(tables.binaryOperators, IntrinsicOperators::binaryCount());
    EXPECT_EQ(tables.unaryOperators, IntrinsicOperators::unaryCount());
    EXPECT_EQ(tables.nullaryOperators, IntrinsicOperators::nullaryCount());
    struct Case {
        const char* opcode;
        uint32_t size;
        uint32_t last; // the last index the opcode may name
        std::vector<uint64_t> operands;
    };
    const uint32_t binary = IntrinsicOperators::binaryCount(), unary = IntrinsicOperators::unaryCount(),
                   nullary = IntrinsicOperators::nullaryCount();
    // Nullop runs makers only: the last maker of the table.
    uint32_t lastMaker = nullary - 1;
    // A later entry of another role would be refused for its role, and the pass at the last index
    // would then say nothing about the bounds.
    while (IntrinsicOperators::nullaryRoles()[lastMaker] != NullaryRole::Makes)
        --lastMaker;
    // Ret hands its value over through copies only: the last copy of the table.
    uint32_t lastCopy = unary - 1;
    // The copy check is optional in the tables; without it the last unary entry is used as it is.
    if (tables.typing && tables.typing->isCopy) {
        while (lastCopy > 0 && !tables.typing->isCopy(lastCopy))
            --lastCopy;
    }
    for (uint32_t past : {0u, 1u}) {
        const Case cases[] = {
            {"Binop", binary, binary - 1, {1, 1, 1}},
            {"BinopConstRight", binary, binary - 1, {1, 1, 0}},
            {"BinopConstLeft", binary, binary - 1, {1, 1, 0}},
            {"Unop", unary, unary - 1, {1, 1}},
            {"Nullop", nullary, lastMaker, {1}},
            {"Ret", unary, lastCopy, {1}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.opcode) + (past ? " past" : " last"));
            Assembler a;
            a.data({0});
            const size_t f = a.beginFunction(2);
            const uint64_t index = past ? c.size : c.last;
            switch (c.operands.size()) {
            case 1:
                a.emit(c.opcode, {c.operands[0], index});
                break;
            case 2:
                a.emit(c.opcode, {c.operands[0], c.operands[1], index});
                break;
            default:
                a.emit(c.opcode, {c.operands[0], c.operands[1], c.operands[2], index});
                break;
            }
            a.emit("Ret", {0, Copy}); // returns nothing: the value made is a temporary
            a.finishFunction(f);
            const auto checked =
                ModuleVerifier::verify(reinterpret_cast<const char*>(a.bytes().data()), a.bytes().size(), {f}, tables);
            EXPECT_EQ(checked.ok(), past == 0) << (checked.ok() ? "" : checked.error().message().toStdString());
        }
    }
}

} // namespace
