/*
 * Runs one HTTP request for each HttpConnection and turns the outcome into an HttpResponse. get(),
 * post() and request() all lead to HttpConnectionPrivate::request(), which checks the input,
 * builds URL, headers and body, and starts a platform transfer carrying hooks. Those hooks send
 * the debug events, build the response on a worker, store it and call the owner's callbacks.
 * Settings such as the timeout, the body limit and debug events are copied when the request
 * starts, so they must be set before it. The transfer also marks the connection as used and feeds
 * the progress getters.
 */
#include "core/http/http_connection.h"

#include "core/eventloop/elapsed_timer.h"
#include "core/eventloop/opaque_id.h"
#include "core/http/http_response_private.h"
#include "core/http/platform/http_client.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/log/klog.h"
#include "core/log/ktrace.h"
#include "core/time/kdatetime.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace {

const char MultipartBoundary[] = "--KIVO-POST-boundary-wXzBVZAKUhpccuA9";
constexpr size_t DebugBodyLimit = 2000;
constexpr int DebugJsonLimit = 999999;

// Shared by all connections. It is atomic because response events are built on the worker while a
// program may be switching the setting; relaxed loads are enough, as no other data depends on it.
std::atomic<bool> sRevealSecrets{false};

// The limit counts bytes, not characters.
KString bytesText(const std::string& bytes, size_t limit = std::string::npos)
{
    const size_t n = std::min(bytes.size(), limit);
    return KString(bytes.data(), int(n));
}

// "Name: value" for a debug event; credentials keep their name only.
KString debugHeaderLine(const KString& name, const KString& value)
{
    static const char* const secret[] = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"};
    if (!sRevealSecrets.load(std::memory_order_relaxed)) {
        for (const char* s : secret) {
            if (httpNamesEqual(name, KString(s)))
                return name + ": <hidden>";
        }
    }
    return name + ": " + value;
}

// Ids and times go into events as text, which keeps every digit of a 64-bit value.
KString decimal(uint64_t value)
{
    return KString::number((unsigned long long)value);
}

void sendEvent(const JsonValue& event)
{
    KLog log(1);
    log.append(DebuggerVariant(event));
}

// The "http.request" event of one request head as it went out.
void sendRequestEvent(OpaqueId requestId, const std::string& url, const std::string& head, const std::string& body)
{
    // Leaves before any of the parsing below is done when nobody would receive the event.
    if (!KLog::isEnabled(1))
        return;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos)
            end = head.size();
        // Skips the empty line that closes the head.
        if (end > pos)
            lines.push_back(head.substr(pos, end - pos));
        pos = end + 2;
    }
    // The method is read from the head, not from the original request, because a redirect may have
    // changed it. "POST /a HTTP/1.1" gives "POST".
    const std::string method = lines.empty() ? std::string() : lines[0].substr(0, lines[0].find(' '));
    std::vector<KString> headers;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t colon = lines[i].find(':');
        if (colon == std::string::npos)
            continue;
        // The value starts after the colon and its spaces: in "Host: a" the colon is at 4 and v
        // ends at 6.
        size_t v = colon + 1;
        while (v < lines[i].size() && lines[i][v] == ' ')
            ++v;
        headers.push_back(debugHeaderLine(bytesText(lines[i].substr(0, colon)), bytesText(lines[i].substr(v))));
    }
    JsonValue event(JsonValue::Dictionary);
    event.insert(KString("type"), KString("http.request"));
    event.insert(KString("requestId"), decimal(requestId.value()));
    event.insert(KString("method"), bytesText(method));
    event.insert(KString("url"), bytesText(url));
    event.insert(KString("time"), decimal(ElapsedTimer::now()));
    if (!headers.empty())
        event.insert(KString("headers"), JsonValue(headers));
    // A redirect that turned the request into a GET carries no body.
    if (!body.empty() && method != "GET" && method != "HEAD")
        event.insert(KString("body"), bytesText(body, DebugBodyLimit));
    sendEvent(event);
}

