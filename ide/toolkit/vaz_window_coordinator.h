#pragma once

// The one object that drives every window of the environment: the canvas of
// the process, the display link that paces frames, the run-loop observer that
// holds the awake mutex while the main thread runs, the shared OpenGL
// context and the list of live windows. It opens nothing until the first
// window asks for the display.

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"
#include "runtime/canvas/canvas.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GLContext;
class VazWindow;
struct VazWindowCoordinatorPrivate;

namespace Platform {
class X11Cursors;
class X11Display;
class X11Keyboard;
class X11Pointer;
} // namespace Platform

class VazWindowCoordinator : public Canvas {
public:
    // Made on the first call (main thread); never destroyed.
    static VazWindowCoordinator* instance();
    // The coordinator when it was made, else null.
    static VazWindowCoordinator* existing();

    // The native side (display, EGL display, shared context, canvas GL,
    // display link), made at the first window. False when no display can be
    // used: the reason is logged once and kept in displayError().
    bool ensureNative();
    bool hasNative() const;
    // "cannot open X display "<name>": <reason>", or empty.
    KString displayError() const;
    // The status the process should end with: 1 after a display error or a
    // lost connection, else 0.
    int exitStatus() const;

    Platform::X11Display* display() const;
    // The keyboard state (null without a display or XKB).
    Platform::X11Keyboard* keyboard() const;
    // The pointer's XInput 2 (null without a display or XI 2.2).
    Platform::X11Pointer* pointer() const;
    // The pointer shapes (null without a display).
    Platform::X11Cursors* cursors() const;
    GLContext* sharedContext() const;

    // Menus open now plus menu-bar tracking: the menu layer raises it as a
    // menu opens or the bar's tracking begins and lowers it as they end;
    // text editing reads it (non-zero: a menu is open).
    int menuTrackingDepth = 0;
    void menuTrackingBegan();
    // Never below 0: an end without its beginning is logged once.
    void menuTrackingEnded();

    // Re-registers the system-wide shortcuts in a closure of the main loop:
    // several calls in one turn make one re-registration.
    void flushSystemShortcuts();
    // How many re-registrations ran (tests).
    uint64_t systemShortcutFlushCount() const { return m_shortcutFlushes; }

    // The display link's tick (run loop thread): stores the time and posts
    // one frame closure to the main loop unless one waits already.
    void displayLinkCallback(double hostSeconds);
    // One frame on the main thread.
    void advanceFrame(double seconds);
    void setDisplayLinkRunning(bool running);
    bool isDisplayLinkRunning() const;
    // Nanoseconds between refreshes: the first RandR output's, else 60 Hz.
    int64_t refreshIntervalNs() const;
    // How many frame closures were posted and how many ran (tests).
    uint64_t postedFrameCount() const;

    // Sets the process-wide text selection colour (Color::selectionColor).
    static void updateSelectionColor();
    static bool useMetal();
    static bool useOpenGL() { return !useMetal(); }
    void markMouseMovesPending();
    bool alwaysShowScrollBars() const;
    // The modifier bits as the last frame saw them.
    uint32_t modifiers() const;

    const std::vector<VazWindow*>& windows() const;
    void addWindow(VazWindow* window);
    void removeWindow(VazWindow* window);
    void moveWindowToEnd(VazWindow* window);

    // Emitted once per frame with the frame time; when the modifier bits
    // seen by a frame differ from the last frame's; when the scroller
    // style changes.
    static delegate<void(double)> frameTick;
    static delegate<void()> modifiersChanged;
    static delegate<void()> scrollerStyleChanged;

    // "-openglversion": the GL strings of a surfaceless context.
    static void printOpenGLVersion();

private:
    VazWindowCoordinator();
    ~VazWindowCoordinator();
    void checkModifiers();
    void connectionLost();
    std::unique_ptr<VazWindowCoordinatorPrivate> p;
    bool m_shortcutFlushPending = false;
    uint64_t m_shortcutFlushes = 0;
};
