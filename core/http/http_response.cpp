#include "core/http/http_response.h"

#include "core/http/http_request.h"
#include "core/http/http_response_private.h"

#include <cerrno>
#include <iconv.h>
#include <string>

namespace {

const HttpResponse::HeaderList& emptyHeaders()
{
    static const HttpResponse::HeaderList list;
    return list;
}

// A charset name as IANA writes them; anything else (options such as
// "//TRANSLIT", paths, spaces) is not a name.
bool isCharsetName(const std::string& name)
{
    if (name.empty() || name.size() > 40)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == ':' || c == '+';
        if (!ok)
            return false;
    }
    return true;
}

// Decodes bytes in the named charset: Unsupported when the name is unknown,
// Corrupt when the bytes are not valid in it.
KResult<KString> decodeCharset(const std::string& name, const KString& bytes)
{
    const KError unknown(KErrorCode::Unsupported, KString("HTTP: unknown charset ") + KString(name.c_str()));
    if (!isCharsetName(name))
        return unknown;
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == iconv_t(-1))
        return unknown;
    std::string input(bytes.constData(), size_t(bytes.length()));
    std::string result;
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[4096];
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof(buffer);
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        result.append(buffer, sizeof(buffer) - outLeft);
        if (r == size_t(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        char* outPtr = buffer;
        size_t outLeft = sizeof(buffer);
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1))
            ok = false;
        result.append(buffer, sizeof(buffer) - outLeft);
    }
    iconv_close(cd);
    if (!ok)
        return KError(KErrorCode::Corrupt, KString("HTTP: the body is not valid ") + KString(name.c_str()));
    return KString::fromUtf8(result);
}

} // namespace

bool HttpResponse::isError() const
{
    return d && d->isError;
}
int HttpResponse::statusCode() const
{
    return d ? d->statusCode : 0;
}
KString HttpResponse::url() const
{
    return d ? d->url : KString();
}
KDateTime HttpResponse::requestTime() const
{
    return d ? d->requestTime : KDateTime();
}
KDateTime HttpResponse::responseTime() const
{
    return d ? d->responseTime : KDateTime();
}
void HttpResponse::setRequestTime(const KDateTime& time)
{
    if (d)
        d->requestTime = time;
}
JsonValue HttpResponse::bodyJson() const
{
    return d ? d->bodyJson : JsonValue();
}
KString HttpResponse::rawBody() const
{
    return d ? d->rawBody : KString();
}
KString HttpResponse::encoding() const
{
    return d ? d->encodingName : KString();
}
const HttpResponse::HeaderList& HttpResponse::headers() const
{
    return d ? d->headers : emptyHeaders();
}

KResult<KString> HttpResponse::tryBody() const
{
    if (!d)
        return KError(KErrorCode::InvalidArgument, KString("HTTP: no response"));
    if (d->isError)
        return KError(KErrorCode::Network, KString::fromUtf8(d->rawBody));
    if (d->rawBody.isEmpty())
        return KString();
    if (d->textCache.isEmpty()) {
        if (d->encodingName.isEmpty() || d->encodingName == "utf-8") {
            d->textCache = KString::fromUtf8(d->rawBody);
        } else {
            KResult<KString> text = decodeCharset(d->encodingName.toStdString(), d->rawBody);
            if (!text)
                return text.error();
            d->textCache = std::move(text).value();
        }
    }
    return d->textCache;
}

KString HttpResponse::body() const
{
    if (d && d->isError)
        return KString::fromUtf8(d->rawBody);
    return tryBody().valueOr(KString());
}

KResult<JsonValue> HttpResponse::tryBodyJson() const
{
    const KString contentType = header(KString("content-type"));
    const int semicolon = contentType.indexOf(KChar(';'));
    if (d && !d->isError && !isJsonContentType((semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed()))
        return KError(KErrorCode::Unsupported, KString("HTTP: the body is not JSON"));
    KResult<KString> text = tryBody();
    if (!text)
        return text.error();
    return JsonValue::tryParse(text.value());
}

KString HttpResponse::header(const KString& name) const
{
    if (d) {
        for (const auto& h : d->headers) {
            if (httpNamesEqual(h.first, name))
                return h.second;
        }
    }
    return KString();
}

KString HttpResponse::cookie(const KString& name) const
{
    if (!d || !d->hasPlatformResponse)
        return KString();
    if (!d->cookiesParsed) {
        d->cookieCache = HttpCookie::fromHeaders(d->headers, d->url);
        d->cookiesParsed = true;
    }
    for (const HttpCookie& c : d->cookieCache) {
        if (c.name == name)
            return c.value;
    }
    return KString();
}

std::map<KString, KString> HttpResponse::cookies() const
{
    std::map<KString, KString> map;
    if (!d || !d->hasPlatformResponse)
        return map;
    cookie(KString());
    for (const HttpCookie& c : d->cookieCache)
        map.emplace(c.name, c.value);
    return map;
}

HttpResponse HttpResponse::error(const KString& url, const KDateTime& requestTime, const KString& message)
{
    auto p = std::make_shared<HttpResponsePrivate>();
    p->url = url;
    p->isError = true;
    p->requestTime = requestTime;
    p->responseTime = KDateTime::currentDateTime();
    p->rawBody = message.toUtf8();
    return HttpResponse(p);
}

bool HttpResponse::isJsonContentType(const KString& contentType)
{
    return contentType == "application/json" || contentType.endsWith(KString("+json"));
}

KString HttpResponse::toString() const
{
    KString out("Http.Response(");
    const KString u = url();
    const int status = statusCode();
    if (!u.isEmpty()) {
        out += u;
        if (status != 0)
            out += ", " + KString::number(status);
    } else if (status != 0) {
        out += KString::number(status);
    }
    out += KString(")");
    return out;
}
