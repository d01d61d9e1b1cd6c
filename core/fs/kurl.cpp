#include "core/fs/kurl.h"

#include "core/fs/path.h"
#include "core/fs/platform/launcher.h"
#include "core/fs/platform/url_parser.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool hasAsciiPrefix(const KString& text, const char* prefix) {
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
int lastDotOfLastSegment(const KString& text) {
    const int slash = text.lastIndexOf(KChar('/'));
    const int dot = text.lastIndexOf(KChar('.'));
    return dot > slash ? dot : -1;
}

KString component(const KString& text, std::string Platform::UrlComponents::*field) {
    const Platform::UrlComponents url = Platform::parseUrl(text.toStdString());
    if (!url.valid)
        return KString();
    return KString::fromUtf8(url.*field);
}

}  // namespace

bool KUrl::isHttpUrl(const KString& text) {
    return hasAsciiPrefix(text, "http://") || hasAsciiPrefix(text, "https://");
}

bool KUrl::isBuiltinPath(const KString& text) {
    return hasAsciiPrefix(text, ":/");
}

bool KUrl::isContentUrl(const KString& text) {
    return hasAsciiPrefix(text, "content://");
}

bool KUrl::isAbsoluteUrl(const KString& text) {
    return isHttpUrl(text) || isBuiltinPath(text) || isContentUrl(text);
}

KString KUrl::fileName(const KString& text) {
    const int slash = text.lastIndexOf(KChar('/'));
    return slash < 0 ? text : text.mid(slash + 1);
}

KString KUrl::baseName(const KString& text) {
    const KString name = fileName(text);
    const int dot = name.lastIndexOf(KChar('.'));
    return dot < 0 ? name : name.left(dot);
}

KString KUrl::suffix(const KString& text) {
    const int dot = lastDotOfLastSegment(text);
    return dot < 0 ? KString() : text.mid(dot + 1);
}

KString KUrl::directory(const KString& text) {
    const int slash = text.lastIndexOf(KChar('/'));
    return slash < 0 ? KString() : text.left(slash + 1);
}

KString KUrl::directoryOrSelf(const KString& text) {
    const int slash = text.lastIndexOf(KChar('/'));
    return slash < 0 ? text : text.left(slash + 1);
}

KString KUrl::dirPath(const KString& text) {
    const int slash = text.lastIndexOf(KChar('/'));
    return slash < 0 ? KString() : text.left(slash);
}

KString KUrl::resolvePath(const KString& base, const KString& relative) {
    if (relative.startsWith(KChar('/')) || isAbsoluteUrl(relative))
        return relative;
    const int slash = base.lastIndexOf(KChar('/'));
    if (slash < 0)
        return relative;
    return base.left(slash + 1) + relative;
}

KString KUrl::scheme(const KString& text) {
    return component(text, &Platform::UrlComponents::scheme);
}

KString KUrl::host(const KString& text) {
    return component(text, &Platform::UrlComponents::host);
}

KString KUrl::path(const KString& text) {
    return component(text, &Platform::UrlComponents::path);
}

KString KUrl::query(const KString& text) {
    return component(text, &Platform::UrlComponents::query);
}

KString KUrl::fragment(const KString& text) {
    return component(text, &Platform::UrlComponents::fragment);
}

KString KUrl::fileSystemRepresentation(const KString& text) {
    if (text.isEmpty())
        return KString();
    if (text.isAscii())
        return text.isUtf16() ? text.toLatin1() : text;
    return text.toUtf8();
}

KString KUrl::fromFileSystemRepresentation(const KString& bytes) {
    if (bytes.isEmpty())
        return KString();
    if (bytes.isAscii())
        return bytes;
    return KString::fromUtf8(bytes);
}

KString KUrl::absoluteUncleaned(const KString& text) {
    if (text.startsWith(KChar('/')))
        return text;
    char buffer[PATH_MAX];
    KString cwd;
    if (getcwd(buffer, sizeof buffer))
        cwd = fromFileSystemRepresentation(KString(buffer));
    cwd.append('/');
    return cwd + text;
}

KString KUrl::absolute(const KString& text) {
    KString result = FS::cleanPath(absoluteUncleaned(text), 0);
    if (text.length() >= 2 && text.endsWith(KChar('/')) && !result.endsWith(KChar('/')))
        result.append('/');
    return result;
}

KString KUrl::absoluteDirectory(const KString& text) {
    const KString dir = dirPath(text);
    return FS::cleanPath(dir.startsWith(KChar('/')) ? dir : absoluteUncleaned(dir), 0);
}

KString KUrl::canonical(const KString& text) {
    const KString absolutePath = absoluteUncleaned(text);
    const std::string bytes = fileSystemRepresentation(absolutePath).toStdString();
    if (bytes.find('\0') == std::string::npos) {
        if (char* resolved = realpath(bytes.c_str(), nullptr)) {
            const KString result = fromFileSystemRepresentation(KString(resolved));
            std::free(resolved);
            return result;
        }
    }
    // A path that does not exist keeps its own text, standardised.
    return FS::cleanPath(absolutePath, 0);
}

void KUrl::openExternally(const KString& text) {
    if (!text.isEmpty() && Platform::parseUrl(text.toUtf8().toStdString()).valid)
        Platform::Launcher::open(text.toUtf8().toStdString());
}

void KUrl::openFile(const KString& text) {
    if (!text.isEmpty())
        Platform::Launcher::open(fileSystemRepresentation(absolute(text)).toStdString());
}

void KUrl::openInTextEditor(const KString& text) {
    if (!text.isEmpty())
        Platform::Launcher::openInTextEditor(fileSystemRepresentation(absolute(text)).toStdString());
}

void KUrl::revealInFinder(const KString& text) {
    if (!text.isEmpty())
        Platform::Launcher::reveal(fileSystemRepresentation(absolute(text)).toStdString());
}
