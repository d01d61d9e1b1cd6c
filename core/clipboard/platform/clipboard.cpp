/*
 * Moves text, typed data, file lists and images between the program's strings and a pasteboard,
 * which holds items of typed bytes. Writes go to the general pasteboard, while the file and image
 * reads accept another one. An image is checked by its header before it is handed out, and is
 * named after the page or address it came from. It can be written to a temporary file that lives
 * as long as its ImageData, with the file's base name kept in a registry. One recursive lock
 * covers the pasteboard and that registry, since the public methods call each other while holding
 * it.
 */
#include "core/clipboard/platform/clipboard.h"

#include "core/clipboard/platform/pasteboard.h"
#include "core/fs/kurl.h"
#include "core/fs/path.h"
#include "core/image/platform/image_codec.h"
#include "core/image/platform/tiff_codec.h"
#include "core/log/kdebug.h"
#include "core/string/kstring_codec.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Guards the general pasteboard and the temporary file registry; the text
// field and the script library may call from different threads.
std::recursive_mutex& clipboardMutex()
{
    // Never deleted, so an image destroyed late in the program's exit can still lock it. The
    // registry below is kept alive in the same way.
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

// Cleaned path -> base name of the image written there.
std::map<std::string, KString>& registry()
{
    static auto* map = new std::map<std::string, KString>;
    return *map;
}

std::string bytesOf(const KString& text)
{
    // Only a UTF-16 string is encoded. A byte string is copied by its length, so binary data keeps
    // its zero bytes.
    if (text.isUtf16())
        return text.toStdString();
    return std::string(text.constData(), size_t(text.length()));
}

KString fromBytes(const std::string& bytes)
{
    return KString(bytes.data(), int(bytes.size()));
}

// Text as UTF-8 in which a lone surrogate is written as the three bytes of its
// code point (WTF-8), so that text within the process comes back unit for
// unit; readers of well-formed UTF-8 see the same text.
std::string textBytes(const KString& text)
{
    // Surrogates occur only in UTF-16 storage, so other strings need no pairing.
    if (!text.isUtf16())
        return text.toStdString();
    std::string out;
    // Three bytes for each unit is the upper bound: a surrogate pair takes two units but only four
    // bytes.
    out.reserve(size_t(text.length()) * 3);
    const int length = text.length();
    for (int i = 0; i < length; ++i) {
        uint32_t c = text.at(i).unicode();
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            const uint32_t low = text.at(i + 1).unicode();
            if (low >= 0xDC00 && low < 0xE000) {
                // Joins a pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. The second unit is used up here, hence the extra step of i.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // A surrogate left without its partner also lands here: D800 becomes ED A0 80, which
            // textFromBytes turns back into D800.
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The reverse of textBytes; a malformed sequence gives one U+FFFD per byte.
KString textFromBytes(const std::string& bytes)
{
    std::u16string units;
    units.reserve(bytes.size());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned lead = b[i];
        // The number of continuation bytes that the lead byte announces. A stray continuation
        // byte, or a lead of F8 and above, gives -1 and is malformed.
        int extra = lead < 0x80     ? 0
            : (lead & 0xE0) == 0xC0 ? 1
            : (lead & 0xF0) == 0xE0 ? 2
            : (lead & 0xF8) == 0xF0 ? 3
                                    : -1;
        uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        // The last byte of the sequence must lie inside the input, so the loop below cannot read
        // past the end of a truncated one.
        bool ok = extra >= 0 && i + size_t(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            if ((b[i + size_t(k)] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (b[i + size_t(k)] & 0x3F);
        }
        // The smallest code point that needs each length. An overlong form such as C0 80, which
        // decodes to 0, falls below 0x80 and is refused. Surrogate values pass, as textBytes
        // writes them for lone units.
        static constexpr uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (c < least[extra] || c > 0x10FFFF))
            ok = false;
        // Only one byte is skipped, so decoding picks up again at the next possible lead: a
        // truncated E2 82 gives two replacement characters.
        if (!ok) {
            units.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // Splits a code point beyond 16 bits into its pair: 0x1F600 less 0x10000 is 0xF600,
            // which gives D83D and DE00.
            units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(c));
        }
        i += size_t(extra) + 1;
    }
    return KString::fromUtf16(units);
}

Pasteboard& board(Pasteboard* pasteboard)
{
    // Null stands for the general pasteboard, so callers may leave the choice open.
    return pasteboard ? *pasteboard : Pasteboard::general();
}

// The data of the first item answering for the type. Entries above the size
// cap come from a program we do not trust and are passed over (one line each).
bool readData(const Pasteboard& pasteboard, const std::string& type, std::string& data)
{
    // A result other than Found counts as no data, so callers cannot tell an entry above the cap
    // from a missing one.
    return pasteboard.read(type, Clipboard::maxDataBytes, data) == Pasteboard::ReadResult::Found;
}

// Whether some item lists the type, without reading its data.
bool listsType(const Pasteboard& pasteboard, const std::string& type)
{
    for (const std::vector<std::string>& item : pasteboard.itemTypes()) {
        for (const std::string& listed : item) {
            if (listed == type)
                return true;
        }
    }
    return false;
}

// The paths of the file URIs of a "text/uri-list", in order. Lines that are
// comments, not file URIs, or not absolute local paths are skipped.
std::vector<KString> parseFileList(const std::string& list)
{
    std::vector<KString> paths;
    size_t at = 0;
    // After the last line, at is one past the size and the loop ends. A list ending in a newline
    // yields one more empty line, which is skipped below.
    while (at <= list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line.compare(0, 7, "file://") != 0)
            continue;
        std::string rest = line.substr(7);
        const size_t slash = rest.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            continue;
        // Decoded only after the host is split off, so an escaped slash cannot shift the border
        // between host and path.
        const std::string path = KStringCodec::fromPercentEncoding(rest.substr(slash));
        // An escaped zero byte would end the path early in any system call that takes a C string.
        if (path.find('\0') != std::string::npos)
            continue;
        paths.push_back(KUrl::fromFileSystemRepresentation(fromBytes(path)));
    }
    return paths;
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.';
}

// The "src" attribute of the document's first element when that element is
// an "img"; empty otherwise. Comments, declarations and processing
// instructions before it are passed over.
std::string firstImageSource(const std::string& html)
{
    size_t at = 0;
    while (true) {
        // Text before the first tag is ignored; the loop goes round again only for comments,
        // declarations and processing instructions.
        at = html.find('<', at);
        if (at == std::string::npos)
            return {};
        if (html.compare(at, 4, "<!--") == 0) {
            const size_t end = html.find("-->", at + 4);
            if (end == std::string::npos)
                return {};
            at = end + 3;
            continue;
        }
        if (at + 1 < html.size() && (html[at + 1] == '!' || html[at + 1] == '?')) {
            const size_t end = html.find('>', at);
            if (end == std::string::npos)
                return {};
            at = end + 1;
            continue;
        }
        break;
    }
    size_t p = at + 1;
    size_t nameEnd = p;
    // The colon is read as part of the name, so a prefixed element such as x:img is not mistaken
    // for img.
    while (nameEnd < html.size() && (isNameChar(html[nameEnd]) || html[nameEnd] == ':'))
        ++nameEnd;
    std::string name = html.substr(p, nameEnd - p);
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // A first tag that closes an element has an empty name here and ends the search as well.
    if (name != "img")
        return {};
    p = nameEnd;
    while (p < html.size() && html[p] != '>') {
        while (p < html.size() && std::isspace(static_cast<unsigned char>(html[p])))
            ++p;
        if (p >= html.size() || html[p] == '>' || html[p] == '/') {
            ++p;
            continue;
        }
        const size_t keyStart = p;
        while (
            p < html.size() && html[p] != '=' && html[p] != '>' && !std::isspace(static_cast<unsigned char>(html[p])))
            ++p;
        std::string key = html.substr(keyStart, p - keyStart);
        for (char& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        while (p < html.size() && std::isspace(static_cast<unsigned char>(html[p])))
            ++p;
        std::string value;
        // An attribute without an equals sign keeps an empty value.
        if (p < html.size() && html[p] == '=') {
            ++p;
            while (p < html.size() && std::isspace(static_cast<unsigned char>(html[p])))
                ++p;
            if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
                const char quote = html[p++];
                const size_t end = html.find(quote, p);
                // A quote that is never closed leaves no reliable value, so the search gives up.
                if (end == std::string::npos)
                    return {};
                value = html.substr(p, end - p);
                p = end + 1;
            } else {
                const size_t start = p;
                // An unquoted value may contain slashes, as addresses do, so only white space or
                // the closing bracket ends it.
                while (p < html.size() && html[p] != '>' && !std::isspace(static_cast<unsigned char>(html[p])))
                    ++p;
                value = html.substr(start, p - start);
            }
        }
        // The first src decides, even when its value is empty.
        if (key == "src")
            return value;
    }
    return {};
}

// One file-name component: separators and control characters become "_",
// leading dots and spaces and trailing dots and spaces go, the length is
// bounded; "image" when nothing is left.
KString safeNameComponent(const KString& name)
{
    std::u16string units;
    const KString wide = name.toUtf16();
    for (int i = 0; i < wide.length(); ++i) {
        const char16_t u = wide.at(i).unicode();
        // Separators are replaced before the dots are trimmed: ../a becomes .._a and then _a, and
        // a name of dots alone ends as "image".
        units.push_back(u == '/' || u == '\\' || u < 0x20 || u == 0x7f ? u'_' : u);
    }
    size_t start = 0;
    while (start < units.size() && (units[start] == '.' || units[start] == ' '))
        ++start;
    size_t end = units.size();
    while (end > start && (units[end - 1] == '.' || units[end - 1] == ' '))
        --end;
    constexpr size_t maxUnits = 120;
    if (end - start > maxUnits) {
        // The cut counts UTF-16 units. When it falls inside a surrogate pair, the leading half is
        // dropped too, so that no lone surrogate stays at the end.
        end = start + maxUnits;
        if (units[end - 1] >= 0xD800 && units[end - 1] < 0xDC00)
            --end;
    }
    if (end == start)
        return KString::fromLiteral("image");
    return KString::fromUtf16(units.substr(start, end - start));
}

// A per-process folder (mode 0700) under $TMPDIR, else /tmp, made once.
const std::string& temporaryFolder()
{
    // The initializer runs once even when several threads arrive together. A failure is remembered
    // as well: the empty string then stays for the rest of the process.
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = (base && *base ? std::string(base) : std::string("/tmp")) + "/kivo-" +
            std::to_string(::getpid()) + "-XXXXXX";
        // mkdtemp replaces the X characters in place with a unique ending, so pattern must be
        // writable and holds the real path afterwards.
        if (!::mkdtemp(pattern.data())) {
            KDebug::errorFormat("Clipboard: cannot make a temporary folder in %s: %s", base && *base ? base : "/tmp",
                std::strerror(errno));
            return std::string();
        }
        // Removed at exit when no file of a live image is left in it.
        static char* made = ::strdup(pattern.c_str());
        // The handler is registered while folder is still being initialised, so at exit it runs
        // after folder is destroyed and needs its own copy of the path. rmdir removes the folder
        // only when it is empty.
        std::atexit([] { ::rmdir(made); });
        return pattern;
    }();
    return folder;
}

// Writes a new file (never an existing one) readable by the user only.
bool writeNewFile(const std::string& path, const std::string& bytes)
{
    // O_EXCL makes the call fail when the name is taken, even by a symbolic link, so nothing
    // already there is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        // One write may take only part of the bytes; done moves on by what was accepted, and an
        // interrupted call is tried again.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // Some file systems report a failed write only at close, so an error here also counts as a
    // failed file.
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        // unlink may change errno, which the caller still reports as the reason for the failure.
        const int error = errno;
        ::unlink(path.c_str());
        errno = error;
    }
    return ok;
}

} // namespace

