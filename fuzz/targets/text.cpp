// Small text readers in one binary: the first byte picks the reader, the rest
// is its input (as UTF-8, or as UTF-16 units for the readers that take both).
//   0 KDateTime::parseHttpDate      1 KDateTime::parseISOString
//   2 Color::parse                  3 Color::parseChars / fromHex over UTF-16
//   4 KString::formatNumber         5 KString::arg
//   6 KString::decodeHtmlEntities   7 KString::fromBase64
//   8 KString::fromPercentEncoding  9 KUrl
//  10 DFVectorPath::fromText       11 HttpCacheRecord::parse
//  12 HttpCookie::parse            13 number text (toInt, toDouble, ...)

#include "core/color/color.h"
#include "core/fs/kurl.h"
#include "core/http/http_cache_record.h"
#include "core/http/http_cookie.h"
#include "core/http/http_response.h"
#include "core/http/http_response_private.h"
#include "core/string/kstring.h"
#include "core/time/kdatetime.h"
#include "core/vector_path/vector_path.h"
#include "support/fuzz_support.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using KivoFuzz::check;

// Each input becomes one run of one reader: the entry point takes the first byte as the choice,
// decodes the rest to text once, and hands a helper either that text or the raw bytes. Most
// results are thrown away, as the calls are made for the reading itself. Where a reader has a
// property to keep, such as written text reading back or an accepted value being valid, the helper
// passes it to check. The file holds no state of its own between inputs, so start-up has only the
// logging call to make.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

