#include "app/option_table.h"
#include "app/tests/support/command_capture.h"

#include "core/file/kfile.h"
#include "core/fs/pack_file.h"
#include "core/image/kimage.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> wordsFor(const Kivo::OptionRow& row, int count)
{
    // Words that every row takes: a number serves as a name, a path and a descriptor.
    std::vector<std::string> words{row.text};
    while (int(words.size()) < count)
        words.push_back(std::string(row.text) == "-desktopstyle" ? "mac" : "1");
    return words;
}

// The full and the short usage texts, as the loop prints them for a wrong
// number of words and for a word that is no option.
const std::string& fullUsage()
{
    static const std::string text = runKivo({"-solvecolor", "#000000", "#FFFFFF"}).err;
    return text;
}

const std::string& shortUsage()
{
    static const std::string text = runKivo({"-nonsense"}).err;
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

} // namespace

TEST(OptionLoop, HelpListsExactlyTheWorkingRows)
{
    const CommandResult help = runKivo({"-help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    const std::vector<std::string> lines = linesOf(help.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Usage: kivo");
    std::set<std::string> listed;
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].rfind("       kivo -", 0), 0u) << lines[i];
        std::string option = lines[i].substr(12);
        option = option.substr(0, option.find(' '));
        EXPECT_TRUE(listed.insert(option).second) << "listed twice: " << option;
    }
    std::set<std::string> built;
    for (const Kivo::OptionRow& row : Kivo::optionTable()) {
        const std::string shown = std::string(row.text) == "-psn" ? "-psn..." : row.text;
        EXPECT_EQ(listed.count(shown), Kivo::isBuilt(row) ? 1u : 0u) << row.text;
        if (Kivo::isBuilt(row))
            built.insert(shown);
    }
    EXPECT_EQ(listed, built);
    // The failure texts are the same list on standard error; the short one
    // is its first lines.
    EXPECT_EQ(fullUsage(), help.out);
    EXPECT_EQ(help.out.rfind(shortUsage(), 0), 0u);
    EXPECT_LT(shortUsage().size(), fullUsage().size());
}

TEST(OptionLoop, EveryRowChecksItsWords)
{
    const FixtureIdeSources sources;
    for (const Kivo::OptionRow& row : Kivo::optionTable()) {
        const std::string& usage = row.wrongWords == Kivo::UsageKind::Short ? shortUsage() : fullUsage();
        std::vector<int> wrong;
        if (row.minWords > 1)
            wrong.push_back(row.minWords - 1);
        if (row.kind == Kivo::OptionKind::Tool && row.maxWords > 0)
            wrong.push_back(row.maxWords + 1);
        if (row.oddWords)
            wrong.push_back(row.minWords + 1);
        for (int count : wrong) {
            const CommandResult r = runKivo(wordsFor(row, count));
            EXPECT_EQ(r.status, -1) << row.text << " with " << count << " words";
            EXPECT_EQ(r.err, usage) << row.text << " with " << count << " words";
            EXPECT_EQ(r.out, "") << row.text;
        }
        if (!Kivo::isBuilt(row)) {
            // Words that fit: one line naming what the row waits for, status 1.
            const CommandResult r = runKivo(wordsFor(row, row.minWords));
            EXPECT_EQ(r.status, 1) << row.text;
            const std::vector<std::string> lines = linesOf(r.err);
            ASSERT_EQ(lines.size(), 1u) << row.text << ": " << r.err;
            EXPECT_NE(lines[0].find("not built"), std::string::npos) << lines[0];
            if (row.kind == Kivo::OptionKind::Tool) {
                EXPECT_NE(lines[0].find(std::string(row.text) + ":"), std::string::npos) << lines[0];
            }
        }
    }
}