// Text and data on the general pasteboard.

void Clipboard::setText(const KString& text)
{
    // Held over both the clearing and the adding, so other users of this class do not see the
    // empty state in between.
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    Pasteboard& general = Pasteboard::general();
    general.clear();
    general.addItem({{Pasteboard::textType, textBytes(text)}});
}

KString Clipboard::text()
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    std::string data;
    // Missing text gives a null string, while text that is present but empty gives an empty one
    // below.
    if (!readData(Pasteboard::general(), Pasteboard::textType, data))
        return KString();
    // An empty string object is still a string: empty, not null.
    return data.empty() ? KString::fromLiteral("") : textFromBytes(data);
}

int32_t Clipboard::textLength()
{
    // Reads and decodes the whole text on every call, so a caller that needs the text too should
    // fetch it once and measure that.
    return int32_t(text().length());
}

void Clipboard::clear()
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    Pasteboard::general().clear();
}

void Clipboard::addData(const KString& type, const KString& data)
{
    const std::string bytes = bytesOf(data);
    addData(type, bytes.data(), bytes.size());
}

void Clipboard::addData(const KString& type, const char* bytes, size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    // The data becomes a further item beside those already present. Reads take the first item that
    // answers for a type, so a second entry of the same type stays behind the first.
    Pasteboard::general().addItem({{type.toStdString(), std::string(bytes, length)}});
}

