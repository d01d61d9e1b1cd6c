/*
 * Splits a location client into two halves that share no lock. GeoClueClient and Link belong to
 * the main thread, while Session's state changes on the location thread, reached by closures
 * queued through onLocationThread(). Session works as a small state machine: setRunning() sets the
 * wanted state, apply() compares it with what the service was last told, and each reply calls
 * apply() again until both agree. Fixes and failures go back as closures that hold the Link, so
 * they can arrive after the client is gone and find it marked dead. Pending calls hold the
 * Session, which therefore ends with its last reply.
 */
#include "runtime/maps/platform/geoclue_client.h"

#include "core/eventloop/event_loop.h"
#include "core/loader/lazy_entries.h"

#include <gio/gio.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

// The GIO and GLib functions of the client, bound on the first call
// (core/loader/lazy_entries.h): a program without "Location" loads neither.
// The entry names of other tables (g_free, g_error_free, g_object_unref, the
// type checks behind GLib's cast macros, ...) are not called here, as they
// would load those tables' libraries; g_object_unref is found in the loaded
// library instead (objectUnref below).
#define KIVO_LAZY_CURRENT kivoGeoClue
// The number picks the library by its position in KIVO_LAZY_TABLE below: 0 is GIO, 1 is GLib.
// Macros need their hidden functions listed too: G_VARIANT_TYPE calls g_variant_type_checked_.
#define KIVO_GEOCLUE_ENTRIES(X)                                                                                        \
    X(0, g_cancellable_cancel)                                                                                         \
    X(0, g_cancellable_new)                                                                                            \
    X(0, g_dbus_connection_call)                                                                                       \
    X(0, g_dbus_connection_call_finish)                                                                                \
    X(0, g_dbus_connection_new_for_address)                                                                            \
    X(0, g_dbus_connection_new_for_address_finish)                                                                     \
    X(0, g_dbus_connection_signal_subscribe)                                                                           \
    X(0, g_dbus_connection_signal_unsubscribe)                                                                         \
    X(0, g_io_error_quark)                                                                                             \
    X(1, g_clear_error)                                                                                                \
    X(1, g_main_context_invoke_full)                                                                                   \
    X(1, g_main_context_new)                                                                                           \
    X(1, g_main_context_push_thread_default)                                                                           \
    X(1, g_main_loop_new)                                                                                              \
    X(1, g_main_loop_run)                                                                                              \
    X(1, g_source_attach)                                                                                              \
    X(1, g_source_destroy)                                                                                             \
    X(1, g_source_set_callback)                                                                                        \
    X(1, g_source_unref)                                                                                               \
    X(1, g_timeout_source_new)                                                                                         \
    X(1, g_variant_get)                                                                                                \
    X(1, g_variant_lookup)                                                                                             \
    X(1, g_variant_new)                                                                                                \
    X(1, g_variant_new_string)                                                                                         \
    X(1, g_variant_new_uint32)                                                                                         \
    X(1, g_variant_type_checked_)                                                                                      \
    X(1, g_variant_unref)
KIVO_LAZY_TABLE(kivoGeoClue, KIVO_GEOCLUE_ENTRIES, "libgio-2.0.so.0", "libglib-2.0.so.0")

