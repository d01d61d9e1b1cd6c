#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace {

struct Captured {
    int status;
    std::string out;
    std::string err;
};

std::string readAll(std::FILE* f)
{
    std::string text;
    std::rewind(f);
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

Captured run(const std::vector<std::string>& words)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::vector<KString> args;
    for (const std::string& w : words)
        args.push_back(KString::fromUtf8(w));
    Captured c;
    c.status = Kivo::runCommandLine(KString::fromLiteral("kivo"), std::move(args), out, err);
    c.out = readAll(out);
    c.err = readAll(err);
    std::fclose(out);
    std::fclose(err);
    return c;
}

std::string shortUsage()
{
    std::string text = "Usage: kivo\n";
    for (const Kivo::OptionRow& row : Kivo::optionTable()) {
        if (Kivo::isBuilt(row) && row.shortUsage)
            text += std::string("       kivo ") + row.usage + "\n";
    }
    return text;
}

std::string fullUsage()
{
    std::string text = shortUsage();
    for (const Kivo::OptionRow& row : Kivo::optionTable()) {
        if (Kivo::isBuilt(row) && !row.shortUsage)
            text += std::string("       kivo ") + row.usage + "\n";
    }
    return text;
}

// The environment's start loads its IDE module from the checkout named by
// KIVO_SOURCE_ROOT: the fixtures' ide/ui/ while a test runs, so that the start
// reaches the missing controller.
class FixtureIdeSources {
public:
    FixtureIdeSources()
    {
        const char* old = std::getenv("KIVO_SOURCE_ROOT");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("KIVO_SOURCE_ROOT", KIVO_FIXTURES_DIR "/", 1);
    }
    ~FixtureIdeSources()
    {
        if (m_had)
            ::setenv("KIVO_SOURCE_ROOT", m_old.c_str(), 1);
        else
            ::unsetenv("KIVO_SOURCE_ROOT");
    }
    FixtureIdeSources(const FixtureIdeSources&) = delete;
    FixtureIdeSources& operator=(const FixtureIdeSources&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

TEST(CommandLine, VersionAndHelp)
{
    const FixtureIdeSources sources;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"-version"}, 0, "internal\n", ""},
        {{"-version", "-help"}, 0, "internal\n", ""}, // only the first word counts
        {{"-help"}, 0, fullUsage(), ""},
        {{"-help", "-version"}, -1, "", shortUsage()},
        {{"-psn_0_12345", "-version"}, 0, "internal\n", ""},
        {{"-nonsense"}, -1, "", shortUsage()},
        {{"-Version"}, -1, "", shortUsage()}, // matching is case-sensitive
        {{"-profile", "a", "-help"}, 0, fullUsage(), ""},
    };
    for (const Case& c : cases) {
        Captured r = run(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
}

} // namespace

namespace {

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `kivo -compile` on a copy of a fixture project in a fresh folder and
// gives its output with the folder's path taken out, and its status.
// mainFile names the file given to the tool; with asFolder it is made as an
// empty folder first.
std::pair<std::string, int> compileFixture(const char* name, const char* mainFile = "App.kivo", bool asFolder = false)
{
    const std::filesystem::path source = std::filesystem::path(KIVO_FIXTURES_DIR) / name;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
        ("kivo-compile-" + std::to_string(::getpid()) + "-" + source.filename().string());
    std::filesystem::remove_all(folder);
    std::filesystem::copy(source, folder, std::filesystem::copy_options::recursive);
    if (asFolder)
        std::filesystem::create_directory(folder / mainFile);
    const std::string command = std::string(KIVO_EXECUTABLE) + " -compile '" + (folder / mainFile).string() + "'";
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[512];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int raw = pipe ? ::pclose(pipe) : -1;
    const int status = raw == -1 || !WIFEXITED(raw) ? -1 : WEXITSTATUS(raw);
    std::filesystem::remove_all(folder);
    const std::string prefix = folder.string() + "/";
    for (size_t at; (at = output.find(prefix)) != std::string::npos;)
        output.erase(at, prefix.size());
    return {output, status};
}

} // namespace

TEST(CommandLine, CompileCheckOfProjects)
{
    for (const char* name : {"projects/clean", "projects/broken", "projects/machines", "projects/duplicate_ids",
             "projects/empty_component", "run/hello", "run/broken"}) {
        const auto [output, status] = compileFixture(name);
        const std::string expected =
            readText(std::filesystem::path(KIVO_FIXTURES_DIR) / (std::string(name) + ".expected"));
        EXPECT_EQ(output, expected) << name;
        // A status of 1 after "Compile FAIL", 0 after "Compile OK".
        const int failed = expected.rfind("Compile FAIL", 0) == 0 ? 1 : 0;
        EXPECT_EQ(status, failed) << name;
    }
    EXPECT_EQ(run({"-compile"}).status, -1);
}

TEST(CommandLine, CompileCheckSaysWhyAMainFileIsUnusable)
{
    struct Case {
        const char* mainFile;
        bool asFolder;
        const char* expected;
    };
    const Case cases[] = {
        {"Missing.kivo", false, "Compile FAIL\n    Missing.kivo:-1:-1:Main file not found\n"},
        {"Widgets.kivo", true, "Compile FAIL\n    Widgets.kivo:-1:-1:Main file is a folder\n"},
    };
    for (const Case& c : cases) {
        const auto [output, status] = compileFixture("projects/clean", c.mainFile, c.asFolder);
        EXPECT_EQ(output, c.expected) << c.mainFile;
        EXPECT_EQ(status, 1) << c.mainFile;
    }
}

// A syntax error in a file the main file uses is reported as it stands, with
// no position-less complaint about a missing element in front of it.
TEST(CommandLine, CompileCheckOfAUsedFileWithASyntaxError)
{
    const auto [output, status] = compileFixture("loader/used_syntax_error");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output.rfind("Compile FAIL\n    Card.kivo:", 0), 0u) << output;
    EXPECT_NE(output.find("Syntax error"), std::string::npos) << output;
    EXPECT_EQ(output.find("-1:-1"), std::string::npos) << output;
    EXPECT_EQ(output.find("Element declaration expected"), std::string::npos) << output;
}