void Clipboard::setData(const KString& type, const KString& data)
{
    // clear and addData lock again inside this lock, which only a recursive mutex permits; the
    // outer lock makes the two one step.
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    clear();
    addData(type, data);
}

void Clipboard::setData(const KString& type, const char* bytes, size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    clear();
    addData(type, bytes, length);
}

void Clipboard::setTextAndData(const KString& text, const KString& type, const KString& data)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    // setText empties the pasteboard, so it has to come before addData, or the data would be lost.
    setText(text);
    addData(type, data);
}

void Clipboard::setTextAndData(const KString& text, const KString& type, const char* bytes, size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    setText(text);
    addData(type, bytes, length);
}

bool Clipboard::hasType(const KString& type)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    std::string data;
    // Reads the data instead of looking at the listed types, so a type whose data is above the cap
    // counts as absent and data would find nothing either.
    return readData(Pasteboard::general(), type.toStdString(), data);
}

KString Clipboard::data(const KString& type)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    std::string data;
    // The bytes come back undecoded, whatever the type; only text turns them into characters.
    return readData(Pasteboard::general(), type.toStdString(), data) ? fromBytes(data) : KString();
}

// Files and images.

bool Clipboard::hasFiles(Pasteboard* pasteboard)
{
    // The list itself has to be parsed: the type may be present while none of its lines names a
    // local file.
    return files(pasteboard) != nullptr;
}

