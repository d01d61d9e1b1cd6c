/*
 * Takes locations apart as text and converts between text and the bytes that system calls use.
 * Questions about kind, name and folder look only at characters, so the location need not exist.
 * The components of a web URL come from the platform parser instead. Paths bound for the system
 * are made absolute, cleaned where the caller needs it, and encoded to bytes; names coming back go
 * through the matching decoder. Relative paths depend on the process's working directory at the
 * moment of the call.
 */
#include "core/fs/kurl.h"

#include "core/fs/path.h"
#include "core/fs/platform/launcher.h"
#include "core/fs/platform/url_parser.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool hasAsciiPrefix(const KString& text, const char* prefix)
{
    const int n = static_cast<int>(__builtin_strlen(prefix));
    if (text.length() < n)
        return false;
    for (int i = 0; i < n; ++i) {
        if (text.at(i).ucs != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// The last segment and the position of its last '.', -1 when it has none.
int lastDotOfLastSegment(const KString& text)
{
    const int slash = text.lastIndexOf(KChar('/'));
    const int dot = text.lastIndexOf(KChar('.'));
    // A dot before the last slash belongs to a folder: "a.b/c" has dot 1 and slash 3, so the
    // answer is -1. With neither character both are -1, and the strict comparison still gives -1.
    return dot > slash ? dot : -1;
}

// The member pointer picks which parsed part to return, so the public component getters share one
// parse and one rule for invalid text.
KString component(const KString& text, std::string Platform::UrlComponents::*field)
{
    const Platform::UrlComponents url = Platform::parseUrl(text.toStdString());
    if (!url.valid)
        return KString();
    return KString::fromUtf8(url.*field);
}

} // namespace

bool KUrl::isHttpUrl(const KString& text)
{
    return hasAsciiPrefix(text, "http://") || hasAsciiPrefix(text, "https://");
}

bool KUrl::isBuiltinPath(const KString& text)
{
    return hasAsciiPrefix(text, ":/");
}

bool KUrl::isContentUrl(const KString& text)
{
    return hasAsciiPrefix(text, "content://");
}

bool KUrl::isAbsoluteUrl(const KString& text)
{
    return isHttpUrl(text) || isBuiltinPath(text) || isContentUrl(text);
}

KString KUrl::fileName(const KString& text)
{
    const int slash = text.lastIndexOf(KChar('/'));
    return slash < 0 ? text : text.mid(slash + 1);
}

// Only the last dot is cut, so "x/a.tar.gz" gives "a.tar". A name whose only dot comes first, such
// as ".profile", gives an empty base name, while its suffix is "profile".
KString KUrl::baseName(const KString& text)
{
    const KString name = fileName(text);
    const int dot = name.lastIndexOf(KChar('.'));
    return dot < 0 ? name : name.left(dot);
}

KString KUrl::suffix(const KString& text)
{
    const int dot = lastDotOfLastSegment(text);
    return dot < 0 ? KString() : text.mid(dot + 1);
}

// Keeps the trailing slash: "a/b.txt" gives "a/", where dirPath gives "a". Text without a slash
// gives a null string here, but comes back whole from directoryOrSelf.
KString KUrl::directory(const KString& text)
{
    const int slash = text.lastIndexOf(KChar('/'));
    return slash < 0 ? KString() : text.left(slash + 1);
}

KString KUrl::directoryOrSelf(const KString& text)
{
    const int slash = text.lastIndexOf(KChar('/'));
    return slash < 0 ? text : text.left(slash + 1);
}

KString KUrl::dirPath(const KString& text)
{
    const int slash = text.lastIndexOf(KChar('/'));
    return slash < 0 ? KString() : text.left(slash);
}

namespace {

// A URL that names its scheme ("file:///x", "ftp://h/x"): letters, digits,
// '+', '-' or '.' after a first letter, then "://". Such a URL is absolute
// even when no kind of location above claims it.
bool startsWithScheme(const KString& text)
{
    const int length = text.length();
    int i = 0;
    for (; i < length; ++i) {
        const char16_t c = text.at(i).ucs;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!(letter || (i > 0 && other)))
            break;
    }
    return i > 0 && i + 2 < length && text.at(i).ucs == ':' && text.at(i + 1).ucs == '/' && text.at(i + 2).ucs == '/';
}

} // namespace

KString KUrl::resolvePath(const KString& base, const KString& relative)
{
    if (relative.startsWith(KChar('/')) || isAbsoluteUrl(relative) || startsWithScheme(relative))
        return relative;
    const int slash = base.lastIndexOf(KChar('/'));
    if (slash < 0)
        return relative;
    return base.left(slash + 1) + relative;
}

KString KUrl::scheme(const KString& text)
{
    return component(text, &Platform::UrlComponents::scheme);
}

KString KUrl::host(const KString& text)
{
    return component(text, &Platform::UrlComponents::host);
}

KString KUrl::path(const KString& text)
{
    return component(text, &Platform::UrlComponents::path);
}

KString KUrl::query(const KString& text)
{
    return component(text, &Platform::UrlComponents::query);
}

KString KUrl::fragment(const KString& text)
{
    return component(text, &Platform::UrlComponents::fragment);
}

namespace {

// A byte of a file name that is not part of well-formed UTF-8 is carried as
// the lone low surrogate U+DC00 + byte (U+DC80..U+DCFF), which no decoded
// text holds, and becomes that byte again on the way out. So every name the
// system gives comes back to it byte for byte.
constexpr uint16_t EscapedByteBase = 0xDC00;

bool isEscapedByte(uint16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// Strict UTF-8 (no overlong forms, no encoded surrogates, nothing past
// U+10FFFF); a leading byte-order mark and non-characters are kept, since
// they are part of the name.
KString decodeFileSystemBytes(const unsigned char* in, int n)
{
    std::u16string out;
    // One unit per input byte is always enough: a four-byte sequence becomes two units, and an
    // escaped byte becomes one.
    out.reserve(size_t(n));
    int i = 0;
    while (i < n) {
        const unsigned char c = in[i];
        if (c < 0x80) {
            out += char16_t(c);
            ++i;
            continue;
        }
        int length = 0;
        uint32_t cp = 0;
        // The second byte's range is what rules out bad forms: E0 needs A0 or more and F0 needs 90
        // or more against overlong forms, ED stops at 9F to exclude surrogates, and F4 stops at 8F
        // to stay within U+10FFFF.
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        }
        // Length stays 0 for bytes that cannot lead a sequence. The bound on the end is tested
        // before the loop, so a sequence cut off by the end of the name is never read past it.
        bool ok = length > 0 && i + length <= n;
        for (int k = 1; ok && k < length; ++k) {
            const unsigned char b = in[i + k];
            ok = k == 1 ? b >= low && b <= high : b >= 0x80 && b <= 0xBF;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok) {
            // Only the leading byte is escaped, and decoding resumes at the very next one. The
            // bytes E2 82 41 therefore become U+DCE2, U+DC82 and 'A', with no byte swallowed by
            // the failed sequence.
            out += char16_t(EscapedByteBase + c);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits the value into a surrogate pair: U+1F600 leaves F600 after the subtraction,
            // which gives D83D and DE00.
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += length;
    }
    return KString::fromUtf16(out.data(), int(out.size()));
}

// UTF-8 of every scalar value (non-characters too), escaped bytes as
// themselves; other lone surrogates, which no name holds, are dropped.
KString encodeFileSystemUnits(const uint16_t* in, int n)
{
    std::string out;
    // A single unit takes at most three bytes and a pair takes four for two units, so this bound
    // covers the whole result.
    out.reserve(size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        uint32_t u = in[i];
        // Pairs must be tested before escaped bytes, because the low half of a real pair can lie
        // in the escape range. U+1F480 is D83D DC80; in the other order its second unit would turn
        // into the stray byte 80.
        if ((u & 0xFC00) == 0xD800 && i + 1 < n && (in[i + 1] & 0xFC00) == 0xDC00) {
            u = 0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
            ++i;
        } else if (isEscapedByte(uint16_t(u))) {
            out += char(u - EscapedByteBase);
            continue;
        } else if ((u & 0xF800) == 0xD800) {
            continue;
        }
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return KString(out.data(), int(out.size()));
}

} // namespace

KString KUrl::fileSystemRepresentation(const KString& text)
{
    if (text.isEmpty())
        return KString();
    // ASCII text has the same bytes in either storage form; the 16-bit form only has to be
    // narrowed.
    if (text.isAscii())
        return text.isUtf16() ? text.toLatin1() : text;
    if (!text.isUtf16())
        return text.toUtf8();
    // Only 16-bit text can hold the escape units, so only this branch needs the encoder that
    // restores them.
    return encodeFileSystemUnits(reinterpret_cast<const uint16_t*>(text.constUtf16Data()), text.length());
}

KString KUrl::fromFileSystemRepresentation(const KString& bytes)
{
    if (bytes.isEmpty())
        return KString();
    if (bytes.isAscii())
        return bytes;
    if (bytes.isUtf16())
        return KString::fromUtf8(bytes);
    return decodeFileSystemBytes(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.length());
}

KString KUrl::absoluteUncleaned(const KString& text)
{
    if (text.startsWith(KChar('/')))
        return text;
    char buffer[PATH_MAX];
    KString cwd;
    // If the working directory cannot be read, cwd stays empty and the path is placed under "/".
    if (getcwd(buffer, sizeof buffer))
        cwd = fromFileSystemRepresentation(KString(buffer));
    cwd.append('/');
    return cwd + text;
}

KString KUrl::absolute(const KString& text)
{
    KString result = FS::cleanPath(absoluteUncleaned(text), 0);
    // Puts back a trailing slash that cleaning dropped, so that "a/b/" still reads as a folder.
    // The length test leaves a lone "/" to cleanPath.
    if (text.length() >= 2 && text.endsWith(KChar('/')) && !result.endsWith(KChar('/')))
        result.append('/');
    return result;
}

KString KUrl::absoluteDirectory(const KString& text)
{
    const KString dir = dirPath(text);
    return FS::cleanPath(dir.startsWith(KChar('/')) ? dir : absoluteUncleaned(dir), 0);
}

KString KUrl::canonical(const KString& text)
{
    const KString absolutePath = absoluteUncleaned(text);
    const std::string bytes = fileSystemRepresentation(absolutePath).toStdString();
    // A NUL would cut the path at c_str(), and realpath would then resolve a different, shorter
    // path. Such text goes straight to the cleaned fallback.
    if (bytes.find('\0') == std::string::npos) {
        // With a null buffer realpath allocates the result itself, so it must be released with
        // free once its text has been decoded.
        if (char* resolved = realpath(bytes.c_str(), nullptr)) {
            const KString result = fromFileSystemRepresentation(KString(resolved));
            std::free(resolved);
            return result;
        }
    }
    // A path that does not exist keeps its own text, standardised.
    return FS::cleanPath(absolutePath, 0);
}

void KUrl::openExternally(const KString& text)
{
    // Text that the URL parser rejects is dropped without a word, unlike in the file calls below,
    // which take any non-empty path.
    if (!text.isEmpty() && Platform::parseUrl(text.toUtf8().toStdString()).valid)
        Platform::Launcher::open(text.toUtf8().toStdString());
}

void KUrl::openFile(const KString& text)
{
    // The empty test matters: absolute() would turn empty text into the working directory, and
    // that folder would be opened. The two calls below have the same guard for the same reason.
    if (!text.isEmpty())
        Platform::Launcher::open(fileSystemRepresentation(absolute(text)).toStdString());
}

void KUrl::openInTextEditor(const KString& text)
{
    if (!text.isEmpty())
        Platform::Launcher::openInTextEditor(fileSystemRepresentation(absolute(text)).toStdString());
}

void KUrl::revealInFinder(const KString& text)
{
    if (!text.isEmpty())
        Platform::Launcher::reveal(fileSystemRepresentation(absolute(text)).toStdString());
}
