/*
 * Holds what all windows share: the X connection, the shared GL context, the input devices, the
 * cursors, the window list and the frame clock. ensureNative brings the native side up step by
 * step and sets nativeReady last; until then the display, keyboard, pointer and cursor accessors
 * return null. From there the display link drives everything: each tick stores its time in a
 * mutex-guarded cell and posts at most one waiting closure to the main loop, which runs
 * advanceFrame. That delivers held mouse moves, advances animations and ticks, and redraws the
 * dirty visible windows. A lost connection stops the link and quits the application.
 */
#include "ide/toolkit/vaz_window_coordinator.h"

#include "core/color/color.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/gl/platform/gl_context.h"
#include "core/log/kdebug.h"
#include "ide/toolkit/platform/x11_cursors.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/platform/x11_keyboard.h"
#include "ide/toolkit/platform/x11_pointer.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_private.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/display_link.h"
#include "runtime/input/input.h"
#include "runtime/paint/canvas_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

delegate<void(double)> VazWindowCoordinator::frameTick;
delegate<void()> VazWindowCoordinator::modifiersChanged;
delegate<void()> VazWindowCoordinator::scrollerStyleChanged;

namespace {

VazWindowCoordinator* g_coordinator = nullptr;

// The frame-time cell: the newest refresh time and whether a frame closure waits.
struct FrameCell {
    std::mutex mutex;
    double time = 0;
    bool pending = false;
};

FrameCell& frameCell()
{
    static FrameCell cell;
    return cell;
}

} // namespace

// The coordinator's state. The atomic flag may be set while a frame is running; awakeHeld records
// whether the main thread owns the awake mutex, so that it is neither locked nor unlocked twice.
struct VazWindowCoordinatorPrivate {
    std::timed_mutex awake;
    bool awakeHeld = false;
    std::shared_ptr<Platform::RunLoopObserver> observer;
    std::vector<VazWindow*> windows;
    std::unique_ptr<Platform::X11Display> display;
    std::unique_ptr<Platform::X11Cursors> cursors;
    Platform::X11Keyboard keyboard;
    Platform::X11Pointer pointer;
    GLContext shared;
    std::unique_ptr<DisplayLink> link;
    bool linkRunning = false;
    bool nativeTried = false;
    std::string triedDisplay;
    bool nativeReady = false;
    KString displayError;
    int exitStatus = 0;
    // One sixtieth of a second in nanoseconds, used until the display reports a usable refresh
    // rate.
    int64_t intervalNs = 16666667;
    std::atomic<bool> mouseMovesPending{false};
    uint32_t modifiers = 0;
    uint64_t postedFrames = 0;
};

VazWindowCoordinator* VazWindowCoordinator::instance()
{
    if (!g_coordinator)
        g_coordinator = new VazWindowCoordinator;
    return g_coordinator;
}

// Returns null before the first instance() call instead of creating the coordinator.
VazWindowCoordinator* VazWindowCoordinator::existing()
{
    return g_coordinator;
}

// Nothing called from here may use instance(): g_coordinator is set only after the constructor
// returns, so such a call would start a second coordinator.
VazWindowCoordinator::VazWindowCoordinator() : p(std::make_unique<VazWindowCoordinatorPrivate>())
{
    EventLoop::initMainLoop();
    // The awake mutex is held while the main thread runs, released just
    // before its run loop sleeps.
    p->awake.lock();
    p->awakeHeld = true;
    VazWindowCoordinatorPrivate* state = p.get();
    // Both notifications come in the main run loop, which matters because a mutex must be unlocked
    // by the thread that locked it. The mutex starts out locked, so the first BeforeWaiting has
    // something to release.
    p->observer = std::make_shared<Platform::RunLoopObserver>(
        Platform::RunLoopObserver::BeforeWaiting | Platform::RunLoopObserver::AfterWaiting, true,
        [state](Platform::RunLoopObserver::Activity activity) {
            if (activity == Platform::RunLoopObserver::BeforeWaiting && state->awakeHeld) {
                state->awakeHeld = false;
                state->awake.unlock();
            } else if (activity == Platform::RunLoopObserver::AfterWaiting && !state->awakeHeld) {
                state->awake.lock();
                state->awakeHeld = true;
            }
        });
    updateSelectionColor();
    if (Platform::RunLoop* loop = EventLoop::nativeRunLoop())
        loop->addObserver(p->observer);
    if (useMetal())
        KDebug() << "KIVO_METAL: Metal is not available on this system; windows draw with OpenGL\n";
}

