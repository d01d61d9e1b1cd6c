#include "runtime/web/platform/webkit_web_dialog.h"

#include "core/eventloop/platform/runloop.h"
#include "core/eventloop/platform/runloop_glib.h"
#include "core/loader/lazy_entries.h"
#include "core/log/klog.h"
#include "core/string/kstring.h"
#include "runtime/web/web_dialog.h"
#include "runtime/web/web_dialog_backend.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The casts of GObject's macros stay plain casts: their checks would call
// each type's get_type through the table below.
#define G_DISABLE_CAST_CHECKS
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// The WebKitGTK, GTK and GLib functions of the dialog, bound on the first
// call (core/loader/lazy_entries.h): a program without a dialog loads none of
// them. A new call needs its row here (the link fails otherwise); the number
// is the library's index in the list below. g_signal_connect_data and
// g_signal_handler_disconnect are rows of the media's table
// (runtime/media/platform/gstreamer_entries.cpp), whose GStreamer libraries
// WebKit loads anyway.
#define KIVO_LAZY_CURRENT kivoWebKit
#define KIVO_WEBKIT_ENTRIES(X)                                                                                         \
    X(0, webkit_navigation_action_get_request)                                                                         \
    X(0, webkit_navigation_policy_decision_get_navigation_action)                                                      \
    X(0, webkit_policy_decision_ignore)                                                                                \
    X(0, webkit_policy_decision_use)                                                                                   \
    X(0, webkit_response_policy_decision_get_request)                                                                  \
    X(0, webkit_response_policy_decision_is_main_frame_main_resource)                                                  \
    X(0, webkit_settings_set_user_agent)                                                                               \
    X(0, webkit_uri_request_get_uri)                                                                                   \
    X(0, webkit_uri_scheme_request_finish)                                                                             \
    X(0, webkit_web_context_get_default)                                                                               \
    X(0, webkit_web_context_register_uri_scheme)                                                                       \
    X(0, webkit_web_context_set_sandbox_enabled)                                                                       \
    X(0, webkit_web_view_get_settings)                                                                                 \
    X(0, webkit_web_view_load_uri)                                                                                     \
    X(0, webkit_web_view_new_with_context)                                                                             \
    X(0, webkit_web_view_new_with_related_view)                                                                        \
    X(1, gtk_container_add)                                                                                            \
    X(1, gtk_init_check)                                                                                               \
    X(1, gtk_widget_destroy)                                                                                           \
    X(1, gtk_widget_hide)                                                                                              \
    X(1, gtk_widget_show_all)                                                                                          \
    X(1, gtk_window_new)                                                                                               \
    X(1, gtk_window_present)                                                                                           \
    X(1, gtk_window_resize)                                                                                            \
    X(1, gtk_window_set_default_size)                                                                                  \
    X(1, gtk_window_set_title)                                                                                         \
    X(2, gdk_set_allowed_backends)                                                                                     \
    X(3, g_object_ref)                                                                                                 \
    X(3, g_object_unref)                                                                                               \
    X(4, g_idle_add_full)                                                                                              \
    X(5, g_memory_input_stream_new)
KIVO_LAZY_TABLE(kivoWebKit, KIVO_WEBKIT_ENTRIES, "libwebkit2gtk-4.1.so.0", "libgtk-3.so.0", "libgdk-3.so.0",
    "libgobject-2.0.so.0", "libglib-2.0.so.0", "libgio-2.0.so.0")

namespace Platform {

namespace {

// The user agent pages see: the mobile browser the program's own device
// would show them.
constexpr const char* UserAgent = "Mozilla/5.0 (iPhone; CPU iPhone OS 9_1 like Mac OS X) AppleWebKit/601.1.46 "
                                  "(KHTML, like Gecko) Version/9.0 Mobile/13B143 Safari/601.1";

// Windows that pages open (window.open, target links) at most at once.
constexpr int MaxOwnerlessWindows = 8;

int64_t g_lastResponseDecision = 0;

// The schemes WebKit serves itself: they cannot be registered, so their
// navigations are asked about where WebKit does not tell the frame.
bool servedByWebKit(const std::string& scheme)
{
    static const char* const names[] = {"http", "https", "file", "data", "blob", "about"};
    for (const char* name : names) {
        if (scheme == name)
            return true;
    }
    return false;
}

std::string lowerScheme(const char* uri)
{
    std::string scheme;
    if (!uri)
        return scheme;
    for (const char* at = uri; *at && *at != ':'; ++at)
        scheme.push_back(*at >= 'A' && *at <= 'Z' ? char(*at - 'A' + 'a') : *at);
    return uri[scheme.size()] == ':' ? scheme : std::string();
}

class WebKitBackend;

// One dialog window: a GtkWindow with its web view, the dialog it reports to
// (none for a window a page opened) and its signal connections, which are
// all cut before it is let go.
struct DialogWindow : std::enable_shared_from_this<DialogWindow> {
    WebKitBackend* backend = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::weak_ptr<WebDialogDelegate> delegate;
    bool owned = false; // opened by a dialog (else by a page)
    bool open = true;
    std::vector<std::pair<gpointer, gulong>> handlers;

