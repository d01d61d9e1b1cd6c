#pragma once

// A client of the GeoClue2 location service on the system bus (GDBus). Every
// D-Bus call runs asynchronously on the location thread, one thread of the
// process with a GLib main context of its own; what the service reports
// reaches the handlers through the main loop. Each call is bounded at 5 s:
// GeoClue answers GetClient only once a location agent has registered, so
// without one the client gives up after 5 s instead of waiting for the bus's
// 25 s.
//
// The steps: connect to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the
// standard socket), Manager.GetClient, the client's DesktopId and
// RequestedAccuracyLevel (exact), a subscription to LocationUpdated, then
// Start; Stop and Start again follow the running state. Each
// LocationUpdated is read from the new Location object's properties.

#include <functional>
#include <memory>
#include <string>

namespace Platform {

class GeoClueClient {
public:
    struct Fix {
        double latitude = 0;
        double longitude = 0;
        // Degrees clockwise from north; negative when the service knows none.
        double heading = -1;
    };
    // Both run on the main loop, never after the client is destroyed.
    using UpdateHandler = std::function<void(const Fix&)>;
    // One line of what failed; the client then no longer runs, and running
    // it again starts from the connection.
    using FailureHandler = std::function<void(const std::string&)>;

    GeoClueClient(std::string desktopId, UpdateHandler onUpdate, FailureHandler onFailure);
    // Clears the link the handlers are reached through, then stops the
    // service's client and closes the connection on the location thread.
    ~GeoClueClient();
    GeoClueClient(const GeoClueClient&) = delete;
    GeoClueClient& operator=(const GeoClueClient&) = delete;

    // Starts or stops updates; the same state again does nothing.
    void setRunning(bool running);
    bool running() const { return m_running; }

    // The GeoClue accuracy level asked for: exact (8).
    static constexpr unsigned AccuracyExact = 8;
    // The bound of every call, in milliseconds.
    static constexpr int CallTimeoutMs = 5000;

    // Clients that run and have had neither a position nor a failure since
    // they started (a runner waits for them before it calls a program idle).
    static int answersAwaited();

    // Sessions alive on the location thread (for tests: a destroyed client's
    // session goes once its last call has ended).
    static int liveSessions();

    struct Session;
    struct Link;

private:
    void setAwaiting(bool awaiting);

    std::shared_ptr<Link> m_link;
    std::shared_ptr<Session> m_session;
    bool m_running = false;
    bool m_awaiting = false;
};

} // namespace Platform
