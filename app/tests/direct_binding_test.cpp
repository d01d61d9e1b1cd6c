// Bindings selected straight from their tree give exactly the records the
// general path (scan, IR, peephole, selection) gives. In the checked mode
// every binding the direct path takes is compiled both ways and the two
// selections compared; a compile with the direct path and one without it
// must also give the same module bytes and the same errors. Checked on a
// table of binding shapes, on every fixtures/run project and on a generated
// project of the compile benchmarks.
#include "app/tests/support/compile_test_support.h"
#include "app/tests/support/compound_segments.h"
#include "bench/support/generated_project.h"
#include "compiler/codegen/direct_binding.h"
#include "compiler/components/compiler.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/text_files.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using KivoTest::moduleBody;
using Ruda::DirectBindingMode;

struct Compiled {
    std::string module;
    std::vector<std::string> errors;
};

Compiled compileIn(const fs::path& main, DirectBindingMode mode)
{
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    Ruda::setDirectBindingMode(mode);
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    Compiled out;
    {
        Helium::Compiler compiler;
        out.module = moduleBody(compiler.compile(FS::Path(drive, KString::fromUtf8(main.string()))));
        out.errors = KivoTest::errorTexts(compiler.errors());
    }
    drive->release();
    Ruda::setDirectBindingMode(DirectBindingMode::On);
    return out;
}

// Compiles main checked, then without and with the direct path: no
// selection differs, and the modules and errors are the same. Returns the
// bindings (and anchors' functions) the direct path took.
Ruda::DirectBindingCounts expectGeneralPathsRecords(const fs::path& main)
{
    Ruda::resetDirectBindingCounts();
    const Compiled checked = compileIn(main, DirectBindingMode::Checked);
    const Ruda::DirectBindingCounts counts = Ruda::directBindingCounts();
    EXPECT_EQ(counts.differing, 0u) << main;
    EXPECT_EQ(counts.checked, counts.taken) << main;
    EXPECT_EQ(counts.anchorsDiffering, 0u) << main;
    EXPECT_EQ(counts.anchorsChecked, counts.anchorsTaken) << main;
    EXPECT_EQ(counts.methodsDiffering, 0u) << main;
    EXPECT_EQ(counts.methodsChecked, counts.methodsTaken) << main;
    const Compiled general = compileIn(main, DirectBindingMode::Off);
    const Compiled direct = compileIn(main, DirectBindingMode::On);
    // Compared as a whole: a module is too long to print.
    EXPECT_TRUE(direct.module == general.module) << main;
    EXPECT_TRUE(checked.module == general.module) << main;
    EXPECT_EQ(direct.errors, general.errors) << main;
    return counts;
}

uint64_t expectGeneralPathsBytes(const fs::path& main)
{
    return expectGeneralPathsRecords(main).taken;
}

