#pragma once

#include "core/http/http_request.h"
#include "core/http/http_response.h"

#include <cstdint>
#include <functional>

class HttpConnectionPrivate;
class KDateTime;

// Runs one HTTP exchange: hands the request to the HTTP client, builds the
// response when the exchange ends and reports progress and completion on the
// thread that started it (the main thread, or a thread that runs its run
// loop). One request per connection; create a new one for each exchange.
class HttpConnection {
public:
    using Callback = std::function<void(HttpConnection*)>;

    // Run once when the exchange ends, with or without success.
    Callback finishedCallback;
    // Run whenever the client reports transfer progress.
    Callback progressCallback;

    HttpConnection();
    // Cancels a running exchange: no callback runs afterwards.
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // False when the exchange did not start; then no callback runs, and a
    // refused request leaves an error response saying why.
    bool get(const HttpRequest& request);
    bool post(const HttpRequest& request);
    // A custom method: ASCII letters, digits and "_".
    bool request(const KString& method, const HttpRequest& request);

    HttpResponse response() const;
    // When the request was started (invalid before).
    KDateTime requestTime() const;

    // While on, the exchange reports "http.request" and "http.response"
    // debug events to the environment (when the preview link is connected).
    void setDebugEvents(bool on);
    bool debugEvents() const;
    // The debug events show the values of Authorization, Proxy-Authorization,
    // Cookie and Set-Cookie only while this process-wide switch (the network
    // console's setting) is on; otherwise the names go with a hidden value.
    static void setDebugEventsRevealSecrets(bool on);
    static bool debugEventsRevealSecrets();
    // Idle time-out in milliseconds; 0 or less keeps the default of 60 s.
    void setTimeout(int ms);
    int timeout() const;
    // The most bytes of response body (after content decoding) an exchange
    // keeps; a longer body ends it as an error response saying so. The
    // default is the most a string holds (about 1 GiB), which is also the
    // upper bound; 0 or less restores the default.
    static constexpr int64_t DefaultMaxBodySize = KString::MaxLength;
    void setMaxBodySize(int64_t bytes);
    int64_t maxBodySize() const;

    float uploadProgress() const;
    float downloadProgress() const;
    int64_t uploadProgressBytes() const;
    int64_t downloadProgressBytes() const;

private:
    friend class HttpConnectionPrivate;
    HttpConnectionPrivate* d;
};
