#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "support/test_module.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/type_registry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace Ruda::VM;
using TestBytecode::Assembler;
using TestBytecode::Program;

namespace {

constexpr uint64_t Copy = WordCopyOperator;

// A FunctionInfo record for the function at entry; image offsets below 4
// would read as none, so every image starts with one padding word.
Assembler startImage()
{
    Assembler a;
    a.data({0});
    return a;
}

// s = 0; for (i = 0; i < n; ++i) s += i; on u32, with a backward CJump.
size_t assembleSum(Assembler& a)
{
    const size_t f = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadUInt", {2, 0});
    a.emit("LoadUInt", {3, 0});
    const size_t loop = a.emit("Binop_Add_u32", {2, 2, 3});
    a.emit("BinopConstRight_Add_u32", {3, 3, 1});
    a.emit("Binop_Lt_u32", {4, 3, 1});
    a.emit("CJump", {0, 4, loop});
    a.emit("Ret", {2, Copy});
    a.finishFunction(f);
    return f;
}

uint64_t cellOf(double value)
{
    return std::bit_cast<uint64_t>(value);
}

// f(n) calls itself on n - 1 until n is 0, through its own closure record.
// Counting, each level adds 1 to its callee's result (f(n) = n); otherwise
// every level returns its own argument.
size_t assembleRecursion(Assembler& a, bool counting)
{
    const size_t info = a.here();
    a.data({0});
    const size_t f = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("BinopConstRight_Eq_ptr", {2, 1, 0});
    const size_t done = a.emit("CJump", {0, 2, 0});
    a.emit("LoadClosure", {2, info});
    a.emit("BinopConstRight_Sub_u32", {3, 1, 1});
    a.emit("CallFunction", {0, 4, 2, 0, 1, 2, 0});
    if (counting) {
        a.emit("BinopConstRight_Add_u32", {4, 4, 1});
        a.emit("Ret", {4, Copy});
    }
    a.patchJump(done, a.here());
    a.emit("Ret", {1, Copy});
    a.finishFunction(f);
    a.write<uint64_t>(info, f);
    return f;
}

} // namespace

TEST(Interpreter, FibonacciThroughScriptCalls)
{
    Assembler a = startImage();
    const size_t fib = assembleFib(a).entry; // fib(n) on u32 through a closure of itself
    Program program(a);
    EXPECT_EQ(program.call(fib, {10}), 55u);
    EXPECT_EQ(program.call(fib, {1}), 1u);
    EXPECT_EQ(program.call(fib, {20}), 6765u);
    EXPECT_FALSE(VME::isRunning());
}

TEST(Interpreter, LoopWithBackwardJumps)
{
    Assembler a = startImage();
    const size_t sum = assembleSum(a);
    Program program(a);
    EXPECT_EQ(program.call(sum, {100000}), 704982704u); // 4999950000 mod 2^32
    EXPECT_EQ(program.call(sum, {1}), 0u);
}

// A loop that never ends is reported to the long-run listeners after 100 ms;
// the listener marks the context dying and the loop stops at the next check,
// leaving without a result.
TEST(Interpreter, LongRunListenerStopsALoopThroughTheDyingFlag)
{
    Assembler a = startImage();
    const size_t f = a.beginFunction(2);
    a.emit("LoadBool", {1, 1});
    const size_t loop = a.emit("BinopConstRight_Add_u32", {2, 2, 1});
    a.emit("CJump", {12, 1, loop});
    a.emit("Ret", {2, Copy});
    a.finishFunction(f);
    Program program(a);
    std::vector<unsigned long long> reports;
    VME::Location where;
    KString file;
    auto handle = Runtime::instance()->longRunListeners.connect([&](Context* context, unsigned long long ms) {
        reports.push_back(ms);
        where = VME::currentLocation();
        file = VME::currentLocationFile();
        context->flags |= Context::Dying;
    });
    EXPECT_EQ(program.call(f, {}, 77), 77u);
    handle.disconnect();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_GE(reports[0], 100u);
    EXPECT_EQ(where.context, program.context());
    EXPECT_EQ(where.location, 12u); // the CJump's
    EXPECT_EQ(file, KString("unknown")); // no debug data
    EXPECT_FALSE(VME::isRunning());
}

