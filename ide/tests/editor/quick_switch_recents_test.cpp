// The quick switch's recent-file list: moving to the front, the bounds per
// project and in all, renames, removed projects, ids in order of use and
// the stored form.
#include "core/settings/ksettings.h"
#include "ide/editor/quick_switch_recents.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using IdeTest::k;
using IdeTest::s;

namespace {

std::vector<std::string> texts(const std::vector<KString>& list)
{
    std::vector<std::string> out;
    for (const KString& e : list)
        out.push_back(s(e.toUtf8()));
    return out;
}

QuickSwitchRecents make(const std::vector<std::string>& entries)
{
    std::vector<KString> list;
    for (const std::string& e : entries)
        list.push_back(k(e));
    return QuickSwitchRecents(list);
}

} // namespace

TEST(QuickSwitchRecents, OpeningMovesToTheFrontWithinBounds)
{
    QuickSwitchRecents recents = make({"p:/A.kivo", "q:/X.kivo", "p:/B.kivo"});
    recents.fileOpened(k("p"), k("/B.kivo"));
    EXPECT_EQ(texts(recents.entries()), (std::vector<std::string>{"p:/B.kivo", "p:/A.kivo", "q:/X.kivo"}));
    recents.fileOpened(KString(), k("/C.kivo"));
    recents.fileOpened(k("p"), KString());
    EXPECT_EQ(recents.entries().size(), 3u);
    // The eleventh file of p drops p's oldest; q's entry stays.
    for (int i = 0; i < 9; ++i)
        recents.fileOpened(k("p"), k("/F" + std::to_string(i) + ".kivo"));
    EXPECT_EQ(recents.pathsOf(k("p")).size(), 10u);
    EXPECT_EQ(s(recents.pathsOf(k("p")).back()), "/B.kivo");
    EXPECT_EQ(s(recents.pathsOf(k("q")).front()), "/X.kivo");
    // At most 500 in all.
    for (int i = 0; i < 600; ++i)
        recents.fileOpened(k("r" + std::to_string(i)), k("/M.kivo"));
    EXPECT_EQ(recents.entries().size(), size_t(QuickSwitchRecents::Total));
    EXPECT_EQ(s(recents.entries().front()), "r599:/M.kivo");
}

TEST(QuickSwitchRecents, RenamesRemovedProjectsAndIds)
{
    QuickSwitchRecents recents = make({"p:/A.kivo", "p:/B.kivo", "q:/A.kivo", "p:/xA.kivo", "nocolon", ":/E.kivo"});
    recents.pathRenamed(k("/A.kivo"), k("/B.kivo"));
    // p's entry would repeat p:/B.kivo and goes; q's is rewritten; the
    // entry that only ends with the old path stays.
    EXPECT_EQ(texts(recents.entries()),
        (std::vector<std::string>{"p:/B.kivo", "q:/B.kivo", "p:/xA.kivo", "nocolon", ":/E.kivo"}));
    EXPECT_EQ(texts(recents.projectIds()), (std::vector<std::string>{"p", "q", ""}));
    EXPECT_TRUE(recents.pathsOf(KString()).empty());
    const auto [id, path] = QuickSwitchRecents::split(k("nocolon"));
    EXPECT_TRUE(id.isEmpty() && path.isEmpty());
    EXPECT_TRUE(recents.keepProjects({k("q")}));
    EXPECT_EQ(texts(recents.entries()), (std::vector<std::string>{"q:/B.kivo"}));
    EXPECT_FALSE(recents.keepProjects({k("q")}));
}

TEST(QuickSwitchRecents, StoredUnderProjectPrevious)
{
    setenv("XDG_CONFIG_HOME", IdeTest::scratch("quick_switch_recents").c_str(), 1);
    KSettings::setApplicationId(k("io.kivo.quick-switch-test" + std::to_string(getpid())));
    QuickSwitchRecents recents;
    recents.fileOpened(k("p"), k("/A.kivo"));
    recents.fileOpened(k("p"), k("/B.kivo"));
    recents.save();
    EXPECT_EQ(texts(QuickSwitchRecents::load().entries()), (std::vector<std::string>{"p:/B.kivo", "p:/A.kivo"}));
    KSettings settings;
    EXPECT_EQ(settings.stringListValue(k("project/previous")).size(), 2u);
    KSettings::setApplicationId(KString());
}