TEST(OptionLoop, SettingsReachTheStartupState)
{
    const FixtureIdeSources sources;
    const CommandResult two = runKivo({"-profile", "a", "-profile", "b"});
    EXPECT_EQ(two.state.profileSuffix, "darove-b");
    EXPECT_EQ(two.status, 1);

    const CommandResult debug = runKivo({"-debugfeatures", "-profile", "c"});
    EXPECT_EQ(debug.state.profileSuffix, "darove-c");
    EXPECT_TRUE(debug.state.debugFeatures);

    const CommandResult psn = runKivo({"-psn_0_999", "-psnX", "-version"});
    EXPECT_EQ(psn.status, 0);
    EXPECT_EQ(psn.out, "internal\n");

    const CommandResult agent = runKivo({"-simulator_agent", "phone", "7"});
    EXPECT_TRUE(agent.state.agent);
    EXPECT_EQ(agent.state.agentName, "phone");
    EXPECT_EQ(agent.state.agentDescriptor, 7);
    EXPECT_EQ(agent.status, 1);
    EXPECT_NE(agent.err.find("simulator agent"), std::string::npos);

    const CommandResult play = runKivo({"-run", "game.kfs"});
    EXPECT_EQ(play.state.playPath, "game.kfs");
    EXPECT_EQ(play.status, 1);
    // A pack that cannot be read counts as empty: no main file.
    EXPECT_EQ(play.err, "Couldn't resolve main file\n");

    const CommandResult docs = runKivo({"-docroot", "tree", "-desktopstyle", "win"});
    EXPECT_EQ(docs.state.documentationRoot, "tree/doc");
    EXPECT_EQ(docs.state.desktopStyle, 2);

    const std::string id(64, 'a');
    const CommandResult share = runKivo({"-openshare", "kivo://" + id});
    EXPECT_EQ(share.state.openTarget.toUtf8().toStdString(), "kivo://" + id);
    EXPECT_TRUE(share.state.openAsDownload);

    // A desktop look other than "mac" or "win", a descriptor that is no
    // number, or an -openshare word that is no share link (a bare id is
    // none) is a usage error; a word after a setting's own is read as an option.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"-desktopstyle", "linux"},
             {"-simulator_agent", "phone", "seven"}, {"-openshare", "folder"}, {"-openshare", id}}) {
        const CommandResult r = runKivo(words);
        EXPECT_EQ(r.status, -1) << words[0];
        EXPECT_EQ(r.err, fullUsage()) << words[0];
    }
    EXPECT_EQ(runKivo({"-profile", "a", "b"}).err, shortUsage());
}

