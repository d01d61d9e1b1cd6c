// Counting a find text over a project folder: which files are searched, the
// walk's order and batches, links, staleness, counts across block ends and
// in bad bytes, and agreement with an independent oracle and ripgrep over a
// generated project.
#include "ide/editor/project_search.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using IdeTest::k;
using IdeTest::writeFile;

namespace {

struct Found {
    std::vector<std::pair<std::string, int>> files; // relative, in order
    int batches = 0;
    bool finished = false;
};

Found search(const std::string& root, const std::string& text, bool regex = false, std::function<bool()> stale = {})
{
    Found found;
    const ProjectSearch::Needle needle(KString::fromUtf8(text), regex);
    ProjectSearch::Walk walk;
    walk.root = root;
    walk.needle = &needle;
    walk.isStale = std::move(stale);
    walk.post = [&](std::vector<ProjectSearch::FileMatch> batch) {
        ++found.batches;
        for (const ProjectSearch::FileMatch& m : batch)
            found.files.push_back({m.path.substr(root.size() + 1), m.matches});
    };
    found.finished = ProjectSearch::run(walk);
    return found;
}

std::string run(const std::string& command)
{
    return IdeTest::commandOutput(command);
}

std::map<std::string, int> parseCounts(const std::string& text, const std::string& prefix, char separator)
{
    std::map<std::string, int> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.rfind(separator);
        if (at == std::string::npos)
            continue;
        std::string path = line.substr(0, at);
        if (path.compare(0, prefix.size(), prefix) == 0)
            path = path.substr(prefix.size());
        const int n = std::stoi(line.substr(at + 1));
        if (n > 0)
            out[path] = n;
    }
    return out;
}

} // namespace

TEST(ProjectSearch, ListsComponentFilesInWalkOrder)
{
    const std::string root = IdeTest::scratch("project_search_fixture");
    writeFile(root + "/App.kivo", "Item { // needle\n  needle: NEEDLE }\n");
    writeFile(root + "/App.states.kivo", "needle needle\n");
    writeFile(root + "/project.style.kivo", "needle\n");
    writeFile(root + "/Special.kivo", "  __editor Tools.Palette\nneedle\n");
    writeFile(root + "/.hidden.kivo", "needle\n");
    writeFile(root + "/notes.txt", "needle\n");
    writeFile(root + "/pages/Home.kivo", "Text { text: \"Needle\" }\n");
    writeFile(root + "/pages/Empty.kivo", "Item {}\n");
    const Found found = search(root, "needle");
    EXPECT_TRUE(found.finished);
    const std::vector<std::pair<std::string, int>> expected = {{"App.kivo", 3}, {"pages/Home.kivo", 1}};
    EXPECT_EQ(found.files, expected);
    EXPECT_EQ(found.batches, 1); // under 50 entries: one batch at the end
    // A capital makes the text exact.
    EXPECT_EQ(search(root, "Needle").files, (std::vector<std::pair<std::string, int>>{{"pages/Home.kivo", 1}}));
    // No hit still posts the last, empty batch.
    const Found none = search(root, "absent");
    EXPECT_TRUE(none.files.empty());
    EXPECT_EQ(none.batches, 1);
}