VazWindowCoordinator::~VazWindowCoordinator() = default;

void VazWindowCoordinator::updateSelectionColor()
{
    // The desktop has no selection colour to ask for: the light blue
    // (#B3D7FF) the environment's text selection uses everywhere.
    Color::setSelectionColor(Color::fromRgbF(0.701961f, 0.843137f, 1.0f, 1.0f).word());
}

bool VazWindowCoordinator::useMetal()
{
    // Read once per process; the variable counts as set whatever its value, even when empty.
    static const bool metal = std::getenv("KIVO_METAL") != nullptr;
    return metal;
}

// Opens the display and everything that depends on it, in order: connection, EGL display, shared
// context, canvas, input, event handlers, display link. It can be called repeatedly: a success is
// remembered, and so is a failure as long as DISPLAY still names the same display. An unset
// DISPLAY and an empty one count as the same name.
bool VazWindowCoordinator::ensureNative()
{
    const char* name = std::getenv("DISPLAY");
    // A failure holds for the display it named: another one is tried afresh.
    if (p->nativeTried && (p->nativeReady || p->triedDisplay == (name ? name : "")))
        return p->nativeReady;
    p->nativeTried = true;
    p->triedDisplay = name ? name : "";
    p->displayError = KString();
    p->exitStatus = 0;
    std::string reason;
    p->display = Platform::X11Display::open(name, &reason);
    // Records the reason and exit status and drops the connection. nativeReady stays false, so the
    // accessors go on returning null.
    auto fail = [&](const std::string& why) {
        p->displayError =
            KString::fromUtf8(std::string("cannot open X display \"") + (name ? name : "") + "\": " + why);
        KDebug::error(p->displayError.toUtf8().toStdString().c_str());
        p->exitStatus = 1;
        p->display.reset();
        return false;
    };
    if (!p->display)
        return fail(reason);
    xcb_connection_t* connection = p->display->connection();
    // One EGL display for every context: the window system's, chosen before
    // the first context.
    if (!GLContext::useWindowSystemDisplay(
            EGL_PLATFORM_XCB_EXT, connection, {EGL_PLATFORM_XCB_SCREEN_EXT, intptr_t(p->display->screenNumber())}) &&
        !GLContext::hasWindowSystemDisplay())
        return fail("the OpenGL display was chosen before the first window (no window surfaces)");
    if (!GLContext::create(p->shared, true, 0) || !GLContext::hasWindowSystemDisplay())
        return fail("EGL offers no OpenGL context for windows on this display");
    if (!gl().setupGL(&p->shared))
        return fail("the canvas cannot draw with this display's OpenGL");
    p->cursors = std::make_unique<Platform::X11Cursors>(connection, p->display->screen());
    // A keyboard or pointer that cannot be set up does not stop the start; its accessor then
    // returns null, so callers have to check.
    if (p->keyboard.setup(connection))
        p->display->setXkbEventBase(p->keyboard.eventBase());
    p->pointer.setup(connection);
    const double rate = p->display->refreshRate();
    // The interval is rounded to the nearest nanosecond: 60 Hz gives 16666667 and 144 Hz gives
    // 6944444. A rate of 1 or less is taken as unknown and falls back to 60 Hz.
    p->intervalNs = rate > 1 ? int64_t(1e9 / rate + 0.5) : 16666667;
    // Xft.dpi lives in the root's resources: a change may change the scale.
    const uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, p->display->rootWindow(), XCB_CW_EVENT_MASK, &rootEvents);
    // Both handlers are in place before watching starts, so the first event or a connection lost
    // at once finds them.
    p->display->setEventHandler([](xcb_generic_event_t* event) { VazWindowPrivate::dispatchEvent(event); });
    p->display->setLostHandler([this] { connectionLost(); });
    p->display->startWatching();
    // The link must exist and the interval be known before the link is switched on, because
    // setDisplayLinkRunning ignores requests without a link and passes the interval to start().
    p->link = std::make_unique<DisplayLink>([this](double seconds) { displayLinkCallback(seconds); });
    setDisplayLinkRunning(true);
    // Leaves no context current on this thread once the setup is done.
    GLContext::doneCurrent();
    p->nativeReady = true;
    return true;
}

