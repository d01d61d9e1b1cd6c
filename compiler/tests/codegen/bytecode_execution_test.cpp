// Selected IR run on the interpreter: each program is selected, loaded as a
// module, accepted by the module verifier and run; results as one table.

#include "support/isel_programs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

namespace {

struct Case {
    const char* name;
    std::function<void(IselTest::Program&)> build;
    uint64_t argument;
    std::variant<int64_t, std::string> expected;
};

TEST(BytecodeExecution, SelectedProgramsRun)
{
    const std::vector<Case> cases = {
        {"fib", IselTest::buildFib, 20, int64_t(6765)},
        {"fib base case", IselTest::buildFib, 1, int64_t(1)},
        {"loop", [](IselTest::Program& p) { IselTest::buildSumLoop(p); }, 1000, int64_t(500500)},
        {"loop not entered", [](IselTest::Program& p) { IselTest::buildSumLoop(p); }, 0, int64_t(0)},
        {"masked loop", [](IselTest::Program& p) { IselTest::buildSumLoop(p, 7); }, 16, int64_t(56)},
        {"closure", IselTest::buildClosure, 10, int64_t(15)},
        {"string building", [](IselTest::Program& p) { IselTest::buildAppends(p, KString::fromLiteral("ab")); }, 4,
            std::string("abababab")},
        {"empty string", [](IselTest::Program& p) { IselTest::buildAppends(p, KString::fromLiteral("ab")); }, 0,
            std::string("")},
    };
    for (const Case& c : cases) {
        IselTest::Program program;
        c.build(program);
        IselTest::Loaded loaded(program);
        ASSERT_TRUE(loaded.errors().empty()) << c.name << ": " << loaded.errors()[0].message;
        ASSERT_TRUE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.verdict(), "") << c.name;
        if (const int64_t* number = std::get_if<int64_t>(&c.expected)) {
            EXPECT_EQ(static_cast<int32_t>(loaded.run({c.argument})), *number) << c.name;
        } else {
            KString text;
            loaded.run({c.argument}, reinterpret_cast<uintptr_t>(&text));
            EXPECT_EQ(text.toStdString(), std::get<std::string>(c.expected)) << c.name;
        }
    }
}

} // namespace
