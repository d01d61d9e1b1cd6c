#pragma once

// The application object: made first by main, on the main thread. It opens
// nothing (the first window opens the display), fixes the application id and
// its data folder, turns SIGTERM and SIGINT into one orderly quit, and keeps
// the process-wide input state every window consults.

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"

#include <memory>
#include <vector>

struct VazApplicationPrivate;

class VazApplication {
public:
    VazApplication();
    ~VazApplication();
    VazApplication(const VazApplication&) = delete;
    VazApplication& operator=(const VazApplication&) = delete;

    static VazApplication* instance();

    delegate<void()> reopen;
    delegate<void(bool)> activeChanged;
    delegate<void(const KString&)> openUrl;
    delegate<void(const KString&)> openFile;

    // Runs the main loop until quit; answers the process's exit status (1
    // after a display error or a lost X connection).
    int exec();
    // Emits aboutToQuit once and ends exec.
    static void quit();
    static bool isActive();
    // Recomputed after a batch of focus changes, so that focus moving between
    // our own windows is no change.
    static void scheduleActiveCheck();

    // The pointer hidden by typing: every window shows the invisible cursor
    // until the mouse moves. Hiding does nothing before the first window,
    // when hidden already, or while a mouse button is held.
    static bool isSystemCursorHidden();
    static void hideSystemCursorUntilMouseMoves();
    static void showSystemCursor();
    static delegate<void()> systemCursorHiddenChanged;

    static bool isSpaceKeyDown();
    static void setSpaceKeyDown(bool down);
    static delegate<void()> spaceKeyChanged;

    // The application id (KSettings::customApplicationId, else "kivo") and
    // its data folder $XDG_DATA_HOME/<id>.
    static KString applicationId();
    static KString dataDirectory();

    // A folder of ours under $XDG_RUNTIME_DIR (else /tmp/<id>-<uid>): made
    // with mode 0700, refused (empty, logged once) when it is a symbolic
    // link, another user's, or open to others.
    static KString runtimeDirectory();

    // A second start hands its arguments (URLs, files; none: reopen) to the
    // running instance over an AF_UNIX socket in the runtime folder: true when
    // one took them. Only our own uid is heard, at most 64 KiB of UTF-8.
    static bool forwardToRunningInstance(const std::vector<KString>& arguments);
    // Listens for later starts; the receiver emits openUrl (arguments with a
    // scheme), openFile (the others) or reopen (none). False when the socket
    // cannot be made or another instance holds its lock (then once that one's
    // socket answers, or after 5 s).
    bool listenForOtherInstances();
    static constexpr size_t maxForwardedBytes = size_t(64) << 10;

private:
    std::unique_ptr<VazApplicationPrivate> d;
};