void sendResponseEvent(OpaqueId requestId, const HttpResponse& response)
{
    if (!KLog::isEnabled(1))
        return;
    JsonValue event(JsonValue::Dictionary);
    event.insert(KString("type"), KString("http.response"));
    event.insert(KString("requestId"), decimal(requestId.value()));
    event.insert(KString("statusCode"), JsonValue(response.statusCode()));
    event.insert(KString("url"), response.url());
    event.insert(KString("time"), decimal(ElapsedTimer::now()));
    event.insert(KString("cached"), JsonValue(false));
    std::vector<KString> headers;
    for (const auto& h : response.headers())
        headers.push_back(debugHeaderLine(h.first, h.second));
    if (!headers.empty())
        event.insert(KString("headers"), JsonValue(headers));
    // Only text bodies are shown, cut to the limit. JSON below is sent whole or not at all, since
    // a cut document would no longer parse, which is why its limit is much larger.
    const KString raw = response.rawBody();
    if (!raw.isEmpty() && response.header(KString("content-type")).startsWith(KString("text/")))
        event.insert(KString("body"), raw.left(int(DebugBodyLimit)));
    const JsonValue json = response.bodyJson();
    if (!json.isUndefined() && raw.length() <= DebugJsonLimit)
        event.insert(KString("bodyJson"), json);
    sendEvent(event);
}

std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

// Bytes of content: 8-bit text byte for byte, UTF-16 text as UTF-8.
std::string contentBytes(const KString& text)
{
    return text.isUtf16() ? utf8(text) : text.toStdString();
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~';
}