namespace Platform {

namespace {

constexpr const char* Service = "org.freedesktop.GeoClue2";
constexpr const char* ManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* ManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* ClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* LocationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";
// D-Bus's well-known system bus socket, used when DBUS_SYSTEM_BUS_ADDRESS is unset.
constexpr const char* DefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// Atomic because a session is counted up on the thread that constructs the client and counted down
// wherever its last reference drops, usually the location thread.
std::atomic<int> g_liveSessions{0};
// The sum of all clients' m_awaiting flags, changed in setAwaiting() alone.
int g_awaiting = 0; // main thread

// g_object_unref of the loaded GObject library (GIO has loaded it by the time
// an object exists to release).
void objectUnref(void* object)
{
    using Unref = void (*)(void*);
    static Unref unref = [] {
        void* library = dlopen("libgobject-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
        return library ? reinterpret_cast<Unref>(dlsym(library, "g_object_unref")) : nullptr;
    }();
    // Null is accepted, so callers can pass a connection that was never made or a failed connect's
    // result.
    if (object && unref)
        unref(object);
}

// The location thread: its context, made before the thread starts so that
// work can be queued on it at once; it runs for the rest of the process.
GMainContext* locationContext()
{
    // The static's initializer runs once even when threads race for it, so one thread and one
    // context serve all clients.
    static GMainContext* context = [] {
        GMainContext* made = g_main_context_new();
        std::thread([made] {
            // GIO delivers async results and D-Bus signals to the context that was thread-default
            // when the call was made. This push is what brings the callbacks of Session back to
            // this thread.
            g_main_context_push_thread_default(made);
            GMainLoop* loop = g_main_loop_new(made, FALSE);
            g_main_loop_run(loop);
        }).detach();
        return made;
    }();
    return context;
}

void onLocationThread(std::function<void()> work)
{
    // The closure lives on the heap until the destroy notify deletes it on the location thread,
    // and a session reference it captured is dropped there as well. Closures queued from the main
    // thread share one priority and so run in the order they were posted: a client's close() comes
    // after its earlier setRunning() work.
    auto* held = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        locationContext(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string errorText(const GError* error)
{
    return error && error->message ? std::string(error->message) : std::string("unknown error");
}

} // namespace

// The main thread's side of a client: the handlers, reachable while the
// client lives.
struct GeoClueClient::Link {
    // Set in the constructor before the client can run, then used by closures on the main loop.
    UpdateHandler onUpdate;
    FailureHandler onFailure;
    GeoClueClient* client = nullptr; // null once the client is gone
    // Written and read on the main thread only, so a plain bool is enough: the destructor cannot
    // run between a closure's check and its use of client.
    bool alive = true;
};

// The location thread's side: the connection and the service's client object.
struct GeoClueClient::Session : std::enable_shared_from_this<GeoClueClient::Session> {
    // connect() moves Idle to Preparing, the last setup reply moves it to Ready, and fail()
    // returns it to Idle. During Preparing apply() does nothing, so a start followed by a stop in
    // that time ends in Ready with wanted and started both false, and no Start is sent.
    enum class Phase {
        Idle, // no connection
        Preparing, // connecting, asking for the client, setting it up
        Ready // the service's client exists
    };

    // Shared with the client, so that closures posted to the main loop can look at it after the
    // client's destruction.
    std::shared_ptr<Link> link;
    std::string desktopId;
    Phase phase = Phase::Idle;
    // What the main side last asked for; started below is what the service last confirmed. The two
    // differ while a Start or Stop is due.
    bool wanted = false;
    bool started = false;
    bool callInFlight = false; // a Start or Stop
    bool closed = false;
    GDBusConnection* connection = nullptr;
    // The object path GetClient returned, used as the target of the client's property, Start and
    // Stop calls; empty while there is no client.
    std::string clientPath;
    // 0 stands for no subscription.
    guint subscription = 0;

    Session() { ++g_liveSessions; }
    ~Session()
    {
        release();
        --g_liveSessions;
    }

    // Moves towards the wanted state.
    void apply()
    {
        if (closed)
            return;
        if (phase == Phase::Idle && wanted) {
            connect();
            return;
        }
        // One Start or Stop is out at a time. Start, then a quick stop: the second apply() returns
        // here because a call is in flight; Start's reply sets started to true, calls apply()
        // again, finds wanted false and sends Stop. If wanted is true again by then, nothing more
        // is sent.
        if (phase != Phase::Ready || callInFlight || wanted == started)
            return;
        callInFlight = true;
        // Kept by value, since wanted may change before the reply and the reply must record what
        // this call asked for.
        const bool starting = wanted;
        call(
            ClientInterface, starting ? "Start" : "Stop", nullptr, nullptr,
            [starting](Session* self, GVariant*, GError* error) {
                self->callInFlight = false;
                if (error) {
                    self->fail(std::string(starting ? "Start" : "Stop") + " failed: " + errorText(error));
                    return;
                }
                self->started = starting;
                self->apply();
            },
            clientPath.c_str());
    }

    void connect()
    {
        // Set before anything asynchronous starts, so another apply() in the meantime does not
        // open a second connection.
        phase = Phase::Preparing;
        const char* fromEnvironment = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        // A variable that is set but empty counts as unset.
        const std::string address = fromEnvironment && *fromEnvironment ? fromEnvironment : DefaultSystemBus;
        struct Connecting {
            std::shared_ptr<Session> session;
            GCancellable* cancellable;
            GSource* timeout;
        };
        // Opening a connection takes no timeout argument, so a timer that cancels the attempt
        // supplies the bound. The struct keeps the session alive until the callback below deletes
        // it.
        auto* pending = new Connecting{shared_from_this(), g_cancellable_new(), g_timeout_source_new(CallTimeoutMs)};
        g_source_set_callback(
            pending->timeout,
            [](gpointer data) -> gboolean {
                g_cancellable_cancel(static_cast<GCancellable*>(data));
                return G_SOURCE_REMOVE;
            },
            pending->cancellable, nullptr);
        // Timer and connect callback are both dispatched by the location thread, so they never
        // overlap.
        g_source_attach(pending->timeout, locationContext());
        g_dbus_connection_new_for_address(
            address.c_str(),
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, pending->cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Connecting*>(data);
                GError* error = nullptr;
                GDBusConnection* made = g_dbus_connection_new_for_address_finish(result, &error);
                // The timer holds a bare pointer to the cancellable, so it has to be destroyed
                // before that is released. Destroying it after it fired does nothing, as pending
                // still holds a reference to the source.
                g_source_destroy(pending->timeout);
                g_source_unref(pending->timeout);
                objectUnref(pending->cancellable);
                Session* self = pending->session.get();
                // The client may have been destroyed while connecting. No one is left to tell, so
                // a connection that was made is just released.
                if (self->closed) {
                    objectUnref(made);
                } else if (!made) {
                    self->fail("no system bus: " + errorText(error));
                } else {
                    self->connection = made;
                    self->getClient();
                }
                g_clear_error(&error);
                delete pending;
            },
            pending);
    }

    void getClient()
    {
        // With the reply type given, GDBus turns a reply of another shape into an error, so
        // g_variant_get below can rely on one object path.
        call(ManagerInterface, "GetClient", nullptr, G_VARIANT_TYPE("(o)"),
            [](Session* self, GVariant* reply, GError* error) {
                if (error) {
                    // A timeout gets its own message, because here it usually has a cause the user
                    // can act on.
                    if (error->domain == g_io_error_quark() && error->code == G_IO_ERROR_TIMED_OUT)
                        self->fail("GeoClue did not answer GetClient within 5 s (no location agent is running)");
                    else
                        self->fail("GetClient failed: " + errorText(error));
                    return;
                }
                const char* path = nullptr;
                // The & in the format borrows the string from the reply, which call() releases
                // after this handler, hence the copy into clientPath.
                g_variant_get(reply, "(&o)", &path);
                self->clientPath = path ? path : "";
                // Setup is a chain in which each step starts from the previous reply. Subscribing
                // comes before apply() can send Start, so the first LocationUpdated is not missed.
                // These lambdas must capture nothing, as next is a plain function pointer.
                self->setProperty("DesktopId", g_variant_new_string(self->desktopId.c_str()), [](Session* self) {
                    self->setProperty("RequestedAccuracyLevel", g_variant_new_uint32(AccuracyExact), [](Session* self) {
                        self->subscribe();
                        self->phase = Phase::Ready;
                        self->apply();
                    });
                });
            });
    }

    // Takes over the floating reference of value: g_variant_new packs it into the message, so
    // callers do not release it. An error ends the setup through fail(), and next is not run.
    void setProperty(const char* name, GVariant* value, void (*next)(Session*))
    {
        call(
            PropertiesInterface, "Set", g_variant_new("(ssv)", ClientInterface, name, value), nullptr,
            [name = std::string(name), next](Session* self, GVariant*, GError* error) {
                if (error) {
                    self->fail("setting " + name + " failed: " + errorText(error));
                    return;
                }
                next(self);
            },
            clientPath.c_str());
    }

    void subscribe()
    {
        // Matches signals from this client's object path only. The callback gets a bare this
        // rather than a shared reference, so release() and close() must unsubscribe before the
        // session goes.
        subscription = g_dbus_connection_signal_subscribe(
            connection, Service, ClientInterface, "LocationUpdated", clientPath.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
                const char* previous = nullptr;
                const char* current = nullptr;
                // Both paths are borrowed from parameters; readLocation() takes its own string.
                g_variant_get(parameters, "(&o&o)", &previous, &current);
                if (current)
                    static_cast<Session*>(data)->readLocation(current);
            },
            this, nullptr);
    }

    void readLocation(const std::string& path)
    {
        if (closed || !connection)
            return;
        call(
            PropertiesInterface, "GetAll", g_variant_new("(s)", LocationInterface), G_VARIANT_TYPE("(a{sv})"),
            [](Session* self, GVariant* reply, GError* error) {
                // An error here loses one reading and leaves the client running, unlike errors in
                // the setup steps.
                if (error || !self->wanted)
                    return; // a client stopped meanwhile, or a location object gone again
                GVariant* properties = nullptr;
                // The @ format hands out a new reference to the dictionary, released below after
                // the lookups.
                g_variant_get(reply, "(@a{sv})", &properties);
                Fix fix;
                // A lookup fails when the key is missing or its value is not a double; either way
                // the position is incomplete and dropped.
                const bool complete = g_variant_lookup(properties, "Latitude", "d", &fix.latitude) &&
                    g_variant_lookup(properties, "Longitude", "d", &fix.longitude);
                if (!g_variant_lookup(properties, "Heading", "d", &fix.heading))
                    fix.heading = -1;
                g_variant_unref(properties);
                // Positions that are no numbers are dropped; so is a heading.
                if (!std::isfinite(fix.heading))
                    fix.heading = -1;
                // A latitude of 52.5 with a NaN longitude delivers nothing, while a good position
                // with a NaN heading is delivered with heading -1.
                if (complete && std::isfinite(fix.latitude) && std::isfinite(fix.longitude))
                    self->deliver(fix);
            },
            path.c_str());
    }

    void deliver(const Fix& fix)
    {
        // Captures the link and a copy of the fix, not the session, whose state belongs to the
        // location thread.
        EventLoop::mainLoop()->post([link = link, fix] {
            if (!link->alive)
                return;
            // The first fix ends the wait; for later ones this changes nothing. It comes before
            // the handler, which may therefore already see the lowered count.
            link->client->setAwaiting(false);
            if (link->onUpdate)
                link->onUpdate(fix);
        });
    }

    void fail(const std::string& message)
    {
        // Back to the state before connect(). Clearing wanted as well means there is no automatic
        // retry: the next setRunning(true) goes through Idle and connects anew.
        release();
        phase = Phase::Idle;
        wanted = false;
        if (closed)
            return;
        EventLoop::mainLoop()->post([link = link, message] {
            if (!link->alive)
                return;
            // Running again starts over.
            link->client->m_running = false;
            link->client->setAwaiting(false);
            if (link->onFailure)
                link->onFailure(message);
        });
    }

    // Ends the subscription and drops the connection (the service drops the
    // clients of a connection that closes).
    void release()
    {
        // Unsubscribing needs the connection, so it precedes the unref. The fields are reset
        // afterwards, which lets close(), fail() and the destructor call this in turn without
        // releasing twice.
        if (connection && subscription)
            g_dbus_connection_signal_unsubscribe(connection, subscription);
        subscription = 0;
        started = false;
        callInFlight = false;
        clientPath.clear();
        objectUnref(connection);
        connection = nullptr;
    }

    // The last step, after the main side let go: stops the service's client
    // when it runs, then closes.
    void close()
    {
        // Set first: from here on apply() does nothing and call() skips the replies of ordinary
        // calls still under way.
        closed = true;
        wanted = false;
        if (connection && subscription)
            g_dbus_connection_signal_unsubscribe(connection, subscription);
        subscription = 0;
        // Stop is sent only when a Start was confirmed. The connection has to stay open for it, so
        // release() waits for the reply, which runs even on an error or timeout. In other states
        // the connection is dropped at once.
        if (phase == Phase::Ready && started) {
            call(
                ClientInterface, "Stop", nullptr, nullptr, [](Session* self, GVariant*, GError*) { self->release(); },
                clientPath.c_str(), true);
            return;
        }
        release();
    }

    using Reply = std::function<void(Session*, GVariant*, GError*)>;

    // An asynchronous call to the service bounded at 5 s; the reply runs on
    // the location thread with the session kept alive until then (after
    // close, only when afterClose is set).
    void call(const char* interface, const char* method, GVariant* parameters, const GVariantType* replyType,
        Reply reply, const char* path = ManagerPath, bool afterClose = false)
    {
        struct Pending {
            std::shared_ptr<Session> session;
            Reply reply;
            bool afterClose;
        };
        // Freed at the end of the callback on every path, including skipped replies. The session
        // reference in it means that the raw self passed to a reply stays valid while the reply
        // runs.
        auto* pending = new Pending{shared_from_this(), std::move(reply), afterClose};
        g_dbus_connection_call(
            connection, Service, path, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                GError* error = nullptr;
                // Null when the call failed, with error set instead. Replies borrow both and must
                // not keep them, as they are released right after.
                GVariant* answer =
                    g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &error);
                Session* self = pending->session.get();
                // Once closed, only the closing Stop's reply has work left.
                if (!self->closed || pending->afterClose)
                    pending->reply(self, answer, error);
                if (answer)
                    g_variant_unref(answer);
                g_clear_error(&error);
                // May drop the last reference to the session, whose destructor then runs here on
                // the location thread.
                delete pending;
            },
            pending);
    }
};