TEST(ProjectSearch, DirectiveRuleAndSearchedNames)
{
    struct Case {
        const char* text;
        bool directive;
    };
    const Case cases[] = {
        {"__editor Palette\n", true},
        {"\xEF\xBB\xBF\n\t__editor A.b_c\n", true},
        {"__editor\n", false},
        {"__editorX Palette", false},
        {"__editor 9lives", false},
        {"Item { } __editor Palette", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectSearch::beginsWithEditorDirective(c.text, std::strlen(c.text)), c.directive) << c.text;
    EXPECT_TRUE(ProjectSearch::isSearchedFile("Button.kivo"));
    EXPECT_FALSE(ProjectSearch::isSearchedFile("Button.states.kivo"));
    EXPECT_FALSE(ProjectSearch::isSearchedFile("project.kivo"));
    EXPECT_FALSE(ProjectSearch::isSearchedFile("Button.KIVO"));
    EXPECT_FALSE(ProjectSearch::isSearchedFile("kivo"));
}

TEST(ProjectSearch, BatchesAfterFiftyEntriesAndStopsWhenStale)
{
    const std::string root = IdeTest::scratch("project_search_batches");
    for (int d = 0; d < 4; ++d) {
        for (int f = 0; f < 20; ++f)
            writeFile(root + "/d" + std::to_string(d) + "/F" + std::to_string(f) + ".kivo", "hit\n");
    }
    const Found found = search(root, "hit");
    EXPECT_EQ(found.files.size(), 80u);
    // Folders of 20: the third folder passes 50 entries and posts the first
    // three folders' files; the fourth posts its own; the end posts nothing
    // left, as an empty batch.
    EXPECT_EQ(found.batches, 3);

    int checks = 0;
    const Found stopped = search(root, "hit", false, [&] { return ++checks > 30; });
    EXPECT_FALSE(stopped.finished);
    EXPECT_EQ(stopped.batches, 0);
}

TEST(ProjectSearch, LinksThatLoopOrLeaveTheProjectEnd)
{
    namespace fs = std::filesystem;
    const std::string outside = IdeTest::scratch("project_search_outside");
    writeFile(outside + "/Far.kivo", "hit\n");
    const std::string root = IdeTest::scratch("project_search_links");
    writeFile(root + "/a/A.kivo", "hit\n");
    fs::create_directory_symlink(root, root + "/a/loop");
    fs::create_directory_symlink("/", root + "/a/slash");
    fs::create_directory_symlink(outside, root + "/away");
    fs::create_symlink(outside + "/Far.kivo", root + "/Far.kivo");
    fs::create_symlink(root + "/a/A.kivo", root + "/Near.kivo");
    const Found found = search(root, "hit");
    EXPECT_TRUE(found.finished);
    const std::vector<std::pair<std::string, int>> expected = {{"Near.kivo", 1}, {"a/A.kivo", 1}};
    EXPECT_EQ(found.files, expected);
}

TEST(ProjectSearch, CountsAcrossBlocksInBadBytesWithBoundedMemory)
{
    const std::string root = IdeTest::scratch("project_search_large");
    const std::string path = root + "/Big.kivo";
    // A sparse file of 200 MB: NUL bytes, with hits written across block
    // ends, next to invalid UTF-8.
    const off_t size = off_t(200) << 20;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        const char hit[] = "\xFF\xFEneedle\n";
        const off_t at[] = {0, off_t(1 << 20) - 3, off_t(7 << 20) - 1, size - off_t(sizeof hit - 1)};
        for (off_t o : at)
            ASSERT_EQ(::pwrite(fd, hit, sizeof hit - 1, o), ssize_t(sizeof hit - 1));
        ::close(fd);
    }
    rusage before;
    ::getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(ProjectSearch::countFile(path, ProjectSearch::Needle(k("NEEDLE"), false)), 0);
    EXPECT_EQ(ProjectSearch::countFile(path, ProjectSearch::Needle(k("needle"), false)), 4);
    EXPECT_EQ(ProjectSearch::countFile(path, ProjectSearch::Needle(k("ne+dle$"), true)), 4);
    rusage after;
    ::getrusage(RUSAGE_SELF, &after);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's shadow and red zones of the block buffers.
    const long bound = 24 * 1024;
#elif defined(__SANITIZE_THREAD__)
    // The thread sanitizer's shadow of every byte the count touches (about
    // 26 MB measured); reading the whole file would take over 200 MB.
    const long bound = 64 * 1024;
#else
    const long bound = 8 * 1024;
#endif
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, bound); // kilobytes, far below the file's 200 MB
    std::filesystem::remove(path);
    // Overlapping hits across a block end, and a file that cannot be read.
    const std::string edge = root + "/Edge.kivo";
    writeFile(edge, std::string(ProjectSearch::BlockSize - 2, 'x') + "aaaa");
    EXPECT_EQ(ProjectSearch::countFile(edge, ProjectSearch::Needle(k("aa"), false)), 3);
    EXPECT_EQ(ProjectSearch::countFile(root + "/missing.kivo", ProjectSearch::Needle(k("aa"), false)), 0);
}

