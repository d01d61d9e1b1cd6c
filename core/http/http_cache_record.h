#pragma once

#include "core/string/kstring.h"
#include "core/time/kdatetime.h"

#include <cstdint>

class HttpResponse;

// The caching headers of one response, parsed: entity tag, Vary, Age, the
// Cache-Control directives. valid tells whether every header present could
// be read.
class HttpCacheRecord {
public:
    enum Flag : int32_t {
        MustRevalidate = 1,
        MustUnderstand = 2,
        NoCache = 4,
        NoStore = 8,
        Private = 16,
        Public = 32,
    };

    bool valid = false;
    KString etag;
    KString vary;
    int32_t age = -1;
    KDateTime date;
    KDateTime expires;
    KDateTime lastModified;
    int32_t flags = 0;
    int32_t maxAge = -1;
    KString noCacheFields;

    static HttpCacheRecord parse(const HttpResponse& response);
    // One debug line per field that is set: Age, Etag, Date, Expires.
    void print() const;

    // Digits of a header value; a space between runs of digits gives the
    // default, other characters are skipped; saturates at 2147483647.
    static int32_t parseHeaderInteger(const KString& text, int32_t defaultValue);
    // Reads a Cache-Control value into flags, maxAge and noCacheFields.
    void parseCacheControl(const KString& value);

private:
    void applyDirective(const KString& name, const KString& value);
};

// The tokens of a Cache-Control value.
class CacheControlTokenizer {
public:
    enum Token {
        End = 0,
        Word = 1,
        Quoted = 2,
        Equals = 3,
        Comma = 4,
        Error = 5
    };

    explicit CacheControlTokenizer(const KString& text) : m_text(text) { }
    Token next();
    // The text of the last token.
    KString text() const { return m_text.mid(m_start, m_position - m_start); }

private:
    KString m_text;
    int m_position = 0;
    int m_start = 0;
};
