#pragma once

#include "core/time/kdatetime.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class HttpResponse;

// The map engine's network source: a resource (a tile, for the raster
// engine) becomes an HTTP GET on HttpConnection with at most one conditional
// header, and the HTTP answer becomes a tile response with its validators,
// expiry, retry time and error reason. Requests run on the thread that made
// them, which runs its run loop.
namespace Platform {

struct MapResource {
    enum Kind : uint8_t {
        Unknown = 0,
        Style = 1,
        Source = 2,
        Tile = 3,
    };
    Kind kind = Tile;
    std::string url;
    std::optional<std::string> priorEtag;
    std::optional<KDateTime> priorModified;
};

struct MapResponse {
    struct Error {
        enum Reason : uint8_t {
            NotFound = 2,
            Server = 3,
            Connection = 4,
            RateLimit = 5,
            Other = 6,
        };
        Reason reason = Other;
        std::string message;
        std::optional<KDateTime> retryAfter;
    };
    std::unique_ptr<Error> error;
    bool noContent = false;
    bool notModified = false;
    bool mustRevalidate = false;
    std::shared_ptr<const std::string> data;
    std::optional<KDateTime> modified;
    std::optional<KDateTime> expires;
    std::optional<std::string> etag;
};

// When a rate-limited request may be retried: Retry-After as seconds or an
// HTTP date, else X-Rate-Limit-Reset as seconds since 1970. Times beyond an
// hour from now are cut to one hour; values that read as neither give none.
std::optional<KDateTime> parseRetryHeaders(
    const std::string& retryAfter, const std::string& rateLimitReset, const KDateTime& now);
// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string formatHttpDate(const KDateTime& time);

class HttpTileSource;

// One exchange. Ends in exactly one call of the callback, unless destroyed
// before it: destroying cancels the exchange and nothing is called.
class HttpTileRequest {
public:
    using Callback = std::function<void(MapResponse)>;
    ~HttpTileRequest();
    HttpTileRequest(const HttpTileRequest&) = delete;
    HttpTileRequest& operator=(const HttpTileRequest&) = delete;

    struct Private;

private:
    friend class HttpTileSource;
    explicit HttpTileRequest(std::shared_ptr<Private> d);
    std::shared_ptr<Private> d;
};

class HttpTileSource {
public:
    static constexpr int MaxRequests = 20;
    // Tile bodies beyond this end the exchange as a failure.
    static constexpr int64_t MaxBodySize = int64_t(4) << 20;

    HttpTileSource();
    ~HttpTileSource();
    HttpTileSource(const HttpTileSource&) = delete;
    HttpTileSource& operator=(const HttpTileSource&) = delete;

    // On the source's thread. Starts the GET at once while fewer than
    // MaxRequests run, else queues it. A URL the HTTP client refuses calls
    // back before this returns (reason Other, empty message).
    std::unique_ptr<HttpTileRequest> request(const MapResource& resource, HttpTileRequest::Callback callback);

    int inFlight() const;
    int queued() const;
    // The most exchanges that ran at once.
    int peakInFlight() const;

    struct Private;

private:
    std::shared_ptr<Private> d;
};

// The tile response of a finished exchange, for the kind requested.
MapResponse mapResponseFor(MapResource::Kind kind, const HttpResponse& response);

} // namespace Platform