// Typed operators through the three instruction forms, with the edge values:
// saturation, wrapping, remainder by zero, shift by 33, NaN comparisons.
TEST(Interpreter, TypedOperatorEdgeValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* op;
        uint64_t left, right, expected;
    };
    const uint32_t min32 = 0x80000000u;
    const Case cases[] = {
        {"Mod_i32", 7, 0, 0},
        {"Mod_i32", uint32_t(-7), 3, uint32_t(-1)},
        {"Mod_i32", min32, uint32_t(-1), 0},
        {"Mod_u32", 7, 0, 0},
        {"Add_i32", 2147483647, 1, 2147483647},
        {"Sub_i32", min32, 1, min32},
        {"Mul_i32", 65536, uint32_t(-65536), min32},
        {"Add_u32", 4294967295u, 1, 0},
        {"Sub_u32", 0, 1, 4294967295u},
        {"Shl_u32", 1, 33, 2},
        {"Shr_i32", uint32_t(-8), 1, uint32_t(-4)},
        {"Shr_u32", uint32_t(-8), 1, 0x7ffffffcu},
        {"AndNot_u32", 0xff, 0x0f, 0xf0},
        {"Gt_i32", uint32_t(-1), 0, 0},
        {"Gt_u32", uint32_t(-1), 0, 1},
        {"Eq_f64", cellOf(nan), cellOf(nan), 1},
        {"Ne_f64", cellOf(nan), cellOf(nan), 0},
        {"Gt_f64", cellOf(nan), cellOf(1), 0},
        {"Lt_f64", cellOf(nan), cellOf(1), 0},
        {"Ge_f64", cellOf(nan), cellOf(nan), 1},
        {"Le_f64", cellOf(nan), cellOf(1), 0},
        {"Div_f64", cellOf(1), cellOf(4), cellOf(0.25)},
        {"Mod_f64", cellOf(7.5), cellOf(2), cellOf(1.5)},
        {"Pow_f64", cellOf(2), cellOf(10), cellOf(1024)},
        {"Eq_ptr", 0x1234567800000001ull, 0x1234567800000001ull, 1},
        {"Ne_ptr", 0x1234567800000001ull, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.left) + " " + std::to_string(c.right));
        Assembler a = startImage();
        const size_t f = a.beginFunction(4);
        a.emit("LoadArgument", {1, 0});
        a.emit("LoadArgument", {2, 1});
        a.emit(std::string("Binop_") + c.op, {3, 1, 2});
        a.emit(std::string("BinopConstRight_") + c.op, {4, 1, c.right});
        a.emit("Binop_Ne_ptr", {4, 3, 4});
        const size_t bad = a.emit("CJump", {0, 4, 0});
        a.emit(std::string("BinopConstLeft_") + c.op, {4, 2, c.left});
        a.emit("Binop_Ne_ptr", {4, 3, 4});
        const size_t bad2 = a.emit("CJump", {0, 4, 0});
        a.emit("Ret", {3, Copy});
        a.patchJump(bad, a.here());
        a.patchJump(bad2, a.here());
        a.emit("LoadUIntPtr", {3, 0xdeadbeefdeadbeefull});
        a.emit("Ret", {3, Copy});
        a.finishFunction(f);
        Program program(a);
        EXPECT_EQ(program.call(f, {c.left, c.right}), c.expected);
    }
}

// Arguments beyond the count read as zero; constants and moves; a null
// result slot takes nothing.
TEST(Interpreter, ArgumentsConstantsAndMoves)
{
    Assembler a = startImage();
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 5});
    a.emit("Binop_Add_u32", {3, 1, 2});
    a.emit("Ret", {3, Copy});
    a.finishFunction(f);
    const size_t g = a.beginFunction(2);
    a.emit("LoadNumber", {1, cellOf(2.5)});
    a.emit("Move", {1, 2});
    a.emit("BinopConstLeft_Mul_f64", {2, 2, cellOf(4.0)});
    a.emit("Ret", {2, Copy});
    a.finishFunction(g);
    Program program(a);
    EXPECT_EQ(program.call(f, {41}), 41u);
    EXPECT_EQ(program.call(g), cellOf(10.0));

    std::vector<uint64_t> none;
    Ruda::VM::JSContext js = program.contextFor(none, nullptr);
    VME::run(&js, program.code(g));
    VME::run(&js, nullptr); // a function record without code
}

