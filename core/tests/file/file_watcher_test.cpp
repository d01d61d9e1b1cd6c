#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/file/platform/file_watcher.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs the main loop until count reaches want or a second has passed; then
// a little longer, so that a delivery that should not come would show.
int settle(const int& count, int want)
{
    auto loop = Platform::RunLoop::current();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (count < want && std::chrono::steady_clock::now() < until)
        loop->runFor(5000000);
    loop->runFor(30000000);
    return count;
}

} // namespace

TEST(FileWatcher, WritesRenamesAndCreationsAreReportedUntilRemoved)
{
    EventLoop::initMainLoop();
    const std::string folder = KivoTest::scratchFolder();
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/picture.png";
    write(file, "one");
    int changes = 0, neighbours = 0;
    auto& watcher = Platform::FileWatcher::global();
    const uint64_t id = watcher.add(file, EventLoop::mainLoop(), [&] { ++changes; });
    const uint64_t other = watcher.add(folder + "/other.png", EventLoop::mainLoop(), [&] { ++neighbours; });
    ASSERT_NE(id, 0u);
    ASSERT_NE(other, 0u);

    // Written in place.
    write(file, "two");
    EXPECT_GE(settle(changes, 1), 1);
    // Replaced by a rename, as editors save.
    changes = 0;
    write(folder + "/picture.png.tmp", "three");
    ASSERT_EQ(std::rename((folder + "/picture.png.tmp").c_str(), file.c_str()), 0);
    EXPECT_GE(settle(changes, 1), 1);
    // Deleted, then created again.
    changes = 0;
    ASSERT_EQ(std::remove(file.c_str()), 0);
    EXPECT_GE(settle(changes, 1), 1);
    changes = 0;
    write(file, "four");
    EXPECT_GE(settle(changes, 1), 1);
    // Only the registered name of the folder is reported.
    EXPECT_EQ(neighbours, 0);

    // After remove, nothing more arrives; the other registration still does.
    watcher.remove(id);
    changes = 0;
    write(file, "five");
    write(folder + "/other.png", "x");
    EXPECT_GE(settle(neighbours, 1), 1);
    EXPECT_EQ(changes, 0);
    watcher.remove(other);
    watcher.remove(other); // a second remove is harmless
}

TEST(FileWatcher, AFolderThatCannotBeWatchedGivesNoRegistration)
{
    EventLoop::initMainLoop();
    const int before = Platform::FileWatcher::global().registrations();
    EXPECT_EQ(Platform::FileWatcher::global().add("/no/such/folder/x.png", EventLoop::mainLoop(), [] {}), 0u);
    EXPECT_EQ(Platform::FileWatcher::global().add("/tmp/x.png", nullptr, [] {}), 0u);
    EXPECT_EQ(Platform::FileWatcher::global().registrations(), before);
}