// Query and form escaping: everything but the unreserved characters as %XX.
std::string escapeComponent(const KString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: c >> 4 indexes hex, and a signed byte above 127 would give a
    // negative index. A space becomes %20, and U+00E9, the UTF-8 bytes C3 A9, becomes %C3%A9.
    for (unsigned char c : utf8(text)) {
        if (isUnreserved(c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A multipart name inside double quotes: quote, CR and LF escaped as %XX so
// that a name cannot end the quoted string or the header line.
std::string quotedPartName(const KString& name)
{
    std::string out = "\"";
    for (char c : utf8(name)) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out + "\"";
}

// Finds the characters that could end a header line or cut the text short. Header values and
// cookies must pass this before they are sent.
bool hasLineBreakOrNul(const KString& text)
{
    for (int i = 0; i < text.length(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == '\r' || c == '\n' || c == 0)
            return true;
    }
    return false;
}

// A header name: a non-empty token without separators or controls.
bool isHeaderName(const KString& name)
{
    if (name.isEmpty())
        return false;
    static const char separators[] = "()<>@,;:\\\"/[]?={} \t";
    for (int i = 0; i < name.length(); ++i) {
        const char16_t c = name.at(i).unicode();
        // The range test comes first, so c fits in a char by the time it is cast; otherwise a wide
        // character could be mistaken for a separator. The size less one leaves out the closing
        // NUL of the literal.
        if (c <= 32 || c >= 127 || std::char_traits<char>::find(separators, sizeof(separators) - 1, char(c)))
            return false;
    }
    return true;
}

// A semicolon would start another pair in the joined Cookie header. An equals sign is allowed here
// because values may contain one; request() refuses it in names.
bool isCookieText(const KString& text)
{
    return !hasLineBreakOrNul(text) && !text.contains(KChar(';'));
}

// The method opens the request line, so a space or line break in it would change that line's
// meaning. Hyphens are refused too: "M-SEARCH" does not pass.
bool isMethodText(const KString& method)
{
    if (method.isEmpty())
        return false;
    for (int i = 0; i < method.length(); ++i) {
        const char16_t c = method.at(i).unicode();
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The first charset parameter wins, lowercased and without quotes: 'text/html; Charset="UTF-8"'
// gives "utf-8". Without one the result is empty.
KString charsetOf(const KString& contentType)
{
    for (const KString& part : contentType.split(KChar(';'))) {
        KString p = part.trimmed();
        // "charset=" is 8 characters long, so a parameter with nothing after the sign is passed
        // over.
        if (p.length() > 8 && p.startsWith(KString("charset="), KString::CaseMode::AsciiInsensitive)) {
            KString value = p.mid(8).trimmed();
            if (value.length() >= 2 && value.startsWith(KChar('"')) && value.endsWith(KChar('"')))
                value = value.mid(1, value.length() - 2);
            return value.toLower();
        }
    }
    return KString();
}

} // namespace

// The state behind one HttpConnection, which owns it and deletes it; owner points back without
// owning. The transfer's hooks hold a plain pointer to this object, so it has to outlive their
// calls.
class HttpConnectionPrivate {
public:
    explicit HttpConnectionPrivate(HttpConnection* owner) : owner(owner) { }

    // methodKind is 0 for GET, 1 for POST and 2 for the method named in methodText, which is
    // looked at only in that case.
    bool request(int methodKind, const KString& methodText, const HttpRequest& request);
    static KString escapeUrl(const KString& url);
    std::shared_ptr<HttpResponsePrivate> buildResponse(Platform::HttpClientResult& result, bool debug) const;
    // Stores an error response at once and does not call finishedCallback. The caller learns of
    // the refusal from request() answering false and finds the message in response().
    void refuse(const KString& url, const char* message)
    {
        response = HttpResponse::error(url, requestTime, KString(message)).privatePart();
    }

    HttpConnection* owner;
    std::shared_ptr<HttpResponsePrivate> response;
    KDateTime requestTime;
    OpaqueId requestId;
    bool debugEvents = false;
    // Null until a request passes all checks, and never reset afterwards.
    std::shared_ptr<Platform::HttpClientTransfer> transfer;
    int timeoutMs = 60000;
    int64_t maxBodySize = HttpConnection::DefaultMaxBodySize;
    // Kept for the hooks, which run after request() has returned and need the URL for error
    // responses.
    HttpRequest requestCopy;
};

// Escapes only characters that may not stand in a URL as they are: "a b" becomes "a%20b". The
// percent sign is not in the set, so existing escapes are not escaped twice. Characters from 128
// up are passed through for request() to judge.
KString HttpConnectionPrivate::escapeUrl(const KString& url)
{
    static const char escaped[] = " <>[\\]^`{|}~";
    KString out;
    for (int i = 0; i < url.length(); ++i) {
        const char16_t c = url.at(i).unicode();
        if (c < 128 && std::char_traits<char>::find(escaped, sizeof(escaped) - 1, char(c))) {
            static const char hex[] = "0123456789ABCDEF";
            const char escape[3] = {'%', hex[(c >> 4) & 15], hex[c & 15]};
            out.append(escape, 3);
        } else {
            out += KChar(c);
        }
    }
    return out;
}

bool HttpConnectionPrivate::request(int methodKind, const KString& methodText, const HttpRequest& request)
{
    // A connection carries one transfer in its life. The test comes before any field is written,
    // because the worker may be reading requestCopy and requestId for the running transfer. The
    // stored response is left alone as well.
    if (transfer)
        return false;
    requestCopy = request;
    requestTime = KDateTime::currentDateTime();
    requestId = OpaqueId::generate();
    if (KTrace::traceEventsEnabled()) {
        JsonValue arguments(JsonValue::Dictionary);
        arguments.insert(KString("url"), request.url());
        KTrace::newTraceEventImpl(requestId, KString("network.create"), arguments);
    }

    const KString escaped = escapeUrl(request.url());
    const std::string url = utf8(escaped);
    // Checked after escaping, so a URL with plain spaces can still pass, while one that remains
    // UTF-16 text is refused.
    if (escaped.isUtf16() || !Platform::HttpClient::isAcceptedUrl(url)) {
        refuse(request.url(), "Malformed URL");
        return false;
    }
    if (methodKind == 2 && !isMethodText(methodText)) {
        refuse(request.url(), "Malformed custom method");
        return false;
    }
    // Program-side text never reaches the wire where it could end a header
    // line or a cookie pair.
    for (const auto& h : request.headers()) {
        if (!isHeaderName(h.first) || hasLineBreakOrNul(h.second)) {
            refuse(request.url(), "Malformed header");
            return false;
        }
    }
    for (const auto& c : request.cookies()) {
        if (c.first.isEmpty() || c.first.contains(KChar('=')) || !isCookieText(c.first) || !isCookieText(c.second)) {
            refuse(request.url(), "Malformed cookie");
            return false;
        }
    }

    // Header set: the cookie header, then the request's headers in order, a
    // later name replacing an equal earlier one.
    std::vector<std::pair<KString, KString>> headerSet;
    // A replacement keeps the position of the earlier header but takes the new name and value. A
    // "Cookie" header set by the program therefore replaces the one joined from cookies() below.
    auto setHeader = [&](const KString& name, const KString& value) {
        for (auto& h : headerSet) {
            if (httpNamesEqual(h.first, name)) {
                h = {name, value};
                return;
            }
        }
        headerSet.emplace_back(name, value);
    };
    if (!request.cookies().empty()) {
        // Cookies a=1 and b=2 give the single header value "a=1; b=2".
        std::vector<KString> pairs;
        for (const auto& c : request.cookies())
            pairs.push_back(c.first + "=" + c.second);
        setHeader(KString("Cookie"), KString::join(pairs, KString("; ")));
    }
    for (const auto& h : request.headers())
        setHeader(h.first, h.second);

    Platform::HttpClientRequest out;
    out.method = methodKind == 0 ? "GET" : methodKind == 1 ? "POST" : utf8(methodText);
    out.url = url;
    out.followRedirects = request.allowRedirects();
    out.timeoutMs = timeoutMs;
    out.maxBodyBytes = maxBodySize;

    std::string query;
    for (const auto& p : request.parameters()) {
        // A file with the same name as a parameter takes its place; the multipart branch below
        // follows the same rule.
        if (request.files().count(p.first))
            continue;
        if (!query.empty())
            query += '&';
        query += escapeComponent(p.first) + "=" + escapeComponent(p.second);
    }
    // Setting only a content type counts as content too, and gives an empty body of that type.
    const bool hasContent = !request.content().isEmpty() || !request.contentType().isEmpty();
    KString bodyType;
    if (methodKind != 1 && !request.parameters().empty())
        out.url += "?" + query;
    // Only one source fills a POST body: explicit content first, then a multipart form if there
    // are files, and otherwise the escaped parameters as a form.
    if (methodKind == 1) {
        out.hasBody = true;
        if (hasContent) {
            out.body = contentBytes(request.content());
            bodyType = request.contentType().isEmpty() ? KString("text/plain") : request.contentType();
        } else if (request.files().empty()) {
            out.body = query;
            bodyType = KString("application/x-www-form-urlencoded");
        } else {
            // Each part opens with "--" and the boundary, and an empty line parts its headers from
            // its data. The closing delimiter carries a further "--". The Content-Type below must
            // name the same boundary, or the server cannot split the body.
            const std::string boundary = MultipartBoundary;
            std::string body;
            for (const auto& p : request.parameters()) {
                if (request.files().count(p.first))
                    continue;
                body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quotedPartName(p.first) +
                    "\r\n\r\n" + utf8(p.second) + "\r\n";
            }
            for (const auto& f : request.files()) {
                body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quotedPartName(f.first) +
                    "; filename=" + quotedPartName(f.second.fileName) + "\r\n\r\n" + contentBytes(f.second.data) +
                    "\r\n";
            }
            body += "--" + boundary + "--\r\n\r\n";
            out.body = std::move(body);
            bodyType = KString("multipart/form-data; boundary=") + KString(MultipartBoundary);
        }
    } else if (methodKind == 2 && hasContent) {
        // A method of the program's choice can carry both: its parameters are already in the URL,
        // its content goes in the body.
        out.hasBody = true;
        out.body = contentBytes(request.content());
        bodyType = request.contentType().isEmpty() ? KString("text/plain") : request.contentType();
    }

    // The headers derived from the body go in first and the program's are merged over them, so its
    // own Content-Type replaces bodyType in place.
    std::vector<std::pair<KString, KString>> sent;
    if (methodKind != 0) {
        if (!bodyType.isEmpty())
            sent.emplace_back(KString("Content-Type"), bodyType);
        // Computed once the body is final. A custom method without a body sends a length of 0; GET
        // sends none.
        sent.emplace_back(KString("Content-Length"), KString::number((unsigned long long)out.body.size()));
    }
    for (const auto& h : headerSet) {
        // The body's length is always the true one: a program's own
        // Content-Length would make the server read the body wrongly.
        if (httpNamesEqual(h.first, KString("Content-Length")))
            continue;
        bool replaced = false;
        for (auto& s : sent) {
            if (httpNamesEqual(s.first, h.first)) {
                s = h;
                replaced = true;
            }
        }
        if (!replaced)
            sent.push_back(h);
    }
    for (const auto& h : sent)
        out.headers.push_back(utf8(h.first) + ": " + utf8(h.second));

    // Created only after the last check, so a refused request leaves the connection free for
    // another try.
    transfer = std::make_shared<Platform::HttpClientTransfer>();
    if (debugEvents) {
        const OpaqueId id = requestId;
        // The hook needs its own copy, since out is moved into the client below; the event shows
        // no more than this much of the body anyway. Capturing values rather than this leaves the
        // hook independent of the connection's lifetime.
        const std::string bodyPrefix = out.body.substr(0, DebugBodyLimit);
        transfer->onRequestSent = [id, bodyPrefix](const std::string& sentUrl, const std::string& head) {
            sendRequestEvent(id, sentUrl, head, bodyPrefix);
        };
    }
    // debugEvents is copied here because the hook runs on the worker, where reading the field
    // could race with setDebugEvents().
    transfer->onParse = [this, debug = debugEvents](Platform::HttpClientResult& result) -> std::shared_ptr<void> {
        return buildResponse(result, debug);
    };
    // Stores the response before calling back, so that the callback can read it through
    // response(). The cast relies on onParse having returned an HttpResponsePrivate.
    transfer->onComplete = [this](std::shared_ptr<void> parsed) {
        response = std::static_pointer_cast<HttpResponsePrivate>(parsed);
        // No parse result: building it ran out of memory on the worker.
        if (!response)
            response = HttpResponse::error(requestCopy.url(), requestTime, KString("Out of memory")).privatePart();
        HttpResponse(response).setRequestTime(requestTime);
        // Calls through a copy, so that a callback which assigns finishedCallback does not destroy
        // the function it is running in.
        HttpConnection::Callback callback = owner->finishedCallback;
        if (callback)
            callback(owner);
    };
    // The hook is installed only if a callback exists now; one set after the start is not called
    // for this transfer. The inner test covers a callback cleared in the meantime.
    if (owner->progressCallback) {
        transfer->onProgress = [this] {
            HttpConnection::Callback callback = owner->progressCallback;
            if (callback)
                callback(owner);
        };
    }
    // All hooks are in place before this call, since the transfer may begin using them at once.
    Platform::HttpClient::start(transfer, std::move(out));
    return true;
}

// Runs on the worker as the transfer's onParse hook, so parsing a large JSON body does not hold up
// the thread that started the request. It only reads this object and writes to the new response.
std::shared_ptr<HttpResponsePrivate> HttpConnectionPrivate::buildResponse(
    Platform::HttpClientResult& result, bool debug) const
{
    auto r = std::make_shared<HttpResponsePrivate>();
    if (result.hasResponse) {
        r->url = KString(result.url.data(), int(result.url.size()));
        r->statusCode = result.statusCode;
        r->hasPlatformResponse = true;
        // Copied before the content-type lookup below, which searches these headers.
        for (const auto& h : result.headers)
            r->headers.emplace_back(
                KString(h.first.data(), int(h.first.size())), KString(h.second.data(), int(h.second.size())));
    } else {
        r->url = requestCopy.url();
    }
    // The client stops the body at maxBodySize, which is never past the
    // largest string.
    if (!result.ok) {
        // After a failure the body holds the client's error text. The URL, status and headers stay
        // if a response had begun, but hasPlatformResponse is taken back.
        r->isError = true;
        r->rawBody = KString(result.errorText.data(), int(result.errorText.size()));
        r->hasPlatformResponse = false;
    } else {
        // Latin-1 maps each byte to one character, so the bytes survive unchanged whatever the
        // charset turns out to be.
        r->rawBody = KString::fromLatin1(result.body);
        const KString contentType = HttpResponse(r).header(KString("content-type"));
        r->encodingName = charsetOf(contentType);
        // Headers, body and encoding are filled in before this attempt. A body that does not parse
        // leaves a default JsonValue and is no error for the request.
        r->bodyJson = HttpResponse(r).tryBodyJson().valueOr(JsonValue());
    }
    r->responseTime = KDateTime::currentDateTime();
    if (debug)
        sendResponseEvent(requestId, HttpResponse(r));
    return r;
}

HttpConnection::HttpConnection() : d(new HttpConnectionPrivate(this))
{
}

HttpConnection::~HttpConnection()
{
    // The hooks point at d, so the transfer is cancelled before d is deleted.
    if (d->transfer)
        d->transfer->cancel();
    delete d;
}

bool HttpConnection::get(const HttpRequest& request)
{
    return d->request(0, KString(), request);
}
bool HttpConnection::post(const HttpRequest& request)
{
    return d->request(1, KString(), request);
}
bool HttpConnection::request(const KString& method, const HttpRequest& request)
{
    return d->request(2, method, request);
}

// The pointer inside is null until the request has finished or been refused.
HttpResponse HttpConnection::response() const
{
    return HttpResponse(d->response);
}
KDateTime HttpConnection::requestTime() const
{
    return d->requestTime;
}
void HttpConnection::setDebugEventsRevealSecrets(bool on)
{
    sRevealSecrets.store(on);
}
bool HttpConnection::debugEventsRevealSecrets()
{
    return sRevealSecrets.load();
}
void HttpConnection::setDebugEvents(bool on)
{
    d->debugEvents = on;
}
bool HttpConnection::debugEvents() const
{
    return d->debugEvents;
}
// Read when a request starts; a running transfer keeps the value it was given.
void HttpConnection::setTimeout(int ms)
{
    d->timeoutMs = ms;
}
int HttpConnection::timeout() const
{
    return d->timeoutMs;
}
void HttpConnection::setMaxBodySize(int64_t bytes)
{
    // The limit can only be lowered: zero, a negative number or anything above the default selects
    // the default. That keeps the body length within what a string can hold.
    d->maxBodySize = bytes <= 0 || bytes > DefaultMaxBodySize ? DefaultMaxBodySize : bytes;
}
int64_t HttpConnection::maxBodySize() const
{
    return d->maxBodySize;
}

// Gives 0 while the total is unknown or zero, which also avoids dividing by it; 50 of 200 bytes
// gives 0.25. Dividing as double keeps large byte counts exact until the final rounding.
static float fraction(int64_t now, int64_t total)
{
    return total > 0 ? float(double(now) / double(total)) : 0.0f;
}

// This and the getters below answer 0 until a transfer exists, and keep reporting its counts after
// it has finished.
float HttpConnection::uploadProgress() const
{
    return d->transfer ? fraction(d->transfer->uploadedBytes(), d->transfer->uploadTotal()) : 0.0f;
}
float HttpConnection::downloadProgress() const
{
    return d->transfer ? fraction(d->transfer->downloadedBytes(), d->transfer->downloadTotal()) : 0.0f;
}
int64_t HttpConnection::uploadProgressBytes() const
{
    return d->transfer ? d->transfer->uploadedBytes() : 0;
}
int64_t HttpConnection::downloadProgressBytes() const
{
    return d->transfer ? d->transfer->downloadedBytes() : 0;
}
