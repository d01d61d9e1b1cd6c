#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Our HTTP client layer over libcurl: one process-wide worker thread runs a
// curl multi handle (connections are kept and reused); each transfer reports
// back to the thread that started it through that thread's loop.
namespace Platform {

struct HttpClientRequest {
    std::string url; // absolute, as sent (with the query)
    std::string method; // "GET", "POST" or a custom method
    std::vector<std::string> headers; // "Name: value"
    bool hasBody = false;
    std::string body;
    bool followRedirects = true;
    int timeoutMs = 60000; // idle time-out: connect time and transfer stall
    // The most bytes of (decoded) response body kept; a longer body ends the
    // transfer with an error. 0 or less: no cap.
    int64_t maxBodyBytes = 0;
};

struct HttpClientResult {
    bool ok = false; // the transfer finished
    std::string errorText; // when not ok
    bool hasResponse = false; // a status line arrived
    int statusCode = 0;
    std::string url; // the final URL
    std::vector<std::pair<std::string, std::string>> headers; // of the final response
    std::string body;
};

// The error text of a transfer ended because its body passed the cap.
std::string httpBodyTooLargeText(int64_t maxBodyBytes);

class HttpClientTransfer {
public:
    // Worker thread, with the hooks lock held: one call per request head
    // sent (the first request and every followed redirect), with the URL it
    // went to and the request line and header lines as sent.
    std::function<void(const std::string& url, const std::string& head)> onRequestSent;
    // Worker thread, with the hooks lock held, once the transfer has ended;
    // the result it returns is handed to onComplete.
    std::function<std::shared_ptr<void>(HttpClientResult& result)> onParse;
    // The starting thread.
    std::function<void(std::shared_ptr<void> parsed)> onComplete;
    std::function<void()> onProgress;

    int64_t downloadedBytes() const { return m_dlNow.load(); }
    int64_t downloadTotal() const { return m_dlTotal.load(); }
    int64_t uploadedBytes() const { return m_ulNow.load(); }
    int64_t uploadTotal() const { return m_ulTotal.load(); }

    // Stops the transfer; no hook runs once this has returned.
    void cancel();

    class Private;
    std::shared_ptr<Private> d;
    std::atomic<int64_t> m_dlNow{0}, m_dlTotal{0}, m_ulNow{0}, m_ulTotal{0};
};

class HttpClient {
public:
    // Starts the transfer with the hooks set on it; the calling thread must
    // run its run loop (or be the main thread) to receive completion.
    static void start(const std::shared_ptr<HttpClientTransfer>& transfer, HttpClientRequest request);
    // Checks a URL as the client would parse it: absolute, scheme http or
    // https, a host.
    static bool isAcceptedUrl(const std::string& url);
    // Transfers of the process that were started and neither cancelled nor
    // answered yet (an answer counts once its completion hook has run on
    // the starting thread): work still to come, for a run that waits for it.
    static int runningTransfers();
};

} // namespace Platform
