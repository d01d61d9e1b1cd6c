#include "runtime/web/web_dialog.h"

#include "core/http/http_request.h"
#include "core/log/klog.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/web/web_dialog_backend.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"

#include <atomic>
#include <memory>
#include <new>
#include <utility>

using Ruda::VM::JSContext;
using PropertyData = MetaObject::PropertyData;

namespace {

WebDialogBackend* g_backend = nullptr;

KString& windowTitleText()
{
    static KString title = KString::fromLiteral("Simulator - WebDialog");
    return title;
}
// The content size of new dialog windows.
int g_dialogWidth = 600;
int g_dialogHeight = 600;
std::atomic<bool> g_toldNoBackend{false};

using NativeMembers::typeWordOf;

bool hasHandlers(uint64_t dependents)
{
    return (dependents & ~HandleBits::HolderBit) >= HandleBits::FirstTarget;
}

// Runs an event's handlers; argument, when given, is the one value argument
// (the handlers' frame copies it).
void notify(Object* object, uint64_t dependents, const void* argument)
{
    if (!hasHandlers(dependents))
        return;
    JSContext call(Ruda::VM::Runtime::current());
    uint64_t word = reinterpret_cast<uintptr_t>(argument);
    call.context = object->context();
    call.self = object;
    if (argument) {
        call.arguments = &word;
        call.argumentCount = 1;
    }
    HandleState::notify(dependents, object->context(), object, &call, nullptr, false);
}

bool sameScheme(const KString& a, const KString& b)
{
    if (a.length() != b.length())
        return false;
    for (int i = 0; i < a.length(); ++i) {
        char16_t x = a.at(i).ucs, y = b.at(i).ucs;
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

WebDialogBackend* WebDialogBackend::current()
{
    return g_backend;
}

void WebDialog::setDialogTitle(const KString& title)
{
    windowTitleText() = title;
}

KString WebDialog::dialogTitle()
{
    return windowTitleText();
}

void WebDialog::setDialogSize(int width, int height)
{
    if (width <= 0 || height <= 0) {
        KLog() << "WebDialog: a window size of " << width << " x " << height << " is ignored";
        return;
    }
    g_dialogWidth = width;
    g_dialogHeight = height;
    if (WebDialogBackend* backend = WebDialogBackend::current())
        backend->resizeAll(width, height);
}

int WebDialog::dialogWidth()
{
    return g_dialogWidth;
}

int WebDialog::dialogHeight()
{
    return g_dialogHeight;
}

void WebDialog::raiseAll()
{
    if (WebDialogBackend* backend = WebDialogBackend::current())
        backend->raiseAll();
}

void WebDialogBackend::install(WebDialogBackend* backend)
{
    g_backend = backend;
}

// What one window reports to: its dialog, while the window is the dialog's
// current one. The backend holds it weakly, and owner is cleared when the
// dialog lets the window go or goes itself, so a late report reaches nothing.
class WebDialogLink final : public WebDialogDelegate {
public:
    explicit WebDialogLink(WebDialog* owner) : owner(owner) { }
    bool shouldNavigate(const KString& url, bool mainFrame) override
    {
        return owner && owner->allowNavigation(url, mainFrame);
    }
    KString applicationUrlScheme() override { return owner ? owner->applicationUrlScheme() : KString(); }
    void dismissed() override
    {
        if (owner)
            owner->userDismissed();
    }

    WebDialog* owner;
};

// The window of a dialog and what reaches it, made on first use inside the
// dialog's context and destroyed with it (the window closes then).
class WebDialogPrivate final : public Context::Cleanup {
public:
    explicit WebDialogPrivate(WebDialog* owner) : Context::Cleanup(owner->context()), owner(owner) { }
    ~WebDialogPrivate() override
    {
        *alive = false;
        release();
    }
    void run() override
    {
        owner->d = nullptr;
        delete this;
    }

    // Cuts the current window's link and closes the window; the window
    // returned is the caller's to drop.
    std::unique_ptr<WebDialogWindow> take()
    {
        if (link)
            link->owner = nullptr;
        link.reset();
        return std::move(window);
    }
    void release() { take().reset(); }

    WebDialog* owner;
    std::shared_ptr<WebDialogLink> link; // the current window's
    std::unique_ptr<WebDialogWindow> window;
    // False once the dialog's context went: handlers may end it while the
    // dialog waits for them.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Set for a dialog nobody else holds (the type's "navigateTo"): kept
    // alive while its window is open.
    GC::Root<WebDialog> keepAlive;
};

MetaObject* WebDialog::classMetaObject() const
{
    return staticMetaObject();
}

void WebDialog::navigateTo(const KUrl& url)
{
    Context* home = context();
    if (!home || home->isDying())
        return;
    // A file path opens as a file URL.
    const KString text = url.text().startsWith(KChar('/')) ? KString::fromLiteral("file://") + url.text() : url.text();
    if (KUrl::scheme(text).isEmpty()) {
        KLog(static_cast<const Object*>(this))
            << "WebDialog: cannot open '" << text.toStdString() << "': not an absolute URL";
        return;
    }
    WebDialogBackend* backend = WebDialogBackend::current();
    if (!backend) {
        if (!g_toldNoBackend.exchange(true))
            KLog(static_cast<const Object*>(this)) << "WebDialog: this build has no web view; no window opens";
        return;
    }
    if (!d)
        d = new WebDialogPrivate(this);
    // The previous window goes first; "active" stays as it is until the new
    // one is open.
    d->release();
    const std::shared_ptr<WebDialogLink> link = std::make_shared<WebDialogLink>(this);
    const std::shared_ptr<bool> alive = d->alive;
    d->link = link;
    // Handlers of the first navigation run inside open: they may end the
    // dialog, or close or replace this window, which cuts its link.
    std::unique_ptr<WebDialogWindow> opened =
        backend->open(text, windowTitleText(), g_dialogWidth, g_dialogHeight, link);
    if (!*alive || !link->owner)
        return;
    if (!opened) {
        d->take();
        KLog(static_cast<const Object*>(this))
            << "WebDialog: no window could be opened for '" << text.toStdString() << "'";
        m_active.write(this, false);
        return;
    }
    d->window = std::move(opened);
    m_active.write(this, true);
}

void WebDialog::close()
{
    if (d)
        d->release();
    m_active.write(this, false);
}

void WebDialog::userDismissed()
{
    if (!d)
        return;
    GC::Root<WebDialog> guard(this);
    const std::shared_ptr<bool> alive = d->alive;
    // The dismissed window is let go before the handlers run: a late report
    // of it reaches nothing, and a window they open is not taken for it.
    std::unique_ptr<WebDialogWindow> gone = d->take();
    notify(this, m_dismissed, nullptr);
    if (!*alive)
        return;
    afterDismissed();
    if (!*alive)
        return;
    if (!d || !d->window)
        m_active.write(this, false);
}

bool WebDialog::allowNavigation(const KString& url, bool mainFrame)
{
    const KString scheme = m_applicationUrlScheme.read(this);
    if (scheme.isEmpty() || !sameScheme(scheme, KUrl::scheme(url)))
        return true;
    // A frame of the page (an advert, say) that goes to the scheme is
    // neither loaded nor heard: only the page itself ends a login flow.
    if (!mainFrame)
        return false;
    GC::Root<WebDialog> guard(this);
    // The query's parameters (code, state) are what a login flow hands back.
    HttpRequest request = HttpRequest::fromUrlWithQuery(url);
    notify(this, m_applicationUrlRequested, &request);
    return false;
}

namespace {

// The dialog of the type's "navigateTo": nobody holds it but its open window.
class MyWebDialog final : public WebDialog {
public:
    void afterDismissed() override;
};

} // namespace

WebDialog* WebDialog::navigateToStatic(JSContext* call, const KUrl& url)
{
    Context* parent = call ? call->context : nullptr;
    if (parent && parent->isDying())
        return nullptr;
    Context* context = Context::createNative(parent ? parent->module : nullptr, parent, sizeof(MyWebDialog), 0, 0,
        [](void* at) -> Object* { return new (at) MyWebDialog; });
    if (!context)
        return nullptr;
    auto* dialog = reinterpret_cast<MyWebDialog*>(reinterpret_cast<char*>(context) + context->rootOffset);
    dialog->navigateTo(url);
    // Held while its window is open; without one it goes with the next
    // collection.
    dialog->holdWhileOpen(dialog->isActive());
    return dialog;
}

void MyWebDialog::afterDismissed()
{
    holdWhileOpen(false);
}

void WebDialog::holdWhileOpen(bool hold)
{
    if (d)
        d->keepAlive = hold ? this : nullptr;
}

// The meta-object's builder and the members' call operations (friend of
// WebDialog, for the cells' offsets).
struct WebDialogMembers {
    template <class M>
    static uint64_t offsetOf(M WebDialog::*member)
    {
        // Measured on a real object kept for the process: member access
        // through a pointer to raw bytes is undefined.
        static const WebDialog* const object = new WebDialog();
        return static_cast<uint64_t>(
            reinterpret_cast<const char*>(&(object->*member)) - reinterpret_cast<const char*>(object));
    }

    // The url of a call: its first argument, else the empty url.
    static KUrl urlOf(const JSContext* call)
    {
        if (!call || call->argumentCount < 1 || !call->arguments)
            return KUrl();
        KString text = Ruda::VM::Stdlib::boxedAt<KUrl>(call->arguments[0]).text();
        text.ensureOwned();
        return KUrl(text);
    }

    static void callNavigateTo(Object* self, JSContext* call)
    {
        if (auto* dialog = static_cast<WebDialog*>(Object::castTo(self, WebDialog::staticMetaObject())))
            dialog->navigateTo(urlOf(call));
    }
    static void callClose(Object* self, JSContext*)
    {
        if (auto* dialog = static_cast<WebDialog*>(Object::castTo(self, WebDialog::staticMetaObject())))
            dialog->close();
    }
    static void callNavigateToStatic(Object*, JSContext* call) { WebDialog::navigateToStatic(call, urlOf(call)); }

    static void build(MetaObject* m)
    {
        const uint64_t url = typeWordOf(Ruda::ValueType::Url);
        const uint64_t request = typeWordOf(Ruda::ValueType::HttpRequest);
        constexpr uint32_t event = PropertyData::Method | PropertyData::Event;
        constexpr uint32_t typeLevel = MetaObject::PropertyData::TypeLevel;

        m->addProperty(KString::fromLiteral("active"),
            NativeMembers::cell(offsetOf(&WebDialog::m_active), decltype(WebDialog::m_active)::dispatcherId(),
                typeWordOf(Ruda::ValueType::Bool), PropertyData::ValueProperty | PropertyData::ReadOnly));
        m->addProperty(KString::fromLiteral("dismissed"),
             NativeMembers::methodRecord(NativeMembers::eventDispatcherId(), 0, 0, {}, event))
            ->offset = offsetOf(&WebDialog::m_dismissed);
        m->addProperty(KString::fromLiteral("applicationUrlScheme"),
            NativeMembers::cell(offsetOf(&WebDialog::m_applicationUrlScheme),
                decltype(WebDialog::m_applicationUrlScheme)::dispatcherId(), typeWordOf(Ruda::ValueType::String),
                PropertyData::ValueProperty));
        m->addProperty(KString::fromLiteral("applicationUrlRequested"),
             NativeMembers::methodRecord(NativeMembers::eventDispatcherId(), 0, 1, {{"request", request}}, event))
            ->offset = offsetOf(&WebDialog::m_applicationUrlRequested);
        m->addProperty(KString::fromLiteral("navigateTo"),
            NativeMembers::methodRecord(NativeMethod<&callNavigateTo>::dispatcherId(), 0, 1, {{"url", url}}));
        m->addProperty(KString::fromLiteral("close"),
            NativeMembers::methodRecord(NativeMethod<&callClose>::dispatcherId(), 0, 0, {}));
        m->addStaticProperty(KString::fromLiteral("navigateTo"),
            NativeMembers::methodRecord(NativeMethod<&callNavigateToStatic>::dispatcherId(), 0, 1, {{"url", url}},
                typeLevel | PropertyData::Method));
    }
};

MetaObject* WebDialog::staticMetaObject()
{
    // Published before the members are added, so that a request made while
    // it is being built finds this record.
    return rowMetaObject<WebDialog>(&WebDialogMembers::build);
}
