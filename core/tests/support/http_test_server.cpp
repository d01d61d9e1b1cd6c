#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace KivoTest {

std::string HttpTestRequest::header(const std::string& name) const
{
    for (const auto& h : headers) {
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return h.second;
    }
    return std::string();
}

bool HttpTestRequest::hasHeader(const std::string& name) const
{
    for (const auto& h : headers) {
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

HttpTestReply HttpTestReply::make(
    int status, const std::string& body, const std::string& contentType, const std::string& extraHeaders)
{
    HttpTestReply reply;
    reply.bytes = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    if (!contentType.empty())
        reply.bytes += "Content-Type: " + contentType + "\r\n";
    reply.bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    return reply;
}

static sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

int unusedLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

HttpTestServer::HttpTestServer(Handler handler) : m_handler(std::move(handler))
{
    // Requests to this server go straight to it, never through a proxy that
    // the environment names.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        ::unsetenv(name);
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 64);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_stopped.notify_all();
    m_acceptThread.join();
    for (auto& t : m_threads)
        t.join();
    ::close(m_listen);
}

std::string HttpTestServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<HttpTestRequest> HttpTestServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool HttpTestServer::waitStopped(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void HttpTestServer::acceptLoop()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) {
            ::close(fd);
            break;
        }
        ++m_connections;
        m_open.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

// Appends what the peer sends next; false when it is gone or has been
// silent for 5 seconds.
static bool receiveMore(int fd, std::string& buffer)
{
    char chunk[16384];
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0)
        return false;
    buffer.append(chunk, size_t(got));
    return true;
}

// Reads until the buffer holds n bytes or the peer is gone.
static bool fill(int fd, std::string& buffer, size_t n)
{
    while (buffer.size() < n) {
        if (!receiveMore(fd, buffer))
            return false;
    }
    return true;
}

static bool readHead(int fd, std::string& buffer, size_t& headEnd)
{
    for (;;) {
        size_t at = buffer.find("\r\n\r\n");
        if (at != std::string::npos) {
            headEnd = at + 4;
            return true;
        }
        if (buffer.size() > 1 << 20 || !receiveMore(fd, buffer))
            return false;
    }
}

void HttpTestServer::serve(int fd)
{
    std::string buffer;
    while (!m_stop) {
        size_t headEnd = 0;
        if (!readHead(fd, buffer, headEnd))
            break;
        HttpTestRequest request;
        request.head = buffer.substr(0, headEnd - 2);
        size_t lineEnd = request.head.find("\r\n");
        std::string line = request.head.substr(0, lineEnd);
        size_t s1 = line.find(' '), s2 = line.rfind(' ');
        if (s1 != std::string::npos && s2 > s1) {
            request.method = line.substr(0, s1);
            request.target = line.substr(s1 + 1, s2 - s1 - 1);
        }
        size_t pos = lineEnd + 2;
        while (pos < headEnd - 2) {
            size_t end = request.head.find("\r\n", pos);
            if (end == std::string::npos)
                end = request.head.size();
            std::string h = request.head.substr(pos, end - pos);
            size_t colon = h.find(':');
            if (colon != std::string::npos) {
                size_t v = colon + 1;
                while (v < h.size() && h[v] == ' ')
                    ++v;
                request.headers.emplace_back(h.substr(0, colon), h.substr(v));
            }
            pos = end + 2;
        }
        size_t length = 0;
        std::string cl = request.header("Content-Length");
        if (!cl.empty())
            length = std::stoul(cl);
        if (!fill(fd, buffer, headEnd + length))
            break;
        request.body = buffer.substr(headEnd, length);
        buffer.erase(0, headEnd + length);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        HttpTestReply reply = m_handler(request);
        if (reply.delayMs > 0 && waitStopped(reply.delayMs))
            break;
        size_t sent = 0;
        while (sent < reply.bytes.size()) {
            ssize_t n = ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        if (reply.stallMs > 0 && waitStopped(reply.stallMs))
            break;
        if (reply.close)
            break;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if (*it == fd) {
            m_open.erase(it);
            break;
        }
    }
    ::close(fd);
}

} // namespace KivoTest