bool VazWindowCoordinator::hasNative() const
{
    return p->nativeReady;
}

KString VazWindowCoordinator::displayError() const
{
    return p->displayError;
}

int VazWindowCoordinator::exitStatus() const
{
    return p->exitStatus;
}

Platform::X11Display* VazWindowCoordinator::display() const
{
    return p->nativeReady ? p->display.get() : nullptr;
}

Platform::X11Keyboard* VazWindowCoordinator::keyboard() const
{
    return p->nativeReady && p->keyboard.isReady() ? &p->keyboard : nullptr;
}

Platform::X11Pointer* VazWindowCoordinator::pointer() const
{
    return p->nativeReady && p->pointer.isReady() ? &p->pointer : nullptr;
}

Platform::X11Cursors* VazWindowCoordinator::cursors() const
{
    return p->nativeReady ? p->cursors.get() : nullptr;
}

GLContext* VazWindowCoordinator::sharedContext() const
{
    return p->shared.isValid() ? &p->shared : nullptr;
}

// The display object is kept, but display() returns null from here on. ensureNative also answers
// false for the same DISPLAY name, so the lost connection is not opened again.
void VazWindowCoordinator::connectionLost()
{
    KDebug::error("X connection lost");
    p->exitStatus = 1;
    setDisplayLinkRunning(false);
    p->nativeReady = false;
    VazApplication::quit();
}

// Called for each tick of the display link. Ticks that arrive while a closure still waits only
// renew the time: with ticks at 1.000 and 1.016 during a busy main loop, one frame runs with
// 1.016. Slow frames therefore do not pile up a queue.
void VazWindowCoordinator::displayLinkCallback(double hostSeconds)
{
    EventLoop::registerFrameThread();
    FrameCell& cell = frameCell();
    std::lock_guard<std::mutex> lock(cell.mutex);
    cell.time = hostSeconds;
    if (cell.pending)
        return;
    cell.pending = true;
    ++p->postedFrames;
    EventLoop::mainLoop()->post([this] {
        double time = 0;
        {
            FrameCell& frame = frameCell();
            std::lock_guard<std::mutex> lock(frame.mutex);
            time = frame.time;
            // Cleared before the frame runs and with the lock released after this block, so the
            // next tick can post its closure while this frame is still drawing.
            frame.pending = false;
        }
        advanceFrame(time);
    });
}

uint64_t VazWindowCoordinator::postedFrameCount() const
{
    return p->postedFrames;
}

// Compares the current modifiers with those of the last check. The new value is stored before the
// signal goes out, so receivers that call modifiers() see it. A key pressed and released between
// two checks goes unnoticed.
void VazWindowCoordinator::checkModifiers()
{
    const uint32_t now = Input::currentModifiers();
    if (now != p->modifiers) {
        p->modifiers = now;
        modifiersChanged.emit();
    }
}

uint32_t VazWindowCoordinator::modifiers() const
{
    return p->modifiers;
}

// Runs one frame on the main loop. Input comes first, then animations and ticks, then painting, so
// whatever the earlier steps change or mark dirty is drawn in the same frame.
void VazWindowCoordinator::advanceFrame(double seconds)
{
    // Windows made or destroyed by handlers do not disturb the walks: each
    // pass walks weak handles taken before it.
    auto handles = [this] {
        std::vector<VazWindowPrivate::WeakHandle> list;
        for (VazWindow* window : p->windows)
            list.push_back(window->privatePart()->weakHandle);
        return list;
    };
    // The flag is taken down before the moves are delivered, so a move marked during delivery is
    // kept for the next frame.
    if (p->mouseMovesPending.exchange(false)) {
        for (const auto& handle : handles()) {
            if (*handle)
                (*handle)->privatePart()->flushPendingMouseMove();
        }
    }
    checkModifiers();
    frameLoop().advance(false, seconds);
    frameTick.emit(seconds);
    for (const auto& handle : handles()) {
        if (*handle && (*handle)->isVisible())
            (*handle)->frameTick(seconds);
    }
    for (const auto& handle : handles()) {
        // Marking the root dirty is what makes the pass below repaint it; a hidden window is
        // marked too but not drawn.
        if (*handle && (*handle)->needsContinuousPaint())
            (*handle)->root()->markDirty(1);
    }
    for (const auto& handle : handles()) {
        if (*handle && (*handle)->isVisible() && ((*handle)->root()->dirtyFlags() & 1))
            (*handle)->privatePart()->redisplay();
    }
    // xcb buffers requests, so without the flush this frame's could sit in the program until
    // something else sent them.
    if (p->display)
        p->display->flush();
}