namespace {

// A folder of its own for the smallest cases, removed afterwards.
struct ScratchFolder {
    std::string path;
    ScratchFolder()
    {
        char name[] = "/tmp/kivo-options-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

} // namespace

// Every row that -help lists runs its smallest case with status 0: a row
// marked as built without a working tool fails here.
TEST(OptionLoop, EveryListedToolRunsItsSmallestCase)
{
    ScratchFolder scratch;
    PackFile pack;
    pack.appendData(KString::fromLiteral("dir/a.txt"), KString::fromLiteral("a"), PackFile::Plain);
    KFile::writeFile(KString::fromUtf8(scratch.file("p.kfs")), pack.image());
    std::filesystem::create_directories(scratch.file("project"));
    std::ofstream(scratch.file("project/App.kivo")) << "Item {}\n";
    KImage image(8, 8, KImage::Format_RGB32);
    image.fill(uint32_t(0xFF000000));
    image.save(KString::fromUtf8(scratch.file("a.png")));
    std::filesystem::create_directories(scratch.file("shots"));
    KImage shot(12, 2436, KImage::Format_RGB32);
    shot.fill(uint32_t(0xFF000000));
    shot.save(KString::fromUtf8(scratch.file("shots/1.png")));
    KImage phone(750, 1334, KImage::Format_RGB32);
    phone.fill(uint32_t(0xFF808080));
    phone.save(KString::fromUtf8(scratch.file("phone.png")));
    const std::string out = scratch.file("out");

    const std::string png = scratch.file("a.png");

    const std::map<std::string, std::function<std::vector<std::string>()>> cases = {
        {"-help", [] { return std::vector<std::string>{"-help"}; }},
        {"-version", [] { return std::vector<std::string>{"-version"}; }},
        {"-openglversion", [] { return std::vector<std::string>{"-openglversion"}; }},
        {"-compile",
            [&] {
                return std::vector<std::string>{"-compile", scratch.file("project/App.kivo")};
            }},
        {"-foreach",
            [&] {
                return std::vector<std::string>{"-foreach", scratch.file("project"), "remapscrollarea"};
            }},
        {"-formatnumber",
            [] {
                return std::vector<std::string>{"-formatnumber", "1234.5", "#,##0.00"};
            }},
        {"-solvecolor",
            [] {
                return std::vector<std::string>{"-solvecolor", "#808080", "#000000", "#FFFFFF", "#FFFFFF"};
            }},
        {"-listpack",
            [&] {
                return std::vector<std::string>{"-listpack", scratch.file("p.kfs")};
            }},
        {"-extractpack",
            [&] {
                return std::vector<std::string>{"-extractpack", scratch.file("p.kfs"), scratch.file("x")};
            }},
        {"-linkversion",
            [&] {
                return std::vector<std::string>{"-linkversion", scratch.file("p.kfs"), "1"};
            }},
        {"-spritesheet",
            [&] {
                return std::vector<std::string>{"-spritesheet", out + ".png", png};
            }},
        {"-imgscale",
            [&] {
                return std::vector<std::string>{"-imgscale", out + ".png", png, "2x"};
            }},
        {"-poster",
            [&] {
                return std::vector<std::string>{"-poster", out + ".png", scratch.file("phone.png"), "#FF0000"};
            }},
        {"-makeico",
            [&] {
                return std::vector<std::string>{"-makeico", out + ".ico", png};
            }},
        {"-makecur",
            [&] {
                return std::vector<std::string>{"-makecur", out + ".cur", png};
            }},
        {"-makepdfcur",
            [&] {
                return std::vector<std::string>{
                    "-makepdfcur", out + ".cur", std::string(KIVO_FIXTURES_DIR) + "/cmdline/arrow.pdf", "0", "0"};
            }},
        {"-vibrancy",
            [&] {
                return std::vector<std::string>{"-vibrancy", scratch.file("shots"), out};
            }},
        {"-pack",
            [&] {
                return std::vector<std::string>{"-pack", out + ".kfs", scratch.file("project")};
            }},
        {"-webpack",
            [&] {
                return std::vector<std::string>{"-webpack", out + ".js", scratch.file("project")};
            }},
        {"-fullpack",
            [&] {
                return std::vector<std::string>{"-fullpack", out + ".kfs", scratch.file("project")};
            }},
        {"-exportpack",
            [&] {
                return std::vector<std::string>{"-exportpack", out + ".kfs", scratch.file("project/App.kivo")};
            }},
        // The bundle tools work on an installed program's folders: their
        // smallest cases run in cmdline_tools_test.py on a copy of the program.
        {"-stampbundle", nullptr},
        {"-buildbundle", nullptr},
        // Play mode opens a window: its cases run under Xvfb in the desktop
        // preview's tests.
        {"-run", nullptr},
        // The environment's settings: their cases run under Xvfb in the
        // environment's window tests.
        {"-profile", nullptr},
        {"-new", nullptr},
        {"-open", nullptr},
        {"-openshare", nullptr},
        {"-visualtests", nullptr},
        {"-debugfeatures", nullptr},
        {"-startuptime", nullptr},
        {"-themefile", nullptr},
        {"-desktopstyle", nullptr},
        {"-docroot", nullptr},
        // The agent's start prints why it cannot run (the loop's own test above).
        {"-simulator_agent", nullptr},
        {"-ignore",
            [] {
                return std::vector<std::string>{"-ignore", "-version"};
            }},
        {"-psn",
            [] {
                return std::vector<std::string>{"-psn_1", "-version"};
            }},
    };
    for (const Kivo::OptionRow& row : Kivo::optionTable()) {
        if (!Kivo::isBuilt(row))
            continue;
        const auto found = cases.find(row.text);
        ASSERT_NE(found, cases.end()) << row.text << " is listed but has no smallest case here";
        if (!found->second)
            continue;
        const CommandResult r = runKivo(found->second());
        EXPECT_EQ(r.status, 0) << row.text << ": " << r.err;
    }
}
