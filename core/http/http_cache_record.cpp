/*
 * Turns the caching headers of a response into an HttpCacheRecord. parse() reads the plain headers
 * and the dates itself and hands Cache-Control to parseCacheControl(), which pulls tokens from a
 * CacheControlTokenizer and passes each directive name with its value to applyDirective(). The
 * steps share the record's fields: valid starts out true and is from then on only cleared, so one
 * unreadable date or directive marks the record while the remaining headers are still read.
 */
#include "core/http/http_cache_record.h"

#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/log/kdebug.h"

namespace {

bool isAsciiLetterOrDigit(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

// "max-age=60" gives Word, Equals, Word, End, and further calls give End again. Every token but
// End consumes at least one character, so a caller that loops until End finishes.
CacheControlTokenizer::Token CacheControlTokenizer::next()
{
    const int n = m_text.length();
    while (m_position < n && m_text.at(m_position).unicode() == ' ')
        ++m_position;
    // Set after the spaces are skipped, so text() begins at the token itself.
    m_start = m_position;
    if (m_position >= n)
        return End;
    const char16_t c = m_text.at(m_position).unicode();
    if (isAsciiLetterOrDigit(c)) {
        ++m_position;
        // A hyphen may continue a word but not start one: "no-store" is one Word, while "-x"
        // begins with Error.
        while (m_position < n &&
            (isAsciiLetterOrDigit(m_text.at(m_position).unicode()) || m_text.at(m_position).unicode() == '-'))
            ++m_position;
        return Word;
    }
    if (c == '"') {
        const int close = m_text.indexOf(KChar('"'), m_position + 1);
        if (close < 0) {
            // An unclosed quote takes the rest of the text with it, so the next call gives End.
            m_position = n;
            return Error;
        }
        // The token keeps both of its quotes; applyDirective() strips them for no-cache.
        m_position = close + 1;
        return Quoted;
    }
    ++m_position;
    if (c == '=')
        return Equals;
    if (c == ',')
        return Comma;
    return Error;
}

int32_t HttpCacheRecord::parseHeaderInteger(const KString& text, int32_t defaultValue)
{
    enum {
        None,
        Digits,
        AfterDigits
    } state = None;
    int32_t value = 0;
    bool sawDigit = false;
    for (int i = 0; i < text.length(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == ' ') {
            // Only a digit after the gap is refused: "60 " still gives 60, "6 0" gives the
            // default.
            if (state == Digits)
                state = AfterDigits;
            continue;
        }
        if (c < '0' || c > '9')
            continue;
        if (state == AfterDigits)
            return defaultValue;
        const int d = c - '0';
        // Tested before multiplying, because signed overflow is undefined. With value 214748364
        // and d 7 the bound is (2147483647 - 7) / 10 = 214748364, so the result saturates here.
        if (value >= (2147483647 - d) / 10)
            return 2147483647;
        value = value * 10 + d;
        sawDigit = true;
        state = Digits;
    }
    return sawDigit ? value : defaultValue;
}

// An unknown name has no effect and leaves valid alone. When max-age is repeated, the last one
// wins.
void HttpCacheRecord::applyDirective(const KString& name, const KString& value)
{
    static const struct {
        const char* name;
        int32_t flag;
    } flagged[] = {
        {"must-revalidate", MustRevalidate},
        {"must-understand", MustUnderstand},
        {"no-store", NoStore},
        {"private", Private},
        {"public", Public},
    };
    for (const auto& f : flagged) {
        if (httpNamesEqual(name, KString(f.name))) {
            flags |= f.flag;
            return;
        }
    }
    if (httpNamesEqual(name, KString("no-cache"))) {
        flags |= NoCache;
        if (value.isEmpty())
            return;
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one. An unquoted value clears valid, but the NoCache flag stays set.
        if (value.length() > 1 && value.startsWith(KChar('"')) && value.endsWith(KChar('"')))
            noCacheFields = value.mid(1, value.length() - 2);
        else
            valid = false;
        return;
    }
    if (httpNamesEqual(name, KString("max-age"))) {
        // A max-age without a value arrives as an empty string, gives -1 and so clears valid.
        maxAge = parseHeaderInteger(value, -1);
        if (maxAge == -1)
            valid = false;
    }
}

void HttpCacheRecord::parseCacheControl(const KString& value)
{
    CacheControlTokenizer tokens(value);
    CacheControlTokenizer::Token last = tokens.next();
    CacheControlTokenizer::Token t = last;
    // t is the first token of a list element, last the newest token read from the text.
    for (;;) {
        if (t == CacheControlTokenizer::Word) {
            const KString name = tokens.text();
            CacheControlTokenizer::Token u = last = tokens.next();
            if (u == CacheControlTokenizer::End || u == CacheControlTokenizer::Comma) {
                applyDirective(name, KString());
            } else if (u == CacheControlTokenizer::Equals) {
                CacheControlTokenizer::Token v = last = tokens.next();
                const bool hasValue = v == CacheControlTokenizer::Word || v == CacheControlTokenizer::Quoted;
                applyDirective(name, hasValue ? tokens.text() : KString());
            }
        }
        if (t == CacheControlTokenizer::End)
            return;
        // Drops what is left of the element, so "public x, no-store" still applies no-store. In
        // "max-age=,public" last is already the comma; reading on regardless would swallow public.
        while (last != CacheControlTokenizer::End && last != CacheControlTokenizer::Comma)
            last = tokens.next();
        t = last = tokens.next();
    }
}

HttpCacheRecord HttpCacheRecord::parse(const HttpResponse& response)
{
    HttpCacheRecord record;
    record.valid = true;
    record.etag = response.header(KString("Etag"));
    record.vary = response.header(KString("Vary"));
    record.age = parseHeaderInteger(response.header(KString("Age")), -1);
    // Pointers to members let one loop fill all three dates; a missing header leaves its field
    // untouched.
    const struct {
        const char* header;
        KDateTime HttpCacheRecord::*field;
    } dates[] = {
        {"Date", &HttpCacheRecord::date},
        {"Expires", &HttpCacheRecord::expires},
        {"Last-Modified", &HttpCacheRecord::lastModified},
    };
    for (const auto& d : dates) {
        const KString text = response.header(KString(d.header));
        if (text.isEmpty())
            continue;
        bool ok = false;
        const KDateTime value = KDateTime::parseHttpDate(text.trimmed(), &ok);
        if (ok && value.isValid())
            record.*d.field = value;
        else
            record.valid = false;
    }
    const KString cacheControl = response.header(KString("Cache-Control"));
    if (!cacheControl.isEmpty())
        record.parseCacheControl(cacheControl);
    return record;
}

void HttpCacheRecord::print() const
{
    if (age != -1)
        KDebug() << "Age: " << age << "\n";
    if (!etag.isEmpty())
        KDebug() << "Etag: " << etag << "\n";
    if (date.isValid())
        KDebug() << "Date: " << date << "\n";
    if (expires.isValid())
        KDebug() << "Expires: " << expires << "\n";
}
