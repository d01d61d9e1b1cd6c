// The coordinator's frame step in process: the frame closure posted once per
// wait, modifiers compared per frame, hidden windows asked but not ticked,
// and the display link's pace under Xvfb.
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/input/input.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
    const uint64_t posted = coordinator->postedFrameCount();
    coordinator->displayLinkCallback(1.0);
    coordinator->displayLinkCallback(1.5);
    EXPECT_EQ(coordinator->postedFrameCount(), posted + 1);
    drainMainLoop();
    ASSERT_EQ(times, std::vector<double>({1.5}));

    // A modifier pressed and released between two frames is no change.
    int changes = 0;
    auto changed = VazWindowCoordinator::modifiersChanged.connect([&] { ++changes; });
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

TEST(WindowCoordinator, DisplayLinkPacesFramesAtTheRefreshRate)
{
    if (KivoTest::x11TestsDisabled())
        GTEST_SKIP() << "KIVO_NO_X11=1";
    KivoTest::XvfbServer server(KivoTest::XvfbServer::windowTestOptions(false));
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

} // namespace
