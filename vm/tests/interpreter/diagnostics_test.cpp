#include "core/log/klog.h"
#include "vm/interpreter/vme.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace Ruda::VM;

namespace {

// A chain of n frames without debug data, innermost first; frame 3 was
// writing a binding's value.
struct Chain {
    explicit Chain(int n) : frames(n)
    {
        for (int i = 0; i + 1 < n; ++i)
            frames[i].previous = &frames[i + 1];
        if (n >= 3)
            frames[2].assigning = 1;
    }
    std::vector<ActivationRecord> frames;
    ActivationRecord* innermost() { return &frames[0]; }
};

std::string written(ActivationRecord* from, unsigned limit)
{
    std::ostringstream out;
    VME::writeBacktrace(from, out, limit, VME::ScriptFrames);
    return out.str();
}

} // namespace

TEST(Diagnostics, BacktraceLimits)
{
    Chain five(5);
    const std::string all = "Kivo Backtrace:\n    1 unknown\n    2 unknown\n    3 unknown (assigning)\n"
                            "    4 unknown\n    5 unknown";
    EXPECT_EQ(written(five.innermost(), ~0u), all);
    EXPECT_EQ(written(five.innermost(), 5), all);
    EXPECT_EQ(written(five.innermost(), 4),
        "Kivo Backtrace:\n    1 unknown\n    2 unknown\n    ...\n    4 unknown\n    5 unknown");
    // No leading frame: the gap's own line break follows the heading's.
    EXPECT_EQ(written(five.innermost(), 1), "Kivo Backtrace:\n\n    ...\n    5 unknown");

    Chain one(1);
    EXPECT_EQ(written(one.innermost(), ~0u), "Kivo Backtrace:\n    1 unknown");
}

TEST(Diagnostics, NothingRunning)
{
    EXPECT_FALSE(VME::isRunning());
    EXPECT_EQ(VME::currentLocation().context, nullptr);
    EXPECT_EQ(VME::currentLocation().location, 0u);
    EXPECT_TRUE(VME::currentLocationFile().isEmpty());
    testing::internal::CaptureStdout();
    VME::logBacktrace();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The log writer gives the same text as the stream writer for frames
// without locations.
TEST(Diagnostics, LogRecordBacktrace)
{
    Chain five(5);
    testing::internal::CaptureStdout();
    {
        KLog record(static_cast<const void*>(nullptr));
        VME::logBacktraceTo(five.innermost(), record, 4, VME::ScriptFrames);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Kivo Backtrace:"), std::string::npos) << log;
    EXPECT_NE(log.find("    2 unknown\n    ...\n    4 unknown"), std::string::npos) << log;
}

// Native frames are symbolised and demangled (the binaries export their
// symbols): this test's own function appears by its C++ name.
TEST(Diagnostics, NativeBacktraceNamesFunctions)
{
    const std::string trace = VME::nativeBacktrace().toStdString();
    EXPECT_EQ(trace.rfind("    ", 0), 0u);
    EXPECT_NE(trace.find("Diagnostics_NativeBacktraceNamesFunctions_Test::TestBody()"), std::string::npos) << trace;
}
