// Selected IR run on the interpreter: each program is selected, loaded as a
// module, accepted by the module verifier and run; results as one table.

#include "support/isel_programs.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/task.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Run = std::function<std::string(IselTest::Loaded&)>;

struct Case {
    const char* name;
    std::function<void(IselTest::Program&)> build;
    Run run;
    std::string expected;
};

Run number(uint64_t argument)
{
    return
        [argument](IselTest::Loaded& loaded) { return std::to_string(static_cast<int32_t>(loaded.run({argument}))); };
}

Run text(uint64_t argument)
{
    return [argument](IselTest::Loaded& loaded) {
        KString result;
        loaded.run({argument}, reinterpret_cast<uintptr_t>(&result));
        return result.toStdString();
    };
}

uint64_t word(const void* address)
{
    return reinterpret_cast<uintptr_t>(address);
}

// The waiter suspends on a pending task; completing the task resumes it.
std::string awaitThenComplete(IselTest::Loaded& loaded)
{
    Ruda::TaskVoid task;
    KString out("<"), piece("done");
    loaded.run({word(&task), word(&out), word(&piece)});
    const std::string before = out.toStdString();
    piece = KString("changed"); // the waiter kept a copy of its own
    task.complete();
    return before + "|" + out.toStdString();
}

std::string awaitDone(IselTest::Loaded& loaded)
{
    Ruda::TaskVoid task = Ruda::TaskVoid::completed();
    KString out("<"), piece("now");
    loaded.run({word(&task), word(&out), word(&piece)});
    return out.toStdString();
}

// A native member for the standard-library call: receiver * argument + the
// named "offset" (name id 9).
int32_t scaledMember()
{
    static const int32_t index = [] {
        Ruda::VM::NativeMember record;
        record.owner = Ruda::VM::StdlibOwner::TypeMembers;
        record.receiverType = 2;
        record.name = "scaled";
        // Its one named option: id 9, an Int ({count, then id, name, type word}).
        static const uint64_t options[4] = {1, 9, 0, uint64_t(Ruda::idOf(Ruda::ValueType::Int)) * 16};
        record.namedArguments = options;
        record.implementation = [](Ruda::VM::JSContext* call) {
            const uint64_t* offset = call->namedArgument(9);
            const uint64_t receiver = reinterpret_cast<uintptr_t>(call->self);
            *call->result = receiver * call->arguments[0] + (offset ? *offset : 0);
        };
        return static_cast<int32_t>(Ruda::VM::nativeMemberTable().append(record));
    }();
    return index;
}

// The sum of an Array of Int, all of it and a prefix.
std::string arraySum(IselTest::Loaded& loaded)
{
    Ruda::VM::ArrayVoid array =
        Ruda::VM::ArrayVoid::adopt(new Ruda::VM::ArrayInterfaceT<int32_t>(std::vector<int32_t>{10, 20, 30, -5}));
    return std::to_string(static_cast<int32_t>(loaded.run({word(&array), 4}))) + " " +
        std::to_string(static_cast<int32_t>(loaded.run({word(&array), 2})));
}

TEST(BytecodeExecution, SelectedProgramsRun)
{
    auto appends = [](IselTest::Program& p) { IselTest::buildAppends(p, KString::fromLiteral("ab")); };
    const std::vector<Case> cases = {
        {"fib", IselTest::buildFib, number(20), "6765"},
        {"fib base case", IselTest::buildFib, number(1), "1"},
        {"loop", [](IselTest::Program& p) { IselTest::buildSumLoop(p); }, number(1000), "500500"},
        {"loop not entered", [](IselTest::Program& p) { IselTest::buildSumLoop(p); }, number(0), "0"},
        {"masked loop", [](IselTest::Program& p) { IselTest::buildSumLoop(p, 7); }, number(16), "56"},
        {"closure", IselTest::buildClosure, number(10), "15"},
        {"string building", appends, text(4), "abababab"},
        {"empty string", appends, text(0), ""},
        {"standard-library call with a named argument",
            [](IselTest::Program& p) { IselTest::buildNativeCall(p, scaledMember()); }, number(6), "142"},
        {"array sum", IselTest::buildArraySum, arraySum, "55 30"},
        {"await, resumed by the completion", IselTest::buildAwaiter, awaitThenComplete, "<|<done"},
        {"await on a done task", IselTest::buildAwaiter, awaitDone, "<now"},
    };
    for (const Case& c : cases) {
        IselTest::Program program;
        c.build(program);
        IselTest::Loaded loaded(program);
        ASSERT_TRUE(loaded.errors().empty()) << c.name << ": " << loaded.errors()[0].message;
        ASSERT_TRUE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.verdict(), "") << c.name;
        EXPECT_EQ(c.run(loaded), c.expected) << c.name;
    }
}

} // namespace
