#pragma once

// What a web dialog needs of the windowing side: a window with a web view
// that loads an address, asks before every navigation and tells when the
// user closed it. The process has at most one backend; without one a dialog
// opens nothing (and says so once).

#include "core/string/kstring.h"

#include <memory>

// The dialog's side of one window. A backend holds it weakly: a dialog that
// goes away while its window is open leaves nothing for late reports to reach.
class WebDialogDelegate {
public:
    virtual ~WebDialogDelegate() = default;
    // The web view is about to go to url (also its first load); mainFrame
    // says whether the page itself goes there rather than one of its
    // frames. False drops the navigation.
    // (Where a backend cannot tell the frame, mainFrame is true.)
    virtual bool shouldNavigate(const KString& url, bool mainFrame) = 0;
    // The scheme the dialog catches now (empty: none), as the program spelled it.
    virtual KString applicationUrlScheme() = 0;
    // The user closed the window; the window is gone already.
    virtual void dismissed() = 0;
};

// One open window; destroying it closes the window (no report follows).
class WebDialogWindow {
public:
    virtual ~WebDialogWindow() = default;
};

class WebDialogBackend {
public:
    virtual ~WebDialogBackend() = default;
    // Opens a window titled title with a content area of width x height
    // whose web view loads url (an absolute address), with its reports going
    // to delegate while that lives. Null when no window could be opened.
    virtual std::unique_ptr<WebDialogWindow> open(
        const KString& url, const KString& title, int width, int height, std::weak_ptr<WebDialogDelegate> delegate) = 0;
    // Every open window, those the pages opened included, gets a content
    // area of width x height at its origin.
    virtual void resizeAll(int width, int height) = 0;
    // Every open window comes to the front.
    virtual void raiseAll() = 0;

    // The process's backend (null: none); install does not take ownership.
    static WebDialogBackend* current();
    static void install(WebDialogBackend* backend);
};
