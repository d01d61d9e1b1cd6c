/*
 * Turns map resources into HTTP GETs and HTTP answers into map responses, with a cap on how many
 * exchanges run at once. A request either starts at once or waits in a queue shared by its source;
 * each exchange that ends calls finished(), which frees the slot and starts waiting requests. The
 * caller owns the request, the source's queue holds weak pointers to it and it holds a weak
 * pointer back, so either side may be destroyed first. The counters and the queue have no lock, so
 * all calls belong on one thread.
 */
#include "runtime/maps/platform/http_tile_source.h"

#include "core/eventloop/event_loop.h"
#include "core/http/http_cache_record.h"
#include "core/http/http_connection.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"

#include <cctype>
#include <ctime>
#include <vector>

namespace Platform {

namespace {

constexpr double kMaxRetrySeconds = 3600;

// Takes the low byte of each code unit instead of encoding as UTF-8, which would turn a unit such
// as 0x89 into two bytes and damage image data.
std::string bytesOf(const KString& text)
{
    // Headers and bodies hold one byte per 8-bit code unit.
    std::string out;
    out.reserve(size_t(text.length()));
    for (int i = 0; i < text.length(); ++i)
        out.push_back(char(text.at(i).unicode() & 0xFF));
    return out;
}

// Reads a non-negative decimal number with optional blanks around it: " 12 " gives 12, while "1
// 2", "-5" and a blank or empty text give nothing. The empty result lets parseRetryHeaders try the
// text as a date instead.
std::optional<int64_t> digitsOnly(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return std::nullopt;
    int64_t value = 0;
    for (size_t i = begin; i <= end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // The limit is tested after each digit, so the value entering the next multiplication is
        // at most 2^40 and times ten plus nine still fits in 64 bits.
        if (value > int64_t(1) << 40)
            return std::nullopt;
    }
    return value;
}

// Deletes a connection after its own callback has returned.
void dropConnection(std::unique_ptr<HttpConnection> connection)
{
    if (!connection)
        return;
    if (EventLoop* loop = EventLoop::current()) {
        // Ownership passes to the posted closure as a raw pointer because std::function needs a
        // copyable callable, which a captured unique_ptr would prevent.
        HttpConnection* finished = connection.release();
        loop->post([finished] { delete finished; });
    }
}

} // namespace

// A non-empty Retry-After decides alone: if it reads as neither number nor date, the result is
// empty and the reset header is not consulted. "120" gives now plus 120 seconds.
std::optional<KDateTime> parseRetryHeaders(
    const std::string& retryAfter, const std::string& rateLimitReset, const KDateTime& now)
{
    std::optional<KDateTime> when;
    if (!retryAfter.empty()) {
        if (std::optional<int64_t> seconds = digitsOnly(retryAfter)) {
            when = now.addedSeconds(double(*seconds));
        } else {
            bool ok = false;
            const KDateTime date = KDateTime::parseHttpDate(KString::fromUtf8(retryAfter).trimmed(), &ok);
            if (ok && date.isValid())
                when = date;
        }
    } else if (!rateLimitReset.empty()) {
        if (std::optional<int64_t> epoch = digitsOnly(rateLimitReset))
            when = KDateTime::fromSeconds(double(*epoch));
    }
    // Only the far end is limited: "7200" becomes now plus 3600 seconds, while a time already past
    // is returned unchanged.
    if (when && *when > now.addedSeconds(kMaxRetrySeconds))
        when = now.addedSeconds(kMaxRetrySeconds);
    return when;
}

// Builds the text from fixed English names, since strftime would take day and month names from the
// locale. The result is empty when the time cannot be split into calendar fields.
std::string formatHttpDate(const KDateTime& time)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t seconds = time_t(time.toSeconds());
    struct tm parts = {};
    if (!gmtime_r(&seconds, &parts))
        return {};
    char buffer[64];
    // tm_year counts from 1900, so 94 prints as 1994; tm_mon and tm_wday count from zero and index
    // the tables directly.
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[parts.tm_wday], parts.tm_mday,
        months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

// Validators and expiry are filled in before the status is looked at, so a 304 or an error status
// carries them too. A failed exchange returns earlier, with only the error set.
MapResponse mapResponseFor(MapResource::Kind kind, const HttpResponse& response)
{
    MapResponse out;
    auto fail = [&out](MapResponse::Error::Reason reason, std::string message) {
        out.error = std::make_unique<MapResponse::Error>();
        out.error->reason = reason;
        out.error->message = std::move(message);
    };
    const int status = response.statusCode();
    // A status below 100 is no HTTP status, so it counts as a connection failure; the body's text
    // becomes the message.
    if (response.isError() || status < 100) {
        fail(MapResponse::Error::Connection, response.body().toStdString());
        return out;
    }
    const HttpCacheRecord cache = HttpCacheRecord::parse(response);
    if (cache.lastModified.isValid())
        out.modified = cache.lastModified;
    if (!cache.etag.isEmpty())
        out.etag = bytesOf(cache.etag);
    if (!response.header(KString("Cache-Control")).isEmpty()) {
        out.mustRevalidate = (cache.flags & HttpCacheRecord::MustRevalidate) != 0;
        // A negative maxAge sets no expiry. The age already spent in caches is deducted: maxAge
        // 600 with age 100 expires 500 seconds after the response time, and an age above maxAge
        // gives an expiry before it.
        if (cache.maxAge >= 0) {
            const KDateTime base = response.responseTime().isValid() ? response.responseTime() : KDateTime::now();
            out.expires = base.addedSeconds(double(cache.maxAge) - double(cache.age > 0 ? cache.age : 0));
        }
    }
    // An Expires header replaces the expiry that Cache-Control gave.
    if (cache.expires.isValid())
        out.expires = cache.expires;

    switch (status) {
    case 200:
        // An empty body still yields a non-null data pointer, which keeps a 200 distinct from the
        // 204 and 304 cases, where data stays null.
        out.data = std::make_shared<const std::string>(bytesOf(response.rawBody()));
        break;
    case 204:
        out.noContent = true;
        break;
    case 304:
        out.notModified = true;
        break;
    case 404:
        // A tile the server does not have is an empty tile, not a failure.
        if (kind == MapResource::Tile)
            out.noContent = true;
        else
            fail(MapResponse::Error::NotFound, "HTTP status code 404");
        break;
    case 429:
        fail(MapResponse::Error::RateLimit, "HTTP status code 429");
        // The retry time has to follow fail(), which creates the Error object that holds it.
        out.error->retryAfter = parseRetryHeaders(bytesOf(response.header(KString("Retry-After"))),
            bytesOf(response.header(KString("X-Rate-Limit-Reset"))), KDateTime::now());
        break;
    default:
        // 503 is reported as Server; a status without a case of its own outside 500 to 599, such
        // as 403, is reported as Other.
        fail(status >= 500 && status < 600 ? MapResponse::Error::Server : MapResponse::Error::Other,
            "HTTP status code " + std::to_string(status));
        break;
    }
    return out;
}

// State shared by a source and its requests. inFlight counts requests whose running flag is set,
// and each of them must lead to one finished() call, or its slot stays taken.
struct HttpTileSource::Private {
    int inFlight = 0;
    int peak = 0;
    // Oldest first. An entry whose request was destroyed stays here, and is counted by queued(),
    // until finished() reaches it.
    std::deque<std::weak_ptr<HttpTileRequest::Private>> waiting;

