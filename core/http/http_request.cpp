#include "core/http/http_request.h"

#include "core/json/json_value.h"

struct HttpRequest::Private {
    KString url;
    bool allowRedirects = true;
    KString content;
    KString contentType;
    StringMap cookies;
    StringMap parameters;
    FileMap files;
    HeaderList headers;
};

namespace {

const HttpRequest::StringMap& emptyMap()
{
    static const HttpRequest::StringMap map;
    return map;
}
const HttpRequest::FileMap& emptyFiles()
{
    static const HttpRequest::FileMap map;
    return map;
}
const HttpRequest::HeaderList& emptyHeaders()
{
    static const HttpRequest::HeaderList list;
    return list;
}

char16_t foldAscii(char16_t c)
{
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
}

} // namespace

bool httpNamesEqual(const KString& a, const KString& b)
{
    const int n = a.length();
    if (n != b.length())
        return false;
    for (int i = 0; i < n; ++i) {
        if (foldAscii(a.at(i).unicode()) != foldAscii(b.at(i).unicode()))
            return false;
    }
    return true;
}

HttpRequest::HttpRequest() = default;

HttpRequest::HttpRequest(const KString& url)
{
    detach().url = url;
}

HttpRequest HttpRequest::fromUrlWithQuery(const KString& text)
{
    const int question = text.indexOf(KChar('?'));
    const int hash = text.indexOf(KChar('#'));
    if (question < 0 || (hash >= 0 && hash < question))
        return HttpRequest(text);
    HttpRequest request(text.left(question));
    const int end = hash >= 0 ? hash : text.length();
    const KString query = text.mid(question + 1, end - question - 1);
    for (const KString& piece : query.split(KChar('&'), true)) {
        const int eq = piece.indexOf(KChar('='));
        if (eq <= 0)
            continue;
        request.setParameter(
            KString::fromPercentEncoding(piece.left(eq)), KString::fromPercentEncoding(piece.mid(eq + 1)));
    }
    return request;
}

HttpRequest::Private& HttpRequest::detach()
{
    if (!d)
        d = std::make_shared<Private>();
    else if (d.use_count() > 1)
        d = std::make_shared<Private>(*d);
    return *d;
}

KString HttpRequest::url() const
{
    return d ? d->url : KString();
}
void HttpRequest::setUrl(const KString& url)
{
    detach().url = url;
}
bool HttpRequest::allowRedirects() const
{
    return d ? d->allowRedirects : true;
}
void HttpRequest::setAllowRedirects(bool allow)
{
    detach().allowRedirects = allow;
}
KString HttpRequest::content() const
{
    return d ? d->content : KString();
}
KString HttpRequest::contentType() const
{
    return d ? d->contentType : KString();
}

void HttpRequest::setContent(const KString& contentType, const KString& content)
{
    Private& p = detach();
    p.contentType = contentType;
    p.content = content;
}

void HttpRequest::setContent(const JsonValue& value)
{
    Private& p = detach();
    p.content = value.toJson(0).toUtf8();
    p.contentType = KString("application/json; charset=UTF-8");
}

KString HttpRequest::cookie(const KString& name) const
{
    if (!d)
        return KString();
    auto it = d->cookies.find(name);
    return it == d->cookies.end() ? KString() : it->second;
}

const HttpRequest::StringMap& HttpRequest::cookies() const
{
    return d ? d->cookies : emptyMap();
}
void HttpRequest::setCookie(const KString& name, const KString& value)
{
    detach().cookies[name] = value;
}
void HttpRequest::setCookies(const StringMap& cookies)
{
    detach().cookies = cookies;
}

KString HttpRequest::parameter(const KString& name) const
{
    if (!d)
        return KString();
    auto it = d->parameters.find(name);
    return it == d->parameters.end() ? KString() : it->second;
}

const HttpRequest::StringMap& HttpRequest::parameters() const
{
    return d ? d->parameters : emptyMap();
}
void HttpRequest::setParameter(const KString& name, const KString& value)
{
    detach().parameters[name] = value;
}

KString HttpRequest::header(const KString& name) const
{
    if (d) {
        for (const auto& h : d->headers) {
            if (httpNamesEqual(h.first, name))
                return h.second;
        }
    }
    return KString();
}

const HttpRequest::HeaderList& HttpRequest::headers() const
{
    return d ? d->headers : emptyHeaders();
}

void HttpRequest::setHeader(const KString& name, const KString& value)
{
    Private& p = detach();
    for (auto& h : p.headers) {
        if (httpNamesEqual(h.first, name)) {
            h.first = name;
            h.second = value;
            return;
        }
    }
    p.headers.emplace_back(name, value);
}

void HttpRequest::addFile(const KString& fieldName, const KString& fileName, const KString& data)
{
    detach().files[fieldName] = FilePart{fileName, data};
}

const HttpRequest::FileMap& HttpRequest::files() const
{
    return d ? d->files : emptyFiles();
}

KString HttpRequest::toString() const
{
    return "Http.Request(" + url() + ")";
}