// A 100,000-deep recursion is stopped before the native stack runs out: one
// log line, and every level leaves without a result.
TEST(Interpreter, RunawayRecursionIsAbandoned)
{
    Assembler a = startImage();
    const size_t f = assembleRecursion(a, true);
    Program program(a);

    EXPECT_EQ(program.call(f, {600}), 600u); // deeper than the preview link lets a program go
    testing::internal::CaptureStdout();
    EXPECT_EQ(program.call(f, {100000}, 77), 77u);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("nested too deeply"), std::string::npos) << log;
    EXPECT_NE(log.find("the call is abandoned"), std::string::npos);
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log; // one line
    EXPECT_FALSE(VME::isRunning());
    EXPECT_EQ(program.call(f, {10}), 10u); // the next run starts afresh
}

// The call-depth budget is half of any stack limit, so it always ends inside
// the stack; small stacks too (a 1 MB floor once made it the whole stack).
TEST(Interpreter, StackBudgetIsHalfOfAnyStack)
{
    constexpr size_t MB = size_t(1) << 20;
    const struct {
        size_t limit;
        size_t budget;
    } cases[] = {
        {0, 4 * MB}, {256 * 1024, 128 * 1024}, {MB, MB / 2}, {2 * MB, MB}, {8 * MB, 4 * MB}, {64 * MB, 32 * MB}};
    for (const auto& c : cases) {
        EXPECT_EQ(VME::stackBudgetFor(c.limit), c.budget) << c.limit;
        if (c.limit) {
            EXPECT_LT(VME::stackBudgetFor(c.limit), c.limit);
        }
    }
}

// Deep chains are reported every 128 levels.
TEST(Interpreter, DeepCallListenersAtMultiplesOf128)
{
    Assembler a = startImage();
    const size_t f = assembleRecursion(a, false);
    Program program(a);
    std::vector<int> depths;
    auto handle = Runtime::instance()->deepCallListeners.connect([&](Context*, int depth) { depths.push_back(depth); });
    program.call(f, {300});
    handle.disconnect();
    EXPECT_EQ(depths, (std::vector<int>{128, 256}));
}

// The for-each source instructions run and make an expression; a
// null operand is accepted (and nothing is refused).
TEST(Interpreter, ForEachSourceInstructions)
{
    struct Case {
        const char* opcode;
        bool elementType; // the opcode takes an element type operand
    };
    const Case cases[] = {
        {"NewModelFExpr", false},
        {"NewNativeFExpr", false},
        {"NewArrayFExpr", true},
        {"NewRefFExpr", true},
        {"NewRangeFExpr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        Assembler a = startImage();
        const size_t f = a.beginFunction(3);
        a.emit("LoadUInt", {1, 0});
        if (c.elementType)
            a.emit(c.opcode, {0, 2, 1, 2});
        else
            a.emit(c.opcode, {0, 2, 1});
        a.emit("Ret", {2, Copy});
        a.finishFunction(f);
        Program program(a);
        // The expression lives in the frame's pool, which the return rewinds,
        // so only its making is checked here (the kinds are checked where
        // expressions are made natively, vm/tests/models).
        testing::internal::CaptureStdout();
        const uint64_t result = program.call(f, {}, 0);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.find("cannot run opcode"), std::string::npos) << log;
        EXPECT_NE(result, 0u);
    }
}

// Scope variables: a stack block for a plain function, a heap block for one
// whose scope outlives the call; StoreLoc then LoadLoc.
TEST(Interpreter, ScopeVariables)
{
    for (uint32_t flags : {0u, FrameFlags::HeapScope}) {
        Assembler a = startImage();
        const size_t layout =
            a.data32({16, 2, 0, uint32_t(-1), uint32_t(-1), uint32_t(-1), 8, uint32_t(-1), uint32_t(-1), uint32_t(-1)});
        const size_t f = a.beginFunction(3, flags, layout);
        a.emit("LoadArgument", {1, 0});
        a.emit("StoreLoc", {0, 8, 1});
        a.emit("LoadLoc", {2, 0, 8});
        a.emit("BinopConstRight_Add_u32", {2, 2, 1});
        a.emit("LoadLoc", {3, 0, 0});
        a.emit("Binop_Add_u32", {2, 2, 3});
        a.emit("Ret", {2, Copy});
        a.finishFunction(f);
        Program program(a);
        EXPECT_EQ(program.call(f, {41}), 42u) << flags;
    }
}

