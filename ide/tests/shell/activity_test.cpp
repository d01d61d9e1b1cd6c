// The activity registry behind the busy indicator: the oldest live token's
// name is shown, a refresh is asked for only when that name changes and
// none waits already, and tokens made and ended on many threads leave
// nothing behind.
#include "ide/shell/kivo_activity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_posts{0};

void countPost()
{
    g_posts.fetch_add(1);
}

class Activities : public testing::Test {
protected:
    void SetUp() override
    {
        g_posts = 0;
        KivoActivity::setRefreshPoster(countPost);
    }
    void TearDown() override { KivoActivity::setRefreshPoster(nullptr); }
};

TEST_F(Activities, TheOldestNameShowsAndOnlyItsChangeAsksForARefresh)
{
    auto a = std::make_unique<KivoActivity>(KString::fromLiteral("A"));
    EXPECT_EQ(g_posts, 1);
    EXPECT_EQ(KivoActivity::takeRefresh(), KString::fromLiteral("A"));
    auto b = std::make_unique<KivoActivity>(KString::fromLiteral("B"));
    EXPECT_EQ(g_posts, 1) << "a second token does not change the name";
    b.reset();
    EXPECT_EQ(g_posts, 1) << "ending the newer token changes nothing shown";
    b = std::make_unique<KivoActivity>(KString::fromLiteral("B"));
    a.reset();
    EXPECT_EQ(g_posts, 2);
    EXPECT_EQ(KivoActivity::takeRefresh(), KString::fromLiteral("B"));
    b.reset();
    EXPECT_EQ(g_posts, 3);
    EXPECT_EQ(KivoActivity::takeRefresh(), KString());
}

TEST_F(Activities, AWaitingRefreshIsNotAskedForAgain)
{
    {
        KivoActivity a(KString::fromLiteral("A"));
    }
    // Made and ended before the refresh ran: one refresh shows the empty name.
    EXPECT_EQ(g_posts, 1);
    EXPECT_EQ(KivoActivity::takeRefresh(), KString());
    // Without a poster nothing is asked for.
    KivoActivity::setRefreshPoster(nullptr);
    {
        KivoActivity a(KString::fromLiteral("A"));
    }
    EXPECT_EQ(g_posts, 1);
}

TEST_F(Activities, ManyThreadsLeaveNoTokenBehind)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10000; ++i) {
                KivoActivity outer(KString::fromLiteral("outer ") + KString::number(t));
                KivoActivity inner(KString::fromLiteral("inner"));
                if (i % 97 == 0)
                    KivoActivity::takeRefresh();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(KivoActivity::count(), 0u);
    EXPECT_EQ(KivoActivity::currentName(), KString());
    EXPECT_EQ(KivoActivity::takeRefresh(), KString());
    EXPECT_GE(g_posts, 1);
}

} // namespace