    void start(const std::shared_ptr<HttpTileRequest::Private>& request);
    void finished();
};

// State of one request. The connection is owned here, so a running exchange does not need the
// source to stay alive; source is weak and is locked just to give the slot back.
struct HttpTileRequest::Private {
    MapResource resource;
    Callback callback;
    std::unique_ptr<HttpConnection> connection;
    std::weak_ptr<HttpTileSource::Private> source;
    bool running = false;
    bool cancelled = false;

    void handleResponse();
};

// Sends the GET and takes a slot only once the client has accepted it. A refused request calls
// back from here without touching the count.
void HttpTileSource::Private::start(const std::shared_ptr<HttpTileRequest::Private>& request)
{
    HttpRequest http(KString::fromUtf8(request->resource.url));
    // The etag wins when both validators are present; the modification time is sent only without
    // one.
    if (request->resource.priorEtag)
        http.setHeader(KString("If-None-Match"), KString::fromUtf8(*request->resource.priorEtag));
    else if (request->resource.priorModified)
        http.setHeader(
            KString("If-Modified-Since"), KString::fromUtf8(formatHttpDate(*request->resource.priorModified)));
    request->connection = std::make_unique<HttpConnection>();
    request->connection->setMaxBodySize(HttpTileSource::MaxBodySize);
    // The request owns the connection and the connection owns this closure, so a strong pointer
    // here would form a cycle that keeps both alive.
    std::weak_ptr<HttpTileRequest::Private> weak = request;
    request->connection->finishedCallback = [weak](HttpConnection*) {
        if (std::shared_ptr<HttpTileRequest::Private> live = weak.lock())
            live->handleResponse();
    };
    if (!request->connection->get(http)) {
        request->connection.reset();
        MapResponse refused;
        refused.error = std::make_unique<MapResponse::Error>();
        refused.error->reason = MapResponse::Error::Other;
        // The callback runs from a copy because it may destroy the request, which clears the
        // stored one.
        HttpTileRequest::Callback callback = request->callback;
        if (callback)
            callback(std::move(refused));
        return;
    }
    request->running = true;
    ++inFlight;
    if (inFlight > peak)
        peak = inFlight;
}

// Gives one slot back, then fills free slots from the front of the queue. It loops because dead
// entries and refused requests take no slot, so one call may pass several entries before a request
// runs.
void HttpTileSource::Private::finished()
{
    --inFlight;
    while (inFlight < HttpTileSource::MaxRequests && !waiting.empty()) {
        std::shared_ptr<HttpTileRequest::Private> next = waiting.front().lock();
        waiting.pop_front();
        if (next && !next->cancelled)
            start(next);
    }
}

// Runs inside the connection's own callback, so the response is copied out first and the
// connection is handed to dropConnection instead of being deleted here.
void HttpTileRequest::Private::handleResponse()
{
    const HttpResponse response = connection->response();
    dropConnection(std::move(connection));
    // Cleared before the source is told, so that a destructor run from a callback does not give
    // the same slot back again.
    running = false;
    MapResponse out = mapResponseFor(resource.kind, response);
    // The callback may destroy the request: the source is told first, and
    // the callback runs from a copy.
    if (std::shared_ptr<HttpTileSource::Private> s = source.lock())
        s->finished();
    // Copied after finished(), which may run other requests' callbacks: if one of them destroyed
    // this request, the callback is null by now and nothing is called.
    Callback copy = callback;
    if (copy)
        copy(std::move(out));
}

HttpTileRequest::HttpTileRequest(std::shared_ptr<Private> d) : d(std::move(d))
{
}

// Cancels a running or waiting request. When it runs from the request's own callback, running is
// already false and the connection is gone, so no slot is released twice.
HttpTileRequest::~HttpTileRequest()
{
    d->cancelled = true;
    d->callback = nullptr;
    const bool wasRunning = d->running;
    d->running = false;
    // Destroying the connection cancels its exchange.
    d->connection.reset();
    if (wasRunning)
        if (std::shared_ptr<HttpTileSource::Private> s = d->source.lock())
            s->finished();
}

HttpTileSource::HttpTileSource() : d(std::make_shared<Private>())
{
}

HttpTileSource::~HttpTileSource() = default;

// The request object exists before start() runs, because a refused URL calls back at once, before
// the caller holds the returned pointer.
std::unique_ptr<HttpTileRequest> HttpTileSource::request(
    const MapResource& resource, HttpTileRequest::Callback callback)
{
    auto p = std::make_shared<HttpTileRequest::Private>();
    p->resource = resource;
    p->callback = std::move(callback);
    p->source = d;
    std::unique_ptr<HttpTileRequest> request(new HttpTileRequest(p));
    if (d->inFlight < MaxRequests)
        d->start(p);
    else
        d->waiting.push_back(p);
    return request;
}

int HttpTileSource::inFlight() const
{
    return d->inFlight;
}

int HttpTileSource::queued() const
{
    return int(d->waiting.size());
}

int HttpTileSource::peakInFlight() const
{
    return d->peak;
}

} // namespace Platform