std::shared_ptr<Clipboard::FileData> Clipboard::files(Pasteboard* pasteboard)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    std::string list;
    if (!readData(board(pasteboard), Pasteboard::fileNamesType, list))
        return nullptr;
    std::vector<KString> paths = parseFileList(list);
    if (paths.empty())
        return nullptr;
    auto data = std::make_shared<FileData>();
    data->paths = std::move(paths);
    return data;
}

bool Clipboard::hasImage(Pasteboard* pasteboard)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    const Pasteboard& source = board(pasteboard);
    // Looks only at the listed types, which is cheap but promises less: image can still return
    // null when the data is too large or its header is refused.
    return listsType(source, Pasteboard::pngType) || listsType(source, Pasteboard::tiffType);
}

std::vector<KString> Clipboard::pathsOfUriList(const std::string& list)
{
    return parseFileList(list);
}

std::shared_ptr<Clipboard::ImageData> Clipboard::image(Pasteboard* pasteboard)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    const Pasteboard& source = board(pasteboard);
    const char* type = "public.png";
    std::string bytes;
    // PNG is preferred. TIFF is tried only when no PNG can be read, and the codec for the header
    // below follows the same choice.
    const bool png = readData(source, Pasteboard::pngType, bytes);
    if (!png) {
        type = "public.tiff";
        if (!readData(source, Pasteboard::tiffType, bytes))
            return nullptr;
    }
    const std::string* data = &bytes;
    // Refused by the header before anything decodes the pixels.
    uint32_t width = 0, height = 0;
    const bool sized = png ? ImageCodec::readSize(data->data(), data->size(), width, height)
                           : TiffCodec::readSize(data->data(), data->size(), width, height);
    if (!sized) {
        KDebug::errorFormat(
            "Clipboard: pasteboard image of type %s has no readable header, or one above the allowed size; refused",
            type);
        return nullptr;
    }
    if (!ImageCodec::sizeAllowed(width, height)) {
        KDebug::errorFormat(
            "Clipboard: pasteboard image of %ux%u pixels is above the allowed size; refused", width, height);
        return nullptr;
    }
    // The type name stored here later tells pngData whether the bytes need converting. imageName
    // locks again within this lock and reads the same pasteboard.
    return std::make_shared<ImageData>(KString::fromLiteral(type), fromBytes(*data), imageName(pasteboard));
}