namespace {

// The text split at line breaks (header lists, URL pairs).
std::vector<KString> lines(const KString& text)
{
    std::vector<KString> out = text.split(KChar('\n'));
    // Callers take element 0 without looking at the size, so the list must never be empty.
    if (out.empty())
        out.push_back(KString());
    return out;
}

void dates(const KString& text, bool http)
{
    if (http) {
        bool ok = false;
        const KDateTime date = KDateTime::parseHttpDate(text, &ok);
        // Checked one way only: ok set with an invalid date fails, while a valid date with ok
        // unset passes.
        check(!ok || date.isValid(), "an HTTP date that reads is valid");
        if (date.isValid())
            (void)date.toString();
        return;
    }
    const KDateTime date = KDateTime::parseISOString(text);
    if (date.isValid()) {
        const KString written = date.toISOString();
        // Asks only that the written text is accepted, not that it gives the same moment.
        check(KDateTime::parseISOString(written).isValid(), "the ISO text written reads back");
        (void)date.toString();
    }
}

void colors(const uint8_t* data, size_t size, bool wide)
{
    bool ok = false;
    if (!wide) {
        const KString text = KivoFuzz::utf8(data, size);
        (void)Color::parse(text, nullptr, &ok);
        (void)Color::fromHex(text, &ok);
        (void)Color::isValid(text);
        (void)Color::isHex(text);
        // The input bytes have no terminator, and the pointer-only parse below needs one, so they
        // are copied into a string first. The call after it is given the length, so it is also
        // told of bytes behind an embedded NUL.
        const std::string zeroEnded(reinterpret_cast<const char*>(data), size);
        (void)Color::parse(zeroEnded.c_str(), nullptr, &ok);
        (void)Color::parseChars(zeroEnded.data(), static_cast<int>(zeroEnded.size()), true, &ok);
        return;
    }
    // An odd last byte is dropped: 5 bytes give 2 units. The bytes are copied because the input
    // pointer need not be aligned for char16_t.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    (void)Color::parseChars(units.data(), static_cast<int>(units.size()), true, &ok);
    (void)Color::fromHex(units.data(), static_cast<int>(units.size()), &ok);
    // Two bytes spread the index over -38400 to 38355, well past both ends of a byte: FF 10 gives
    // -1 * 300 + 16 = -284.
    if (size >= 2)
        (void)Color::fromPalette(static_cast<int8_t>(data[0]) * 300 + data[1]);
}

void numbers(const uint8_t* data, size_t size)
{
    // A double from the first eight bytes (any bit pattern), the picture after.
    double value = 0;
    // With fewer than eight bytes the value stays 0 and all of them are the picture; 12 bytes give
    // a value and a 4-byte picture. NaN and the infinities can come up too.
    if (size >= 8) {
        std::memcpy(&value, data, 8);
        data += 8;
        size -= 8;
    }
    (void)KString::formatNumber(value, KivoFuzz::utf8(data, size));
}

// The numeric arguments are derived from the length, so a short input gives a negative int: 5
// bytes make -995.
void args(const uint8_t* data, size_t size)
{
    // The pattern, then the argument text after the first NUL.
    const void* nul = std::memchr(data, 0, size);
    const size_t patternBytes = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    const KString pattern = KivoFuzz::utf8(data, patternBytes);
    // The NUL belongs to neither part. In the five bytes "a%1", NUL, "b" the pattern takes 3 and
    // the argument 5 - 3 - 1 = 1. A NUL at the very end leaves 0, so the subtraction cannot wrap.
    const KString argument = nul ? KivoFuzz::utf8(data + patternBytes + 1, size - patternBytes - 1) : KString();
    (void)pattern.arg(argument);
    (void)pattern.arg(static_cast<int>(size) - 1000);
    (void)pattern.arg(static_cast<unsigned long long>(size) << 40);
    (void)pattern.arg(static_cast<double>(size) / 7.0);
    (void)pattern.arg(argument).arg(pattern).arg(-1.5f);
}

// The first line is the URL for every call; a second line is only the path resolved against it,
// and later lines are ignored.
void urls(const KString& text)
{
    const std::vector<KString> parts = lines(text);
    const KString& url = parts[0];
    (void)KUrl::isHttpUrl(url);
    (void)KUrl::isBuiltinPath(url);
    (void)KUrl::isContentUrl(url);
    (void)KUrl::isAbsoluteUrl(url);
    (void)KUrl::fileName(url);
    (void)KUrl::baseName(url);
    (void)KUrl::suffix(url);
    (void)KUrl::directory(url);
    (void)KUrl::directoryOrSelf(url);
    (void)KUrl::dirPath(url);
    (void)KUrl::scheme(url);
    (void)KUrl::host(url);
    (void)KUrl::path(url);
    (void)KUrl::query(url);
    (void)KUrl::fragment(url);
    (void)KUrl::fileSystemRepresentation(url);
    (void)KUrl::fromFileSystemRepresentation(url);
    (void)KUrl::absoluteUncleaned(url);
    (void)KUrl::absolute(url);
    (void)KUrl::absoluteDirectory(url);
    if (parts.size() > 1)
        (void)KUrl::resolvePath(url, parts[1]);
    (void)httpUrlHost(url);
}

void vectorPath(const KString& text)
{
    DFVectorPath path;
    if (!path.fromText(text))
        return;
    (void)path.orientation();
    const KString written = path.toText();
    DFVectorPath back;
    check(back.fromText(written), "the path text written reads back");
    // Compares the number of elements, not their coordinates.
    check(back.count == path.count, "the path read back has its elements");
}

void cacheRecord(const KString& text)
{
    // "Name: value" lines as the headers of a response.
    auto d = std::make_shared<HttpResponsePrivate>();
    d->url = KString("https://example.org/a");
    for (const KString& line : lines(text)) {
        // Split at the first colon, so "Expires: 10:20" keeps "10:20" as its value. A line without
        // a colon becomes a header with an empty value.
        const int colon = line.indexOf(KChar(':'));
        if (colon < 0)
            d->headers.emplace_back(line, KString());
        else
            d->headers.emplace_back(line.mid(0, colon), line.mid(colon + 1).trimmed());
    }
    const HttpCacheRecord record = HttpCacheRecord::parse(HttpResponse(d));
    (void)record.valid;
    (void)HttpCacheRecord::parseHeaderInteger(text, -1);
    CacheControlTokenizer tokens(text);
    // Allows length + 2 calls, 5 for a text of 3 characters. A tokenizer that stops advancing thus
    // ends in the failure below instead of looping forever.
    for (int i = 0; i <= text.length() + 1; ++i) {
        if (tokens.next() == CacheControlTokenizer::End)
            return;
        (void)tokens.text();
    }
    KivoFuzz::fail("the Cache-Control tokenizer did not reach the end");
}

void cookie(const KString& text)
{
    // The Set-Cookie value, then the URL it came from on the next line.
    const std::vector<KString> parts = lines(text);
    const KString url = parts.size() > 1 ? parts[1] : KString("https://www.example.org/path/page");
    HttpCookie out;
    if (HttpCookie::parse(parts[0], url, out))
        check(!out.name.isEmpty(), "a cookie that reads has a name");
    std::vector<std::pair<KString, KString>> headers;
    // Every line goes in as a Set-Cookie header, the URL line included.
    for (const KString& part : parts)
        headers.emplace_back(KString("Set-Cookie"), part);
    (void)HttpCookie::fromHeaders(headers, url);
}

void numberText(const KString& text)
{
    bool ok = false;
    (void)text.toInt(&ok);
    (void)text.toUInt(&ok);
    (void)text.toLongLong(&ok);
    // The flag is shared by all four conversions, so the test below is about this one. Seventeen
    // significant digits are enough to tell any two doubles apart.
    const double d = text.toDouble(&ok);
    if (ok)
        (void)KString::number(d, 'g', 17);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    // The top bit changes only how the text is decoded. Readers 2 to 5 take the raw bytes, so it
    // makes no difference to them.
    const bool wide = data[0] & 0x80;
    const KString text = wide ? KivoFuzz::utf16(rest, length) : KivoFuzz::utf8(rest, length);
    // Byte 0x83 gives 3 with wide text; 14 wraps round to reader 0.
    switch ((data[0] & 0x7F) % 14) {
    case 0:
        dates(text, true);
        break;
    case 1:
        dates(text, false);
        break;
    case 2:
        colors(rest, length, false);
        break;
    case 3:
        colors(rest, length, true);
        break;
    case 4:
        numbers(rest, length);
        break;
    case 5:
        args(rest, length);
        break;
    case 6:
        (void)text.decodeHtmlEntities();
        break;
    case 7: {
        (void)KString::fromBase64(text);
        // Any bytes survive the trip through base64.
        const KString raw = KivoFuzz::bytes(rest, length);
        // Compared as bytes, so raw is built from the input itself and not from the decoded text.
        check(KString::fromBase64(raw.toBase64()) == raw, "base64 round trip");
        break;
    }
    case 8: {
        (void)KString::fromPercentEncoding(text);
        // Encoding takes the text's UTF-8; decoding gives bytes.
        check(KString::fromPercentEncoding(text.toPercentEncoding()) == text.toUtf8(), "percent-encoding round trip");
        break;
    }
    case 9:
        urls(text);
        break;
    case 10:
        vectorPath(text);
        break;
    case 11:
        cacheRecord(text);
        break;
    case 12:
        cookie(text);
        break;
    default:
        numberText(text);
        break;
    }
    return 0;
}
