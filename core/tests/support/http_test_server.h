#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KivoTest {

// One request as the loopback server read it.
struct HttpTestRequest {
    std::string method;
    std::string target;
    std::string head; // request line and header lines, as received
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name, ignoring case; empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// What the server writes back: raw bytes, so that a reply can also be
// malformed, cut short or stall.
struct HttpTestReply {
    std::string bytes;
    int delayMs = 0; // wait before writing
    int stallMs = 0; // after writing, keep the connection open and silent
    bool close = false; // close the connection after the reply

    // A well-formed reply with Content-Length.
    static HttpTestReply make(int status, const std::string& body, const std::string& contentType = "text/plain",
        const std::string& extraHeaders = "");
};

// A small HTTP/1.1 server on 127.0.0.1, on a port the kernel picks, that
// answers every request through the handler (on a thread per connection)
// and keeps connections alive.
class HttpTestServer {
public:
    using Handler = std::function<HttpTestReply(const HttpTestRequest&)>;

    explicit HttpTestServer(Handler handler);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const;
    std::vector<HttpTestRequest> requests() const;
    int connectionCount() const { return m_connections.load(); }

private:
    void acceptLoop();
    void serve(int fd);
    bool waitStopped(int ms);

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    std::vector<HttpTestRequest> m_requests;
    std::vector<int> m_open;
    std::vector<std::thread> m_threads;
    std::thread m_acceptThread;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int unusedLoopbackPort();

} // namespace KivoTest
