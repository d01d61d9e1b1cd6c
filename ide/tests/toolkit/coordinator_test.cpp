// The coordinator's frame step in process: the frame closure posted once per
// wait, modifiers compared per frame, hidden windows asked but not ticked,
// and the display link's pace under Xvfb.
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/input/input.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class CountingWindow : public VazWindow {
public:
    using VazWindow::VazWindow;
    int ticks = 0;
    int asked = 0;
    void frameTick(double) override { ++ticks; }
    bool needsContinuousPaint() override
    {
        ++asked;
        return true;
    }
};

// Runs the main loop until nothing is queued (one turn without waiting each).
void drainMainLoop()
{
    for (int i = 0; i < 10; ++i)
        EventLoop::nativeRunLoop()->runFor(0);
}

TEST(WindowCoordinator, FrameStepWithoutADisplay)
{
    ::unsetenv("DISPLAY");
    VazWindowCoordinator* coordinator = VazWindowCoordinator::instance();
    ASSERT_EQ(coordinator, VazWindowCoordinator::existing());

    // Two refreshes while the closure waits: one closure, run with the later time.
    std::vector<double> times;
    auto tick = VazWindowCoordinator::frameTick.connect([&](double time) { times.push_back(time); });
    // A handle does not end its connection: the guards do, on every way out
    // (a failed assertion too), before the locals the closures write go.
    struct Disconnect {
        DelegateReceiver::Handle& handle;
        ~Disconnect() { handle.disconnect(); }
    } tickGuard{tick};
    const uint64_t posted = coordinator->postedFrameCount();
    coordinator->displayLinkCallback(1.0);
    coordinator->displayLinkCallback(1.5);
    EXPECT_EQ(coordinator->postedFrameCount(), posted + 1);
    drainMainLoop();
    ASSERT_EQ(times, std::vector<double>({1.5}));

    // A modifier pressed and released between two frames is no change.
    int changes = 0;
    auto changed = VazWindowCoordinator::modifiersChanged.connect([&] { ++changes; });
    Disconnect changedGuard{changed};
    Input::setCurrentModifiers(1);
    Input::setCurrentModifiers(0);
    coordinator->advanceFrame(2.0);
    EXPECT_EQ(changes, 0);
    Input::setCurrentModifiers(1);
    coordinator->advanceFrame(2.1);
    EXPECT_EQ(changes, 1);
    Input::setCurrentModifiers(0);
    coordinator->advanceFrame(2.2);
    EXPECT_EQ(changes, 2);

    // Without a display the window has no native window: hidden, not ticked,
    // but still asked whether it paints continuously, its root marked dirty.
    CountingWindow window(0);
    EXPECT_FALSE(coordinator->displayError().isEmpty());
    EXPECT_EQ(coordinator->exitStatus(), 1);
    window.show();
    EXPECT_FALSE(window.isVisible());
    window.root()->clearDirty(1);
    coordinator->advanceFrame(3.0);
    EXPECT_EQ(window.ticks, 0);
    EXPECT_EQ(window.asked, 1);
    EXPECT_TRUE(window.root()->needsPaint());
    tick.disconnect();
    changed.disconnect();
}

// Menus raise and lower the tracking depth; an end without a beginning
// leaves it at 0.
TEST(WindowCoordinator, MenuTrackingDepthNeverGoesBelowZero)
{
    VazWindowCoordinator* coordinator = VazWindowCoordinator::instance();
    const int before = coordinator->menuTrackingDepth;
    coordinator->menuTrackingBegan();
    coordinator->menuTrackingBegan();
    EXPECT_EQ(coordinator->menuTrackingDepth, before + 2);
    for (int i = 0; i < before + 3; ++i)
        coordinator->menuTrackingEnded();
    EXPECT_EQ(coordinator->menuTrackingDepth, 0);
    coordinator->menuTrackingBegan();
    EXPECT_EQ(coordinator->menuTrackingDepth, 1);
    coordinator->menuTrackingEnded();
}

// The coordinator keeps its connection for the rest of the process: the
// server lives until the binary exits, so that no later test of the binary
// sees the connection break in its own run of the main loop. One server for
// every test here that connects, whichever runs first.
KivoTest::XvfbServer& coordinatorServer()
{
    static KivoTest::XvfbServer server(KivoTest::XvfbServer::windowTestOptions(false));
    return server;
}