class ScratchProject {
public:
    ScratchProject() : root(KivoTest::scratchFolder("direct_binding")) { }
    ~ScratchProject()
    {
        if (!root.empty()) {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    }
    ScratchProject(const ScratchProject&) = delete;
    ScratchProject& operator=(const ScratchProject&) = delete;

    fs::path write(const std::string& name, const std::string& text) const
    {
        const fs::path file = fs::path(root) / name;
        KivoTest::writeText(file, text);
        return file;
    }

    const std::string root;
};

TEST(DirectBindings, TakenShapesSelectTheGeneralPathsRecordsAndOthersFallBack)
{
    struct Row {
        const char* type;
        const char* expression;
        bool taken;
    };
    const Row rows[] = {
        {"Int", "a * 3 + 0", true},
        {"Int", "(a + 1) * (c - 1)", true},
        // A literal on the left puts the right operand in a temp.
        {"Int", "3 * a", true},
        {"Int", "2 + 3", true},
        // A property read as an operand is loaded after the other operand's code.
        {"Int", "a * (c + 1)", true},
        {"Int", "a % 7 + c * 5 - (a - c) * (c + a * a)", true},
        {"Int", "((a))", true},
        {"Int", "2147483647 - a", true},
        {"Int", "b0 + a", true},
        // A conditional: the general path lays the false arm out before the
        // true one, whose temps it numbers first.
        {"Int", "a > c ? a : c", true},
        {"Int", "a > c ? a - 2 : c + 2", true},
        {"Int", "(a + 1 <= c * 2) ? 3 : a * (c - 1)", true},
        {"Int", "2 < a ? (a) : 1", true},
        // An Int value bound to a Float property is converted at the end.
        {"Float", "a * 3", true},
        {"Float", "a", true},
        {"Float", "a > c ? a : c + 1", true},
        {"Float", "7", false},
        // A call of one of the object's methods with one Int argument.
        {"Int", "f(a * 2 + 1)", true},
        {"Int", "f(a)", true},
        {"Int", "f(3)", true},
        {"Float", "f(c - 1)", true},
        // Not Int arithmetic, or not of the direct form: the general path.
        {"Int", "a == c ? a : c", false},
        {"Int", "a > c ? (c > a ? 1 : 2) : 3", false},
        {"Int", "g(a, c)", false},
        {"Int", "f(a) + 1", false},
        {"Int", "h(a)", false},
        {"Int", "-a", false},
        {"Float", "2147483648 + a", false},
        {"Float", "d + 1", false},
        {"Float", "a * 1.5", false},
        {"Bool", "a > c", false},
        {"Int", "inner.k + 1", false},
    };
    std::string text = "Item {\n    property Int a: 2\n    property Int c: 3\n    property Float d: 1.5\n"
                       "    function f(Int n) -> Int { return n + 1 }\n"
                       "    function g(Int n, Int m) -> Int { return n + m }\n"
                       "    function h(Float n) -> Int { return 1 }\n"
                       "    Item as inner {\n        property Int k: 4\n    }\n";
    size_t taken = 0;
    for (size_t i = 0; i < std::size(rows); ++i) {
        text +=
            "    property " + std::string(rows[i].type) + " b" + std::to_string(i) + ": " + rows[i].expression + "\n";
        taken += rows[i].taken ? 1 : 0;
    }
    text += "}\n";
    const ScratchProject project;
    ASSERT_FALSE(project.root.empty());
    const fs::path main = project.write("App.kivo", text);
    EXPECT_EQ(expectGeneralPathsBytes(main), taken);
    const std::vector<std::string> errors = compileIn(main, DirectBindingMode::On).errors;
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? std::string() : errors.front());
}

TEST(DirectBindings, ABrokenBindingReportsWhatTheGeneralPathReports)
{
    const ScratchProject project;
    ASSERT_FALSE(project.root.empty());
    const fs::path main = project.write("App.kivo",
        "Item {\n    property Int a: 2\n    property Int b: a + missing * 2\n    property Int c: a * 2\n}\n");
    EXPECT_EQ(expectGeneralPathsBytes(main), 1u);
    EXPECT_FALSE(compileIn(main, DirectBindingMode::On).errors.empty());
}

// Names are resolved once for the bindings of one object in one file: the
// same name read by another object's or another file's bindings, where it is
// another member (or a method instead of a property), is asked again.
TEST(DirectBindings, ANameIsTheMemberOfEachBindingsOwnObjectAndFile)
{
    const ScratchProject project;
    ASSERT_FALSE(project.root.empty());
    project.write("Other.kivo", "Item {\n    property Int a: 7\n    property Int b5: a + 2\n}\n");
    const fs::path main = project.write("App.kivo",
        "Item {\n"
        "    property Int k: 1\n"
        "    property Int a: 2\n"
        "    function f(Int n) -> Int { return n + 1 }\n"
        "    property Int b0: a + k\n"
        "    Item {\n"
        "        property Int a: 5\n"
        "        property Int f: 3\n"
        "        property Int b1: a * 2\n"
        "        property Int b2: f + a\n"
        "    }\n"
        "    property Int b3: f(a)\n"
        "    Other { }\n"
        "    property Int b4: a - k\n"
        "}\n");
    EXPECT_EQ(expectGeneralPathsBytes(main), 6u);
}

