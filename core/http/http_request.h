#pragma once

#include "core/string/kstring.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class JsonValue;

// What one HTTP exchange sends: a small handle over shared data that is
// copied on write, so copies never see each other's changes.
class HttpRequest {
public:
    using StringMap = std::map<KString, KString>;
    struct FilePart {
        KString fileName;
        KString data; // raw bytes, one per 8-bit code unit
    };
    using FileMap = std::map<KString, FilePart>;
    using HeaderList = std::vector<std::pair<KString, KString>>;
    struct Private;

    HttpRequest();
    // The URL is taken whole: a query stays in it.
    explicit HttpRequest(const KString& url);
    // Splits a query off the text into parameters; a fragment after the
    // query is dropped.
    static HttpRequest fromUrlWithQuery(const KString& text);

    KString url() const;
    void setUrl(const KString& url);
    bool allowRedirects() const;
    void setAllowRedirects(bool allow);

    KString content() const;
    KString contentType() const;
    void setContent(const KString& contentType, const KString& content);
    // The compact JSON text of the value as UTF-8, typed
    // "application/json; charset=UTF-8"; an undefined value gives no content.
    void setContent(const JsonValue& value);

    KString cookie(const KString& name) const;
    const StringMap& cookies() const;
    void setCookie(const KString& name, const KString& value);
    void setCookies(const StringMap& cookies);

    KString parameter(const KString& name) const;
    const StringMap& parameters() const;
    void setParameter(const KString& name, const KString& value);

    // Names compared ignoring ASCII case; setHeader replaces a header of the
    // same name in its place, else appends.
    KString header(const KString& name) const;
    const HeaderList& headers() const;
    void setHeader(const KString& name, const KString& value);

    // Files travel only in a POST body.
    void addFile(const KString& fieldName, const KString& fileName, const KString& data);
    const FileMap& files() const;

    // "Http.Request(" + url + ")".
    KString toString() const;

    // Equal only when both share the same data.
    bool operator==(const HttpRequest& other) const { return d == other.d; }
    bool operator!=(const HttpRequest& other) const { return d != other.d; }

private:
    Private& detach();
    std::shared_ptr<Private> d;
};

// Only the 26 ASCII capitals fold.
bool httpNamesEqual(const KString& a, const KString& b);