// The fifth nested evaluation of a self-recursive binding halts with the
// script backtrace and the recursion message; the count returns to zero.
TEST(Interpreter, BindingRecursionHalts)
{
    Assembler a = startImage();
    const size_t info = a.here();
    a.data({0});
    const size_t f = a.beginFunction(3, FrameFlags::Binding);
    a.emit("LoadClosure", {1, info});
    a.emit("CallFunction", {0, 2, 1, 0, 0, 0, 0});
    a.emit("LoadUInt", {2, 1});
    a.emit("Ret", {2, Copy});
    a.finishFunction(f);
    a.write<uint64_t>(info, f);
    Program program(a);

    BindingInstance instance;
    CurrentBinding binding;
    binding.evaluated = &instance;
    Runtime* runtime = Runtime::instance();
    runtime->binding = &binding;
    testing::internal::CaptureStdout();
    EXPECT_EQ(program.call(f), 1u);
    const std::string log = testing::internal::GetCapturedStdout();
    runtime->binding = nullptr;
    const size_t trace = log.find("Kivo Backtrace:");
    ASSERT_NE(trace, std::string::npos) << log;
    EXPECT_NE(log.find("    5 unknown"), std::string::npos) << log;
    EXPECT_EQ(log.find("    6 "), std::string::npos) << log;
    EXPECT_GT(log.find(BindingInstance::recursionMessage()), trace);
    EXPECT_EQ(instance.depth(), 0u);
}

// Named arguments travel through a call's list; the callee tests and reads
// them, and an absent one reads its default (zero).
TEST(Interpreter, NamedAndOptionalArguments)
{
    Assembler a = startImage();
    const size_t info = a.here();
    a.data({0});
    const size_t callee = a.beginFunction(4);
    a.emit("LoadOptTest", {1, 7});
    a.emit("LoadOptArgument", {0, 2, 7});
    a.emit("LoadOptArgument", {0, 3, 8});
    a.emit("BinopConstRight_Mul_u32", {1, 1, 1000});
    a.emit("Binop_Add_u32", {1, 1, 2});
    a.emit("Binop_Add_u32", {1, 1, 3});
    a.emit("Ret", {1, Copy});
    a.finishFunction(callee);
    a.write<uint64_t>(info, callee);
    const size_t named = a.data32({1, 7, 3});
    const size_t caller = a.beginFunction(4);
    a.emit("LoadClosure", {1, info});
    a.emit("LoadUInt", {3, 42});
    a.emit("CallFunction", {0, 2, 1, 0, 0, 0, named});
    a.emit("CallFunction", {0, 4, 1, 0, 0, 0, 0});
    a.emit("BinopConstRight_Mul_u32", {2, 2, 10});
    a.emit("Binop_Add_u32", {2, 2, 4});
    a.emit("Ret", {2, Copy});
    a.finishFunction(caller);
    Program program(a);
    EXPECT_EQ(program.call(caller), 10420u); // (1000 + 42) * 10 + 0
}

// Cast to a registered class: the object when its class inherits the target,
// else null (also for a null object).
TEST(Interpreter, CastToARegisteredClass)
{
    auto indexOf = [](MetaObject* meta) {
        for (uint32_t i = 0; i < TypeRegistry::classCount(); ++i) {
            if (TypeRegistry::classAt(i) == meta)
                return i;
        }
        return TypeRegistry::registerClass(meta);
    };
    const uint64_t nativeClass = (uint64_t(indexOf(TestNative::staticMetaObject())) << 4) | 8;
    const uint64_t otherClass = (uint64_t(indexOf(TestOther::staticMetaObject())) << 4) | 8;
    Assembler a = startImage();
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    const size_t cast = a.emit("Cast", {3, 1, 0});
    a.emit("Ret", {3, Copy});
    a.finishFunction(f);
    TestNative native;
    const uint64_t object = reinterpret_cast<uintptr_t>(static_cast<Object*>(&native));
    for (auto [target, argument, expected] : {std::tuple<uint64_t, uint64_t, uint64_t>{nativeClass, object, object},
             {otherClass, object, 0}, {nativeClass, 0, 0}, {0, object, 0}}) {
        a.write<uint64_t>(cast + 16, target);
        Program program(a);
        EXPECT_EQ(program.call(f, {argument}), expected) << target;
    }
}