TEST(WindowCoordinator, DisplayLinkPacesFramesAtTheRefreshRate)
{
    if (KivoTest::x11TestsDisabled())
        GTEST_SKIP() << "KIVO_NO_X11=1";
    KivoTest::XvfbServer& server = coordinatorServer();
    ASSERT_TRUE(server.running()) << server.error();
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    VazWindowCoordinator* coordinator = VazWindowCoordinator::instance();
    VazWindow window(0);
    ASSERT_TRUE(coordinator->hasNative()) << coordinator->displayError().toUtf8().toStdString();
    // Xvfb reports no dot clock: 60 Hz.
    EXPECT_EQ(coordinator->refreshIntervalNs(), 16666667);
    std::vector<double> times;
    auto tick = VazWindowCoordinator::frameTick.connect([&](double time) {
        times.push_back(time);
        if (times.size() == 121)
            EventLoop::nativeRunLoop()->stop();
    });
    EventLoop::nativeRunLoop()->runFor(int64_t(10) * 1000000000);
    tick.disconnect();
    ASSERT_EQ(times.size(), 121u);
    std::vector<double> spacing;
    for (size_t i = 1; i < times.size(); ++i)
        spacing.push_back((times[i] - times[i - 1]) * 1000);
    std::nth_element(spacing.begin(), spacing.begin() + 60, spacing.end());
    EXPECT_NEAR(spacing[60], 16.667, 1.0);
}

// A window that deletes itself in one of its handlers: 1 its frame tick, 2
// its close bookkeeping.
class SelfDeletingWindow : public VazWindow {
public:
    SelfDeletingWindow(int when, bool* gone) : VazWindow(0), when(when), gone(gone) { }
    int when;
    bool* gone;
    void frameTick(double) override
    {
        if (when == 1)
            finish();
    }
    void closed() override
    {
        VazWindow::closed();
        if (when == 2)
            finish();
    }

private:
    void finish()
    {
        *gone = true;
        delete this;
    }
};

// Windows destroyed in their handlers: in the frame walk (the window after it
// is still ticked) and in the close bookkeeping.
TEST(WindowCoordinator, WindowsDestroyedInTheirHandlers)
{
    if (KivoTest::x11TestsDisabled())
        GTEST_SKIP() << "KIVO_NO_X11=1";
    // The same server as the pacing test (the coordinator keeps its connection).
    KivoTest::XvfbServer& server = coordinatorServer();
    ASSERT_TRUE(server.running()) << server.error();
    if (!VazWindowCoordinator::instance()->hasNative()) {
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    bool tickedGone = false, closedGone = false;
    auto* ticked = new SelfDeletingWindow(1, &tickedGone);
    ASSERT_TRUE(VazWindowCoordinator::instance()->hasNative());
    CountingWindow after(0);
    ticked->show();
    after.show();
    for (int i = 0; i < 200 && !(tickedGone && after.ticks > 1); ++i)
        EventLoop::nativeRunLoop()->runFor(int64_t(20) * 1000000);
    EXPECT_TRUE(tickedGone);
    EXPECT_GT(after.ticks, 1);
    const auto& windows = VazWindowCoordinator::instance()->windows();
    EXPECT_EQ(std::count(windows.begin(), windows.end(), static_cast<VazWindow*>(ticked)), 0);

    auto* closing = new SelfDeletingWindow(2, &closedGone);
    closing->show();
    closing->close();
    EXPECT_TRUE(closedGone);
    const int ticks = after.ticks;
    for (int i = 0; i < 50 && after.ticks < ticks + 2; ++i)
        EventLoop::nativeRunLoop()->runFor(int64_t(20) * 1000000);
    EXPECT_GE(after.ticks, ticks + 2);
}

// The temporary folder lies in a 0700 folder of the runtime folder; a
// symbolic link there is refused.
TEST(WindowLayer, TemporaryFolderIsPrivate)
{
    const char* base = std::getenv("KIVO_TEST_TMP");
    const std::string runtime = std::string(base && *base ? base : "/tmp") + "/window-temp-runtime";
    std::filesystem::remove_all(runtime);
    std::filesystem::create_directories(runtime + "/elsewhere");
    // The process's own runtime folder comes back afterwards: later tests of
    // the binary hand it to the programs they start.
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before ? before : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // A link where our folder goes: refused.
    std::filesystem::create_directory_symlink(runtime + "/elsewhere", runtime + "/kivo");
    EXPECT_TRUE(VazApplication::runtimeDirectory().isEmpty());
    EXPECT_TRUE(VazWindow::tempDirectory().isEmpty());
    std::filesystem::remove(runtime + "/kivo");
    const std::string folder = VazWindow::tempDirectory().toUtf8().toStdString();
    EXPECT_EQ(folder, runtime + "/kivo/" + std::to_string(getpid()) + "/");
    struct stat info;
    ASSERT_EQ(::stat((runtime + "/kivo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(VazWindow::tempDirectory().toUtf8().toStdString(), folder);
    if (before)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