// Starts or stops the frame clock when the state changes. A request made before the link exists is
// dropped and not remembered.
void VazWindowCoordinator::setDisplayLinkRunning(bool running)
{
    if (running == p->linkRunning || !p->link)
        return;
    p->linkRunning = running;
    if (running)
        p->link->start(p->intervalNs);
    else
        p->link->stop();
}

bool VazWindowCoordinator::isDisplayLinkRunning() const
{
    return p->linkRunning;
}

int64_t VazWindowCoordinator::refreshIntervalNs() const
{
    return p->intervalNs;
}

void VazWindowCoordinator::menuTrackingBegan()
{
    ++menuTrackingDepth;
}

void VazWindowCoordinator::menuTrackingEnded()
{
    // Menus nest, so this is a count. An end without a beginning leaves it at 0, because a
    // negative depth would hide the next menu's beginning; the mismatch is logged once per
    // process.
    if (menuTrackingDepth > 0) {
        --menuTrackingDepth;
        return;
    }
    static bool reported = false;
    if (!reported) {
        reported = true;
        KDebug() << "VazWindowCoordinator: a menu ended that never began; the tracking depth stays 0\n";
    }
}

// Many moves between two frames collapse into this one flag, and the next frame makes a single
// delivery pass.
void VazWindowCoordinator::markMouseMovesPending()
{
    p->mouseMovesPending.exchange(true);
}

bool VazWindowCoordinator::alwaysShowScrollBars() const
{
    // X11 has no system scroller style: overlay scroll bars, as by default.
    return false;
}

// A reference to the live list: code that calls handlers while walking it should take copies or
// weak handles first, as advanceFrame does.
const std::vector<VazWindow*>& VazWindowCoordinator::windows() const
{
    return p->windows;
}

void VazWindowCoordinator::addWindow(VazWindow* window)
{
    p->windows.push_back(window);
}

void VazWindowCoordinator::removeWindow(VazWindow* window)
{
    p->windows.erase(std::remove(p->windows.begin(), p->windows.end(), window), p->windows.end());
}

// Changes the window's place in the order that advanceFrame follows. A window not yet in the list
// is simply appended.
void VazWindowCoordinator::moveWindowToEnd(VazWindow* window)
{
    removeWindow(window);
    p->windows.push_back(window);
}

// Uses a context of its own, so it does not depend on ensureNative having run. If no context can
// be made, nothing is printed.
void VazWindowCoordinator::printOpenGLVersion()
{
    GLContext context;
    if (!GLContext::create(context, true, 0))
        return;
    using GetString = const GLubyte* (*)(GLenum);
    auto getString = reinterpret_cast<GetString>(GLContext::getProcAddress("glGetString"));
    if (!getString)
        return;
    auto text = [getString](GLenum name) {
        // glGetString returns null on an error, which printf's %s must not receive; an empty text
        // is printed instead.
        const GLubyte* value = getString(name);
        return value ? reinterpret_cast<const char*>(value) : "";
    };
    std::printf("Vendor: %s\n", text(GL_VENDOR));
    std::printf("Renderer: %s\n", text(GL_RENDERER));
    std::printf("Version: %s\n", text(GL_VERSION));
    std::printf("Shading Language Version: %s\n", text(GL_SHADING_LANGUAGE_VERSION));
    std::printf("Extensions: %s\n", text(GL_EXTENSIONS));
    GLContext::doneCurrent();
}