KString Clipboard::imageName(Pasteboard* pasteboard)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    const Pasteboard& source = board(pasteboard);
    KString name;
    // The page an image was copied from: the source of its first element.
    if (std::string html; readData(source, Pasteboard::htmlType, html)) {
        // The attribute is still HTML text, so its character entities are decoded before it is
        // treated as an address. A source that yields no name, such as a data: one, leaves name
        // empty for the next attempt.
        const std::string imageSource = firstImageSource(html);
        if (!imageSource.empty())
            nameFromURL(KString::fromUtf8(imageSource).decodeHtmlEntities(), name);
    }
    // The file or address it came from.
    if (name.isEmpty()) {
        if (std::string uris; readData(source, Pasteboard::fileNamesType, uris)) {
            const std::string* list = &uris;
            size_t at = 0;
            while (at < list->size()) {
                size_t end = list->find('\n', at);
                if (end == std::string::npos)
                    end = list->size();
                std::string line = list->substr(at, end - at);
                at = end + 1;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty() || line[0] == '#')
                    continue;
                nameFromURL(KString::fromUtf8(line), name);
                // Only the first line that is not a comment counts, even when no name comes out of
                // it.
                break;
            }
        }
    }
    // Only a name with a dot is used, less its last extension: holiday.final.png gives
    // holiday.final. A name such as .png has nothing before the dot and comes out as "image"; one
    // without a dot falls through to the markers below.
    const int dot = name.lastIndexOf(KChar('.'));
    if (dot >= 0)
        return safeNameComponent(name.left(dot));
    std::string marker;
    // Only the presence of the type matters; the bytes read into marker are not looked at.
    if (readData(source, "com.bohemiancoding.sketch.v3", marker))
        return KString::fromLiteral("sketchimage");
    if (readData(source, "com.pixelmatorteam.pixelmator.documentid", marker))
        return KString::fromLiteral("pixelmatorimage");
    return KString();
}

// Sets name only when the path has a component; otherwise name keeps its value, which imageName
// relies on to try the next source.
void Clipboard::nameFromURL(const KString& url, KString& name)
{
    std::string text = url.toStdString();
    // Cut off first, because a query or fragment may contain slashes and dots that would pass for
    // path components.
    const size_t cut = text.find_first_of("?#");
    if (cut != std::string::npos)
        text.resize(cut);
    // "scheme:": a hierarchical URL has "//" and an authority before its
    // path; one without (data:, mailto:) has no path components.
    size_t colon = 0;
    while (colon < text.size() &&
        (std::isalnum(static_cast<unsigned char>(text[colon])) || text[colon] == '+' || text[colon] == '-' ||
            text[colon] == '.'))
        ++colon;
    std::string path = text;
    // A scheme must start with a letter and end in a colon. In plain text such as a/b.png the scan
    // stops at the slash, so the whole text is taken as a path.
    if (colon > 0 && colon < text.size() && text[colon] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        if (text.compare(colon + 1, 2, "//") != 0)
            return;
        const size_t slash = text.find('/', colon + 3);
        path = slash == std::string::npos ? std::string() : text.substr(slash);
    }
    std::vector<std::string> components;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        // Doubled and trailing slashes leave empty components, which are dropped. Decoding comes
        // after the split, so an escaped slash stays inside its component.
        if (end > at)
            components.push_back(KStringCodec::fromPercentEncoding(path.substr(at, end - at)));
        at = end + 1;
    }
    if (components.empty())
        return;
    // The last component with a dot wins over later ones without: /photo.jpg/large gives
    // photo.jpg. Only when none has a dot is the last one used.
    for (size_t i = components.size(); i-- > 0;) {
        if (components[i].find('.') != std::string::npos) {
            name = KString::fromUtf8(components[i]);
            return;
        }
    }
    name = KString::fromUtf8(components.back());
}