    void connect(gpointer instance, const char* signal, GCallback callback)
    {
        handlers.emplace_back(
            instance, g_signal_connect_data(instance, signal, callback, this, nullptr, GConnectFlags(0)));
    }
};

class WebKitBackend final : public WebDialogBackend {
public:
    std::unique_ptr<WebDialogWindow> open(const KString& url, const KString& title, int width, int height,
        std::weak_ptr<WebDialogDelegate> delegate) override;
    void resizeAll(int width, int height) override;
    void raiseAll() override;

    // Cuts the window's connections and destroys it; no report follows.
    void close(const std::shared_ptr<DialogWindow>& window);

    bool start();
    std::shared_ptr<DialogWindow> makeWindow(WebKitWebView* related, const std::string& title, int width, int height);
    void registerScheme(const std::string& scheme);
    int ownerlessCount() const
    {
        return int(std::count_if(
            m_windows.begin(), m_windows.end(), [](const std::shared_ptr<DialogWindow>& w) { return !w->owned; }));
    }

    // The cap of ownerless windows was reported (until one closes).
    bool toldFull = false;

private:
    enum class State {
        Unstarted,
        Running,
        Failed
    };
    State m_state = State::Unstarted;
    WebKitWebContext* m_context = nullptr;
    std::set<std::string> m_schemes;
    std::vector<std::shared_ptr<DialogWindow>> m_windows;
};

// The dialog's handle: dropping it closes the window without a report.
class WebKitWindowHandle final : public WebDialogWindow {
public:
    WebKitWindowHandle(WebKitBackend* backend, std::shared_ptr<DialogWindow> window)
        : m_backend(backend), m_window(std::move(window))
    {
    }
    ~WebKitWindowHandle() override { m_backend->close(m_window); }

private:
    WebKitBackend* m_backend;
    std::shared_ptr<DialogWindow> m_window;
};

// A registered scheme's address loads as an empty page: what the dialog does
// not catch (a frame's navigation, a dialog without the scheme) shows nothing.
void serveEmpty(WebKitURISchemeRequest* request, gpointer)
{
    GInputStream* stream = g_memory_input_stream_new();
    webkit_uri_scheme_request_finish(request, stream, 0, "text/html");
    g_object_unref(stream);
}

// The user closed the window (its close button or Control-W): it goes, then
// its dialog hears of it.
void dismiss(DialogWindow* window)
{
    const std::shared_ptr<DialogWindow> self = window->shared_from_this();
    const std::shared_ptr<WebDialogDelegate> delegate = self->delegate.lock();
    self->backend->close(self);
    if (delegate)
        delegate->dismissed();
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    dismiss(static_cast<DialogWindow*>(data));
    return TRUE;
}

// Control-W (or Super-W) closes the window; Shift is not looked at, but
// Control-Shift-W arrives as "W" and so leaves it open. Every other key goes
// on to the page.
gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
    const bool control = event->state & GDK_CONTROL_MASK;
    const bool super = event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK);
    const bool alt = event->state & GDK_MOD1_MASK;
    if (event->keyval != GDK_KEY_w || control == super || alt)
        return FALSE;
    dismiss(static_cast<DialogWindow*>(data));
    return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* window = static_cast<DialogWindow*>(data);
    const std::shared_ptr<WebDialogDelegate> delegate = window->delegate.lock();
    if (!delegate)
        return FALSE;
    const char* uri = nullptr;
    bool mainFrame = true;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string scheme = lowerScheme(uri);
        if (!servedByWebKit(scheme)) {
            // Asked at the response, which tells the page from its frames;
            // the dialog's scheme must be known to WebKit to get there.
            const std::string own =
                lowerScheme((delegate->applicationUrlScheme().toUtf8().toStdString() + ":").c_str());
            if (!own.empty() && own == scheme)
                window->backend->registerScheme(scheme);
            return FALSE;
        }
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (servedByWebKit(lowerScheme(uri)))
            return FALSE;
        mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(response);
        g_lastResponseDecision = runLoopNow();
    } else {
        return FALSE;
    }
    // The handlers may close this window or end the dialog; the decision
    // stays ours to answer.
    g_object_ref(decision);
    const bool allowed = delegate->shouldNavigate(KString::fromUtf8(std::string(uri ? uri : "")), mainFrame);
    if (allowed)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    g_object_unref(decision);
    return TRUE;
}

void onReadyToShow(WebKitWebView*, gpointer data)
{
    auto* window = static_cast<DialogWindow*>(data);
    gtk_widget_show_all(window->window);
    gtk_window_present(GTK_WINDOW(window->window));
}

