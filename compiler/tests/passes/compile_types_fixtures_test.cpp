/*
 * Compiles every project folder under the compile_types fixtures and compares the printed result
 * with a stored text, so a new case needs a folder and no new code.
 */
#include "compiler/components/compiler.h"
#include "compiler/tests/support/project_compile.h"
#include "compiler/tests/support/project_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as they are on disk, so the comparison is exact. A file that
// can't be opened yields an empty string, not an error, which is why callers test for existence
// first.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// Each folder is a project whose main file is Main.kivo, compiled types only
// unless its options.txt gives another option word (hexadecimal); the
// printed result must equal its expected.txt.
TEST(CompileTypesFixtures, EveryProjectPrintsItsExpectedFile)
{
    const fs::path root = fs::path(KIVO_FIXTURES_DIR) / "compile_types";
    ASSERT_TRUE(fs::is_directory(root)) << root;
    std::vector<fs::path> cases;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        if (entry.is_directory())
            cases.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting gives the same sequence on every run.
    std::sort(cases.begin(), cases.end());
    // Without this, a directory holding no project folders would pass with nothing compared.
    ASSERT_FALSE(cases.empty());
    for (const fs::path& folder : cases) {
        SCOPED_TRACE(folder.filename().string());
        uint32_t options = Helium::Compiler::NoSuggestionPasses;
        // Base 16 means a file containing 10 gives option word 16. Text that doesn't start with a
        // number makes stoul throw.
        if (fs::exists(folder / "options.txt"))
            options = uint32_t(std::stoul(readFile(folder / "options.txt"), nullptr, 16));
        const std::unique_ptr<CompiledProject> project =
            compileProject(readProjectFolder(folder.string(), "p/"), "p/Main.kivo", options);
        ASSERT_TRUE(fs::exists(folder / "expected.txt"));
        EXPECT_EQ(printProject(*project), readFile(folder / "expected.txt"));
    }
}