// Methods of plain Int code: the general path numbers temps it leaves
// unused, folds an operator's temp into the local or result it is moved to,
// reuses the formal reads made before the first branch, lays out an if's
// later statements before its return and a loop's exit before its body, and
// repeats a loop's test of temps and constants at the jump back.
TEST(DirectMethods, TakenShapesSelectTheGeneralPathsRecordsAndOthersFallBack)
{
    struct Row {
        const char* signature;
        const char* body;
        bool taken;
    };
    const Row rows[] = {
        {"Int n", "var total = 0\n for (var i = 0; i < n; i++) {\n total += i * 3 + 1\n }\n return total", true},
        {"Int x, Int y", "if (x > y) {\n return x - y * 3\n }\n return y - x + 3", true},
        {"Int x, Int y", "return x * y - x", true},
        {"Int n", "var t = n * 2\n var u = t + 1\n return u", true},
        {"Int n", "var a = n\n var b = 5\n var c = a\n b = n\n c = 7\n a = b\n return a + c", true},
        // A test of temps and constants is repeated at the loop's jump back.
        {"Int n", "var t = 0\n for (var i = 0; i < 10; i++) {\n t -= i\n t *= 2\n }\n t += 3\n return t", true},
        {"Int n", "var s = n * 1\n for (var i = 0; i < n; i++) {\n s += n % 3\n }\n return s + n", true},
        {"Int n, Int m", "var s = n\n for (var i = 1; i <= m; i++) {\n s = s * 2 + i\n }\n return s - m", true},
        {"Int x, Int y", "var d = x - y\n if (d >= 2) {\n return d\n }\n var e = 2 + 3\n e += x\n return e * y", true},
        {"Int x, Int y", "if (3 < x + y) {\n return x\n }\n return 5", true},
        {"Int x", "var q = x\n return q + x", true},
        {"", "return 2 * 3", true},
        {"Int n",
            "var t = 1\n for (var i = n; i > 0; i++) {\n i += 1\n t = (t % 7) * (i - n)\n }\n var r = t * 2\n return r",
            true},
        {"Int x, Int y", "var k = 4\n if (x * 2 <= y) {\n return k\n }\n k = y\n return k", true},
        {"Int x, Int y", "var m = x\n if (y < 7) {\n return y\n }\n return m % y", true},
        // Bitwise operators in values, equality in tests.
        {"Int x, Int y", "return (x & 7) | (y |^ 3) + (x << 2 >> 1)", true},
        {"Int n", "var s = 0\n for (var i = 1; i <= n; i++) {\n s = s + (i & 7)\n }\n return s", true},
        {"Int x, Int y", "if (x == y) {\n return x | 1\n }\n return y", true},
        {"Int n", "var t = 0\n for (var i = 0; i != n; i++) {\n t += i\n }\n return t", true},
        {"Int n", "var t = 5\n for (var i = 0; i != 8; i++) {\n t = t << 1\n }\n return t", true},
        {"Int x", "return (x)", false},
        // Not of the direct form: the general path.
        {"Int x", "if (x > 1) {\n return 1\n } else {\n return 2\n }", false},
        {"Int x", "var t = x\n t++\n return t", false},
        {"Int x", "return -x", false},
        {"Int x", "return x + a", false},
        {"Float x", "return 1", false},
        {"Int n", "var t = 0\n for (var i = 0; i < n; i++) {\n if (t > 3) {\n return t\n }\n t += 1\n }\n return t",
            false},
        // A statement refused before the loop: the walk stops with no loop variable declared.
        {"Int n", "var t = -n\n for (var i = 0; i < n; i++) {\n t += i\n }\n return t", false},
    };
    std::string text = "Item {\n    property Int a: 2\n";
    size_t taken = 0;
    for (size_t i = 0; i < std::size(rows); ++i) {
        text += "    function f" + std::to_string(i) + "(" + rows[i].signature + ") -> Int {\n " + rows[i].body +
            "\n    }\n";
        taken += rows[i].taken ? 1 : 0;
    }
    text += "}\n";
    const ScratchProject project;
    ASSERT_FALSE(project.root.empty());
    const fs::path main = project.write("App.kivo", text);
    EXPECT_EQ(expectGeneralPathsRecords(main).methodsTaken, taken);
    const std::vector<std::string> errors = compileIn(main, DirectBindingMode::On).errors;
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? std::string() : errors.front());
}