// A page opens a window: an ownerless dialog that reports nothing and goes
// when closed; shown once WebKit has it ready.
GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer data)
{
    auto* opener = static_cast<DialogWindow*>(data);
    WebKitBackend* backend = opener->backend;
    if (backend->ownerlessCount() >= MaxOwnerlessWindows) {
        // Said once until windows close again: a page may ask in a loop.
        if (!backend->toldFull) {
            KLog() << "WebDialog: pages have " << MaxOwnerlessWindows << " windows open; no more open";
            backend->toldFull = true;
        }
        return nullptr;
    }
    const std::shared_ptr<DialogWindow> window = backend->makeWindow(
        view, WebDialog::dialogTitle().toUtf8().toStdString(), WebDialog::dialogWidth(), WebDialog::dialogHeight());
    if (!window)
        return nullptr;
    window->connect(window->view, "ready-to-show", G_CALLBACK(onReadyToShow));
    return GTK_WIDGET(window->view);
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    KLog() << "WebDialog: the page's web process ended ("
           << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed or its sandbox could not start" : "out of memory")
           << "); the window closes";
    dismiss(static_cast<DialogWindow*>(data));
}

bool WebKitBackend::start()
{
    if (m_state != State::Unstarted)
        return m_state == State::Running;
    m_state = State::Failed;
    if (!RunLoop::current()->isCurrent() || !driveGLibMainContext(RunLoop::current())) {
        KLog() << "WebDialog: GLib's main context is not this thread's; no window opens";
        return false;
    }
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        KLog() << "WebDialog: no X display; no window opens";
        return false;
    }
    m_context = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(m_context, TRUE);
    m_state = State::Running;
    return true;
}

void WebKitBackend::registerScheme(const std::string& scheme)
{
    if (!m_schemes.insert(scheme).second)
        return;
    webkit_web_context_register_uri_scheme(m_context, scheme.c_str(), serveEmpty, nullptr, nullptr);
}

std::shared_ptr<DialogWindow> WebKitBackend::makeWindow(
    WebKitWebView* related, const std::string& title, int width, int height)
{
    auto window = std::make_shared<DialogWindow>();
    window->backend = this;
    window->view = WEBKIT_WEB_VIEW(
        related ? webkit_web_view_new_with_related_view(related) : webkit_web_view_new_with_context(m_context));
    webkit_settings_set_user_agent(webkit_web_view_get_settings(window->view), UserAgent);
    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window->window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window->window), width, height);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
    window->connect(window->window, "delete-event", G_CALLBACK(onDelete));
    window->connect(window->window, "key-press-event", G_CALLBACK(onKeyPress));
    window->connect(window->view, "decide-policy", G_CALLBACK(onDecidePolicy));
    window->connect(window->view, "create", G_CALLBACK(onCreate));
    window->connect(window->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated));
    m_windows.push_back(window);
    return window;
}

std::unique_ptr<WebDialogWindow> WebKitBackend::open(
    const KString& url, const KString& title, int width, int height, std::weak_ptr<WebDialogDelegate> delegate)
{
    if (!start())
        return nullptr;
    const std::shared_ptr<DialogWindow> window = makeWindow(nullptr, title.toUtf8().toStdString(), width, height);
    window->owned = true;
    window->delegate = std::move(delegate);
    auto handle = std::make_unique<WebKitWindowHandle>(this, window);
    gtk_widget_show_all(window->window);
    gtk_window_present(GTK_WINDOW(window->window));
    webkit_web_view_load_uri(window->view, url.toUtf8().toStdString().c_str());
    return handle;
}

void WebKitBackend::close(const std::shared_ptr<DialogWindow>& window)
{
    if (!window->open)
        return;
    window->open = false;
    for (const auto& [instance, id] : window->handlers)
        g_signal_handler_disconnect(instance, id);
    window->handlers.clear();
    window->delegate.reset();
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
    if (!window->owned)
        toldFull = false;
    // Hidden now, destroyed (the view with it) once the signal that closed
    // it is over: the dialog's handlers often close it from inside one of
    // its view's decisions, which WebKit still finishes after they return.
    gtk_widget_hide(window->window);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer widget) -> gboolean {
            gtk_widget_destroy(static_cast<GtkWidget*>(widget));
            return G_SOURCE_REMOVE;
        },
        window->window, nullptr);
    window->window = nullptr;
    window->view = nullptr;
}

void WebKitBackend::resizeAll(int width, int height)
{
    for (const auto& window : m_windows)
        gtk_window_resize(GTK_WINDOW(window->window), width, height);
}

void WebKitBackend::raiseAll()
{
    for (const auto& window : m_windows)
        gtk_window_present(GTK_WINDOW(window->window));
}

} // namespace

WebDialogBackend* webKitDialogBackend()
{
    static WebKitBackend* backend = new WebKitBackend;
    return backend;
}

void installWebKitDialogBackend()
{
    if (!WebDialogBackend::current())
        WebDialogBackend::install(webKitDialogBackend());
}

int64_t webKitLastResponseDecisionTime()
{
    return g_lastResponseDecision;
}

} // namespace Platform
