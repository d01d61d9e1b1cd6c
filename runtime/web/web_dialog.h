#pragma once

// "WebDialog": a program shows a web page in a window of its own. It reads
// whether the window is open ("active"), hears when the user closed it
// ("dismissed"), and can turn navigations to addresses of a scheme it
// chooses ("applicationUrlScheme") into an event ("applicationUrlRequested")
// instead of a page load. The window itself comes from the process's
// WebDialogBackend.

#include "core/fs/kurl.h"
#include "core/string/kstring.h"
#include "vm/handles/khandle.h"
#include "vm/object/object.h"

#include <cstdint>

class MetaObject;
class WebDialogLink;
class WebDialogPrivate;
namespace Ruda::VM {
struct JSContext;
}

class WebDialog : public Object {
public:
    WebDialog() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    bool isActive() { return m_active.read(this); }
    KString applicationUrlScheme() { return m_applicationUrlScheme.read(this); }
    void setApplicationUrlScheme(const KString& scheme) { m_applicationUrlScheme.write(this, scheme); }

    // Closes the previous window (leaving "active" as it is), opens a new one
    // loading url and sets "active". An url that is no absolute address, a
    // dying context or a process without a backend open nothing (one log
    // line; without a backend only the first time).
    void navigateTo(const KUrl& url);
    // Closes the window, if any, and clears "active".
    void close();
    // A dialog owned by call's context that opens url and lets go of itself
    // once its window is dismissed. Null when nothing could be made.
    static WebDialog* navigateToStatic(Ruda::VM::JSContext* call, const KUrl& url);

    // The title that web dialog windows opened from now on get (the
    // process's; "Simulator - WebDialog" until set). Main thread.
    static void setDialogTitle(const KString& title);
    static KString dialogTitle();
    // The content size of windows opened from now on (600 x 600 until set);
    // every open dialog window is resized to it at its origin. Main thread.
    static void setDialogSize(int width, int height);
    static int dialogWidth();
    static int dialogHeight();
    // Brings every open dialog window to the front.
    static void raiseAll();

    // Runs after "dismissed" went out; nothing here.
    virtual void afterDismissed() { }

private:
    friend class WebDialogLink;
    friend class WebDialogPrivate;
    friend struct WebDialogMembers;

    // From the window: the user closed it; a navigation is about to happen.
    void userDismissed();
    bool allowNavigation(const KString& url, bool mainFrame);

    KHandle<bool, HandleConfig<>> m_active;
    KHandle<KString, HandleConfig<>> m_applicationUrlScheme;
    uint64_t m_applicationUrlRequested = 0; // event cells: their dependents words
    uint64_t m_dismissed = 0;
    WebDialogPrivate* d = nullptr; // made on first use, goes with the context

protected:
    ~WebDialog() = default;
    // Whether the dialog keeps itself alive while its window is open (for a
    // dialog nobody else holds).
    void holdWhileOpen(bool hold);
};