// A local or formal named like a type is an error of the general path's
// (and its uses unknown types): the direct path leaves such a method to it.
TEST(DirectMethods, AMethodWithATypeLikeNameReportsWhatTheGeneralPathReports)
{
    const ScratchProject project;
    ASSERT_FALSE(project.root.empty());
    const fs::path main = project.write("App.kivo",
        "Item {\n"
        "    function f(Int x) -> Int {\n        var Big = x * 2\n        return Big + 1\n    }\n"
        "    function g(Int x) -> Int {\n        var big = x * 2\n        return big + 1\n    }\n"
        "}\n");
    EXPECT_EQ(expectGeneralPathsRecords(main).methodsTaken, 1u);
    EXPECT_FALSE(compileIn(main, DirectBindingMode::On).errors.empty());
}

// A shift whose count is not a literal is an error of the general path's
// (the count must fit an unsigned Int): the direct path leaves it to it.
TEST(DirectMethods, AShiftByAValueReportsWhatTheGeneralPathReports)
{
    const ScratchProject project;
    ASSERT_FALSE(project.root.empty());
    const fs::path main = project.write("App.kivo",
        "Item {\n"
        "    function f(Int x, Int y) -> Int {\n        return x << y\n    }\n"
        "    function g(Int x) -> Int {\n        return 2 >> x\n    }\n"
        "    function h(Int x) -> Int {\n        return x << 3 >> 1\n    }\n"
        "}\n");
    EXPECT_EQ(expectGeneralPathsRecords(main).methodsTaken, 1u);
    EXPECT_EQ(compileIn(main, DirectBindingMode::On).errors.size(), 2u);
}

TEST(DirectBindings, EveryFixtureAndTheGeneratedProjectCompileToTheGeneralPathsBytes)
{
    uint64_t taken = 0;
    uint64_t anchors = 0;
    for (const fs::path& fixture : KivoTest::runFixturesCompiledHere()) {
        const Ruda::DirectBindingCounts counts = expectGeneralPathsRecords(fixture / "App.kivo");
        taken += counts.taken;
        anchors += counts.anchorsTaken;
    }
    EXPECT_GT(taken, 0u);
    EXPECT_GT(anchors, 0u);

    // The benchmarks' files: each file's 19 bindings and its state value are
    // Int arithmetic, conditionals and calls over its own members, and its
    // two anchored items each have a position and a size function.
    constexpr int Files = 20;
    const ScratchProject project;
    ASSERT_FALSE(project.root.empty());
    for (const auto& [name, fileText] : BenchProject::projectFiles(Files, 20, 4))
        project.write(name, fileText);
    const Ruda::DirectBindingCounts counts = expectGeneralPathsRecords(fs::path(project.root) / "Main.kivo");
    EXPECT_EQ(counts.taken, uint64_t(Files * 20));
    EXPECT_EQ(counts.anchorsTaken, uint64_t(Files * 4));
    // Its methods: each file's counting loop and branch.
    EXPECT_EQ(counts.methodsTaken, uint64_t(Files * 4));
}

} // namespace