// Makes no D-Bus call. The session's fields can be written from this thread because no closure has
// been queued for it yet.
GeoClueClient::GeoClueClient(std::string desktopId, UpdateHandler onUpdate, FailureHandler onFailure)
    : m_link(std::make_shared<Link>()), m_session(std::make_shared<Session>())
{
    m_link->onUpdate = std::move(onUpdate);
    m_link->onFailure = std::move(onFailure);
    m_link->client = this;
    m_session->link = m_link;
    m_session->desktopId = std::move(desktopId);
}

GeoClueClient::~GeoClueClient()
{
    // First nothing more reaches the owner, then the service lets go.
    m_link->alive = false;
    // Closures already queued on the main loop check alive before they touch this pointer.
    m_link->client = nullptr;
    // Takes a client destroyed while still waiting out of the count, which would otherwise never
    // return to zero.
    setAwaiting(false);
    // Hands the client's own reference to the closure, so the session lasts until close() and any
    // pending replies are done.
    onLocationThread([session = std::move(m_session)] { session->close(); });
}

void GeoClueClient::setRunning(bool running)
{
    if (running == m_running)
        return;
    // Changes at once, so running() reports what was asked for and not what the service has
    // confirmed.
    m_running = running;
    // Stopping ends the wait too, since no position is expected any more.
    setAwaiting(running);
    // Captures the session rather than this, as the client may be gone when the closure runs.
    onLocationThread([session = m_session, running] {
        session->wanted = running;
        session->apply();
    });
}

void GeoClueClient::setAwaiting(bool awaiting)
{
    // Keeps the total balanced: with two clients waiting, the first fix of one takes it from 2 to
    // 1, and that client's next fix returns here and leaves it at 1.
    if (awaiting == m_awaiting)
        return;
    m_awaiting = awaiting;
    g_awaiting += awaiting ? 1 : -1;
}

int GeoClueClient::answersAwaited()
{
    // Read without a lock, so it is for the main thread.
    return g_awaiting;
}

int GeoClueClient::liveSessions()
{
    return g_liveSessions.load();
}

} // namespace Platform
