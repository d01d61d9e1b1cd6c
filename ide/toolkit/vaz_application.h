#pragma once

// The application object: made first by main, on the main thread. It opens
// nothing (the first window opens the display), fixes the application id and
// its data folder, turns SIGTERM and SIGINT into one orderly quit, and keeps
// the process-wide input state every window consults.

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"

#include <memory>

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

    static bool isSpaceKeyDown();
    static void setSpaceKeyDown(bool down);
    static delegate<void()> spaceKeyChanged;

    // The application id (KSettings::customApplicationId, else "kivo") and
    // its data folder $XDG_DATA_HOME/<id>.
    static KString applicationId();
    static KString dataDirectory();

private:
    std::unique_ptr<VazApplicationPrivate> d;
};