KString Clipboard::imageFileName(const KString& path)
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    // Cleaned in the same way as when temporaryFileName registered it, so another spelling of the
    // path still matches. A path that no live image wrote gives a null string.
    const auto found = registry().find(FS::cleanPath(path).toStdString());
    return found == registry().end() ? KString() : found->second;
}

void Clipboard::dump()
{
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    std::string out = "Clipboard::dump()\n";
    for (const std::vector<std::string>& item : Pasteboard::general().itemTypes()) {
        for (const std::string& name : item) {
            out += "    - ";
            const KString type = KString::fromUtf8(name).toUtf16();
            for (int i = 0; i < type.length(); ++i) {
                const char16_t u = type.at(i).unicode();
                // Type names are printed one byte per unit, so a unit above 255 becomes a question
                // mark.
                out += u > 255 ? '?' : char(u);
            }
            out += '\n';
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// ImageData.

Clipboard::ImageData::ImageData(KString type, KString data, KString name)
    : m_type(std::move(type)), m_data(std::move(data)), m_name(std::move(name))
{
}

// The temporary file goes with the object, so whoever uses the path has to keep the ImageData
// alive meanwhile.
Clipboard::ImageData::~ImageData()
{
    removeTemporaryFile();
}

KString Clipboard::ImageData::baseName() const
{
    return m_name.isEmpty() ? KString::fromLiteral("image") : m_name;
}

KString Clipboard::ImageData::pngData() const
{
    if (m_data.isEmpty())
        return KString();
    // PNG bytes are returned as they are and TIFF is converted at each call. An unknown type or a
    // failed conversion gives a null string, on which temporaryFileName gives up.
    if (m_type.equalsLiteral("public.png"))
        return m_data;
    if (!m_type.equalsLiteral("public.tiff"))
        return KString();
    const std::string tiff = bytesOf(m_data);
    std::string png;
    if (!TiffCodec::toPng(tiff.data(), tiff.size(), png))
        return KString();
    return fromBytes(png);
}

KString Clipboard::ImageData::temporaryFileName()
{
    // The file is written on the first successful call; later calls return the same path without
    // looking at the disk. A failed attempt leaves m_path empty, so the next call tries again.
    if (!m_path.isEmpty())
        return m_path;
    const KString png = pngData();
    if (png.isEmpty())
        return KString();
    const std::string& folder = temporaryFolder();
    if (folder.empty())
        return KString();
    const KString path = FS::cleanPath(
        KString::fromUtf8(folder + "/draganddrop_" + KStringCodec::createUuid(KStringCodec::UuidForm::Hex) + ".png"));
    const std::string systemPath = path.toStdString();
    // The file is complete before its path enters the registry, so imageFileName does not know of
    // a half-written one. Writing takes place outside the lock and does not hold up other
    // clipboard calls.
    if (!writeNewFile(systemPath, bytesOf(png))) {
        KDebug::errorFormat("Clipboard: cannot write the image file %s: %s", systemPath.c_str(), std::strerror(errno));
        return KString();
    }
    std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
    // The file itself has a random name; the registry keeps the readable one for imageFileName to
    // return.
    registry().emplace(systemPath, baseName());
    m_path = path;
    return m_path;
}

void Clipboard::ImageData::removeTemporaryFile()
{
    if (m_path.isEmpty())
        return;
    const std::string systemPath = m_path.toStdString();
    {
        // The entry leaves the registry before the file is deleted, so a name is not reported for
        // a file already gone.
        std::lock_guard<std::recursive_mutex> lock(clipboardMutex());
        registry().erase(systemPath);
    }
    ::unlink(systemPath.c_str());
    // With the path cleared a second removal does nothing, and temporaryFileName would write a new
    // file.
    m_path = KString();
}
