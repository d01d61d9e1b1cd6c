// The quick open's name index: the walk's order and keys, substring hits on
// an entry's own name, the fuzzy tier behind them, links, and agreement
// with an oracle of the walk over a large tree.
#include "ide/editor/quick_open_index.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using IdeTest::writeFile;

namespace {

std::vector<std::string> names(const QuickOpenIndex& index, const std::vector<uint32_t>& hits)
{
    std::vector<std::string> out;
    for (uint32_t i : hits)
        out.push_back(index.entries()[i].path.substr(index.root().size() + 1));
    return out;
}

} // namespace

TEST(QuickOpenIndex, SubstringHitsInWalkOrderOnOwnNames)
{
    const std::string root = IdeTest::scratch("quick_open_order");
    writeFile(root + "/App.kivo", "");
    writeFile(root + "/assets/logo.png", "");
    writeFile(root + "/assets/bg.png", "");
    writeFile(root + "/assets/Banner.kivo", "");
    writeFile(root + "/Zebra.kivo", "");
    writeFile(root + "/.hidden/a.kivo", "");
    writeFile(root + "/media/x/clip.mp4", "");
    QuickOpenIndex index;
    index.build(root);
    ASSERT_TRUE(index.isComplete());
    // App.kivo (key "app") before the folder assets, then inside it.
    EXPECT_EQ(names(index, index.substringMatches("a", 20)),
        (std::vector<std::string>{"App.kivo", "assets", "media", "Zebra.kivo", "assets/Banner.kivo"}));
    // A text found only in a folder's name matches the folder, not its files.
    EXPECT_EQ(names(index, index.substringMatches("medi", 20)), (std::vector<std::string>{"media"}));
    // The separator in front of the name counts; the folder part does not.
    EXPECT_EQ(names(index, index.substringMatches("/b", 20)),
        (std::vector<std::string>{"assets/Banner.kivo", "assets/bg.png"}));
    EXPECT_EQ(names(index, index.substringMatches("LOGO", 20)), (std::vector<std::string>{"assets/logo.png"}));
    EXPECT_TRUE(index.substringMatches("", 20).empty());
    EXPECT_EQ(QuickOpenIndex::sortKey("HomePage.kivo"), "homepage");
    EXPECT_EQ(QuickOpenIndex::sortKey("a.kivo.png"), "a.kivo.png");
}

TEST(QuickOpenIndex, FuzzyTierFillsBehindSubstringHitsUpToTwenty)
{
    const std::string root = IdeTest::scratch("quick_open_fuzzy");
    writeFile(root + "/pages/HomePage.kivo", "");
    writeFile(root + "/pages/HelpMapping.kivo", "");
    writeFile(root + "/hmpg.txt", "");
    writeFile(root + "/other.kivo", "");
    for (int i = 0; i < 30; ++i)
        writeFile(root + "/many/item" + std::to_string(i) + ".kivo", "");
    QuickOpenIndex index;
    index.build(root);
    // The substring hit first; then HomePage (word starts H, P) ahead of
    // HelpMapping; other.kivo does not hold the letters in order.
    EXPECT_EQ(names(index, index.match("hmpg")),
        (std::vector<std::string>{"hmpg.txt", "pages/HomePage.kivo", "pages/HelpMapping.kivo"}));
    EXPECT_EQ(index.match("item").size(), 20u);
    EXPECT_GT(QuickOpenIndex::fuzzyScore("HomePage", 8, "hp"), QuickOpenIndex::fuzzyScore("ahpx", 4, "hp"));
    EXPECT_GT(QuickOpenIndex::fuzzyScore("btn", 3, "btn"), QuickOpenIndex::fuzzyScore("button", 6, "btn"));
    EXPECT_EQ(QuickOpenIndex::fuzzyScore("abc", 3, "cb"), -1);
}

TEST(QuickOpenIndex, LinksThatLoopOrLeaveEnd)
{
    namespace fs = std::filesystem;
    const std::string root = IdeTest::scratch("quick_open_links");
    writeFile(root + "/a/In.kivo", "");
    fs::create_directory_symlink(root, root + "/a/loop");
    fs::create_directory_symlink("/", root + "/slash");
    QuickOpenIndex index;
    index.build(root);
    ASSERT_TRUE(index.isComplete());
    std::vector<std::string> all;
    for (const auto& e : index.entries())
        all.push_back(e.path.substr(root.size() + 1));
    EXPECT_EQ(all, (std::vector<std::string>{"a", "a/In.kivo"}));
}

TEST(QuickOpenIndex, LargeTreeAgreesWithTheWalkOracle)
{
    const std::string root = IdeTest::scratch("quick_open_large");
    // 100,000 names: 400 folders of 249 files, two levels.
    for (int d = 0; d < 400; ++d) {
        const std::string folder = root + "/" + (d % 2 ? "Pages" : "lib") + std::to_string(d / 2) +
            (d % 3 ? "/Sub" + std::to_string(d % 7) : "");
        std::filesystem::create_directories(folder);
        for (int f = 0; f < 249; ++f) {
            const std::string name = (f % 4 == 0          ? "Settings"
                                             : f % 4 == 1 ? "profile"
                                             : f % 4 == 2 ? "Btn"
                                                          : "x") +
                std::to_string(f) + (f % 5 ? ".kivo" : ".png");
            std::FILE* file = std::fopen((folder + "/" + name).c_str(), "w");
            ASSERT_TRUE(file);
            std::fclose(file);
        }
    }
    QuickOpenIndex index;
    index.build(root);
    ASSERT_GE(index.entries().size(), 100000u);
    for (const char* text : {"settingsprofile12", "btn1", "ub3/s", "12.kivo", "PAGES1"}) {
        const std::string out =
            IdeTest::commandOutput(std::string("python3 ") + KIVO_QUICK_OPEN_ORACLE + " '" + root + "' '" + text + "'");
        std::string ours;
        for (const std::string& name : names(index, index.substringMatches(text, 20)))
            ours += name + "\n";
        EXPECT_EQ(ours, out) << text;
    }
}