// A pattern whose DFA needs far more states than the memory bound allows
// (the 20th character from a line's end: up to 2^20 states) still counts right,
// and in time that grows with the text, not faster: twice the text takes at
// most about twice the processor time.
TEST(ProjectSearch, APatternBeyondTheMemoryBoundStaysLinear)
{
    std::mt19937 random(11);
    auto text = [&](size_t lines, int64_t& expected) {
        std::string out;
        expected = 0;
        for (size_t i = 0; i < lines; ++i) {
            std::string line(60, 'b');
            for (char& c : line)
                c = (random() & 1) ? 'a' : 'b';
            expected += line[line.size() - 20] == 'a' ? 1 : 0;
            out += line + "\n";
        }
        return out;
    };
    const ProjectSearch::Needle needle(k("a[ab]{19}$"), true);
    ASSERT_TRUE(needle.canSearch());
    auto cpuSeconds = [] {
        timespec t;
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    std::string scratch;
    double seconds[2];
    for (int i = 0; i < 2; ++i) {
        int64_t expected = 0;
        const std::string bytes = text(size_t(4000) << i, expected);
        // The least of three runs, so that a busy machine's cache misses and
        // shared cores in one run do not read as growth.
        seconds[i] = 1e9;
        for (int run = 0; run < 3; ++run) {
            const double start = cpuSeconds();
            EXPECT_EQ(needle.count(bytes.data(), bytes.size(), scratch), expected);
            seconds[i] = std::min(seconds[i], cpuSeconds() - start);
        }
    }
    EXPECT_LT(seconds[1], 3.0 * seconds[0] + 0.02) << seconds[0] << " s, then " << seconds[1] << " s";
}

TEST(ProjectSearch, GeneratedProjectAgreesWithOracleAndRipgrep)
{
    const std::string root = IdeTest::scratch("project_search_generated");
    std::mt19937 random(7);
    const char* words[] = {"Item", "width", "height", "Text", "color", "anchors", "onClicked", "id", "Rectangle",
        "model", "delegate", "Button", "radius", "ab", "aab", "AB", "x", ":", "{", "}", "\n", "// note"};
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        const int n = 50 + int(random() % 400);
        for (int w = 0; w < n; ++w) {
            text += words[random() % (sizeof words / sizeof *words)];
            text += ' ';
        }
        const std::string folder = "/f" + std::to_string(i % 37) + (i % 3 ? "/g" + std::to_string(i % 5) : "");
        writeFile(root + folder + "/C" + std::to_string(i) + ".kivo", text + "\n");
    }
    const bool haveRg = std::system("rg --version >/dev/null 2>&1") == 0;
    struct Case {
        const char* text;
        bool regex;
        bool overlaps; // the text can overlap itself: rg counts differently
    };
    const Case cases[] = {
        {"width", false, false},
        {"Button", false, false},
        {"aa", false, true},
        {"on", false, false},
        {"(\\w+)Clicked", true, false},
        {"^Item", true, false},
        {"a+b", true, false},
    };
    for (const Case& c : cases) {
        std::map<std::string, int> ours;
        for (const auto& [path, n] : search(root, c.text, c.regex).files)
            ours[path] = n;
        EXPECT_FALSE(ours.empty()) << c.text;
        if (!c.regex) {
            const std::string oracle =
                run(std::string("python3 ") + KIVO_SEARCH_ORACLE + " '" + root + "' '" + c.text + "'");
            EXPECT_EQ(ours, parseCounts(oracle, "", '\t')) << c.text;
        }
        if (haveRg && !c.overlaps) {
            const bool exact = std::string(c.text).find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos;
            const std::string command = std::string("cd '") + root + "' && rg -j1 --count-matches --no-messages " +
                (exact ? "-s " : "-i ") + (c.regex ? "" : "-F ") + "-g '*.kivo' -e '" + c.text + "' .";
            EXPECT_EQ(ours, parseCounts(run(command), "./", ':')) << c.text;
        }
    }
}
