/*
 * Checks path cleaning, the text operations on paths, the choice of drive for a URL and the URL
 * helpers, mostly by comparing exact strings. A fake context and a global drive stand behind the
 * module drive accessor, so the drive choice can be tested without a script engine. That accessor
 * is shared static state, so the test that sets it also clears it before giving up its drive. The
 * paths in the text tests need no real files; the working directory is read just to build expected
 * absolute paths.
 */
#include "core/fs/kurl.h"
#include "core/fs/memory_drive.h"
#include "core/fs/path.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// start is the index where cleaning begins, and the text before it is kept as it is. With 1,
// ":/x/../y" keeps its colon and becomes ":/y". A start at or past the end leaves the text
// unchanged, so "a//b" from 9 keeps both slashes.
struct CleanCase {
    const char* in;
    int start;
    const char* out;
};

class FakeContext { };
FS::Drive* g_moduleDrive = nullptr;
// Tests the context for null and does not look inside it, which is what allows fakeContext to pass
// an unrelated object through a cast.
FS::Drive* fakeAccessor(Ruda::VM::JSContext* context)
{
    return context ? g_moduleDrive : nullptr;
}

Ruda::VM::JSContext* fakeContext()
{
    static FakeContext context;
    return reinterpret_cast<Ruda::VM::JSContext*>(&context);
}

} // namespace

TEST(Path, CleanPathTable)
{
    // A ".." with nothing left to remove is dropped, in relative paths too: "../../a" gives "a"
    // and "/.." gives "/". A trailing slash goes as well, except for the root itself. Dots count
    // just when they form a whole component, so "..b" and "..." are ordinary names.
    const CleanCase cases[] = {
        {"a/b/../c", 0, "a/c"},
        {"/a/b/../../c", 0, "/c"},
        {"a/./b", 0, "a/b"},
        {"./a", 0, "a"},
        {"a//b", 0, "a/b"},
        {"//a", 0, "/a"},
        {"/a/./b/./c/", 0, "/a/b/c"},
        {"/", 0, "/"},
        {".", 0, ""},
        {"a/b/.", 0, "a/b"},
        {"a/b/c/..", 0, "a/b"},
        {"a/b/..", 0, "a"},
        {"/..", 0, "/"},
        {"..", 0, ""},
        {"a/..", 0, ""},
        {"../a", 0, "a"},
        {"/../b", 0, "/b"},
        {"a/../b", 0, "b"},
        {"/.", 0, "/"},
        {"x/.", 0, "x"},
        {"a/b/", 0, "a/b"},
        {"..b/b../.../.hidden", 0, "..b/b../.../.hidden"},
        {"../../a", 0, "a"},
        {"a/b/../../../c", 0, "c"},
        {":/x/../y", 1, ":/y"},
        {":/Apple/./Symbol//x/../y", 1, ":/Apple/Symbol/y"},
        {"abc", 3, "abc"},
        {"a//b", 9, "a//b"},
        {"", 0, ""},
    };
    for (const CleanCase& c : cases)
        EXPECT_EQ(FS::cleanPath(KString(c.in), c.start).toStdString(), c.out) << c.in << " from " << c.start;

    // UTF-16 texts keep their width and clean the same way.
    const KString wide = KString::fromUtf16(u"/\u0100/./b/../c");
    EXPECT_TRUE(FS::cleanPath(wide, 0) == KString::fromUtf16(u"/\u0100/c"));
    // Unlike cleanPath, the directory form keeps the trailing slash, and it turns an empty path
    // into the root.
    EXPECT_EQ(FS::cleanDirPath(KString("a/b/")).toStdString(), "a/b/");
    EXPECT_EQ(FS::cleanDirPath(KString()).toStdString(), "/");
}

TEST(Path, TextOperations)
{
    // A file directly under the root and a bare name both give an empty directory, so the two
    // cannot be told apart by this result.
    EXPECT_EQ(FS::Path(nullptr, "/App.kivo").directory().toStdString(), "");
    EXPECT_EQ(FS::Path(nullptr, "App.kivo").directory().toStdString(), "");
    EXPECT_EQ(FS::Path(nullptr, "/a/b/c").parent().path().toStdString(), "/a/b");
    EXPECT_EQ(FS::Path(nullptr, "/a/b.tar.gz").baseName().toStdString(), "b.tar");
    EXPECT_EQ(FS::Path(nullptr, "/a/b").baseName().toStdString(), "b");
    EXPECT_EQ(FS::Path(nullptr, "/a/b.png").suffix().toStdString(), "png");
    // The suffix is what follows the last dot of the last component. A hidden file's whole name
    // after the dot counts, and a dot in a directory name does not.
    EXPECT_EQ(FS::Path(nullptr, "/a/.hidden").suffix().toStdString(), "hidden");
    EXPECT_EQ(FS::Path(nullptr, "/a/b.").suffix().toStdString(), "");
    EXPECT_EQ(FS::Path(nullptr, "/a.b/c").suffix().toStdString(), "");
    EXPECT_EQ(FS::Path(nullptr, "/a").child("x").path().toStdString(), "/a/x");
    EXPECT_EQ(FS::Path(nullptr, "/a/").child("x").path().toStdString(), "/a/x");
    // child puts exactly one slash between the parts, so a child of the empty path lands under the
    // root. resolved replaces the last component and joins without cleaning, which leaves ".." in
    // the result.
    EXPECT_EQ(FS::Path(nullptr, "").child("x").path().toStdString(), "/x");
    EXPECT_EQ(FS::Path(nullptr, "/p/App.kivo").resolved("../x.png").path().toStdString(), "/p/../x.png");

    // The prefix has to end at a component boundary, so "/ab" is not under "/a". A path is not
    // under itself, except when the directory is written with its slash and the path repeats it.
    // When the path is not under the directory, pathRelativeTo gives an empty text.
    EXPECT_TRUE(FS::isPathUnder("/a", "/a/b"));
    EXPECT_FALSE(FS::isPathUnder("/a", "/ab"));
    EXPECT_FALSE(FS::isPathUnder("/a", "/a"));
    EXPECT_TRUE(FS::isPathUnder("/a/", "/a/"));
    EXPECT_FALSE(FS::isPathUnder("", "/a"));
    EXPECT_EQ(FS::pathRelativeTo("/a", "/a/b/c").toStdString(), "b/c");
    EXPECT_EQ(FS::pathRelativeTo("/a/", "/a/b").toStdString(), "b");
    EXPECT_EQ(FS::pathRelativeTo("/a", "/ab").toStdString(), "");
    EXPECT_TRUE(FS::isRelativePath(""));
    EXPECT_FALSE(FS::isRelativePath("/x"));
}

// A new drive starts with one reference, held by its creator, and each path on it adds one. A copy
// therefore raises the count from 2 to 3, while the move into c hands over b's reference and
// leaves it at 3. After the block the creator's reference is the one left, and release() gives it
// back.
TEST(Path, ValueSemanticsCountDriveReferences)
{
    auto* drive = new MemoryDrive(KString());
    {
        FS::Path a(drive, "x");
        EXPECT_EQ(drive->refCount(), 2);
        FS::Path b = a;
        EXPECT_EQ(drive->refCount(), 3);
        b = b; // self-assignment keeps the reference
        EXPECT_EQ(drive->refCount(), 3);
        EXPECT_TRUE(a == b);
        EXPECT_FALSE(a == FS::Path(FS::emptyDrive(), "x")); // same text, another drive
        FS::Path c = std::move(b);
        EXPECT_EQ(drive->refCount(), 3);
    }
    EXPECT_EQ(drive->refCount(), 1);
    drive->release();
    EXPECT_TRUE(FS::Path().isNull());
    EXPECT_GE(FS::emptyDrive()->id(), 1);
    EXPECT_NE(FS::emptyDrive(), FS::httpDrive());
}

// The text decides first: http and https go to the web drive with their text untouched, and ":/"
// goes to the builtin drive even without a context. The rest needs a context and an accessor and
// is cleaned for the module drive; without either one the path is null.
TEST(Path, FromUrlChoosesTheDrive)
{
    FS::Path::setModuleDriveAccessor(nullptr);
    EXPECT_TRUE(FS::Path::fromUrl("images/a.png", fakeContext()).isNull()); // nothing registered yet

    auto* module = new MemoryDrive(KString());
    g_moduleDrive = module;
    FS::Path::setModuleDriveAccessor(&fakeAccessor);

    EXPECT_TRUE(FS::Path::fromUrl("", fakeContext()).isNull());
    EXPECT_TRUE(FS::Path::fromUrl("images/a.png", nullptr).isNull());
    const FS::Path local = FS::Path::fromUrl("images/./a.png", fakeContext());
    EXPECT_EQ(local.drive(), module);
    EXPECT_EQ(local.path().toStdString(), "images/a.png");

    const FS::Path web = FS::Path::fromUrl("https://x.org/a/../b", fakeContext());
    EXPECT_EQ(web.drive(), FS::httpDrive());
    EXPECT_EQ(web.path().toStdString(), "https://x.org/a/../b");

    const FS::Path caps = FS::Path::fromUrl("HTTP://x//y", fakeContext());
    EXPECT_EQ(caps.drive(), module);
    EXPECT_EQ(caps.path().toStdString(), "HTTP:/x/y");

    const FS::Path builtin = FS::Path::fromUrl(":/Material/Icon//x", nullptr);
    EXPECT_EQ(builtin.drive(), FS::builtinDrive());
    EXPECT_EQ(builtin.path().toStdString(), ":/Material/Icon/x");

    const FS::Path content = FS::Path::fromUrl("content://a/b", fakeContext());
    EXPECT_EQ(content.drive(), module);

    // The accessor is cleared before the drive is released, so no later lookup can reach it.
    // local, caps and content still hold references at this point, so the drive lives until they
    // are destroyed at the end of the test.
    FS::Path::setModuleDriveAccessor(nullptr);
    g_moduleDrive = nullptr;
    module->release();
}

TEST(Path, NullPathAnswersEmpty)
{
    const FS::Path null;
    EXPECT_FALSE(null.isDir());
    EXPECT_TRUE(null.entryList(FS::Drive::Files).empty());
    EXPECT_TRUE(null.rawFile().isEmpty());
    EXPECT_EQ(null.size(), 0);
    EXPECT_TRUE(null.file().isEmpty());
    testing::internal::CaptureStderr();
    null.addWatcher(FS::Watcher{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FS::Path::addWatcher(): Cannot add watcher to null path\n");
}

TEST(Url, KindsOfLocation)
{
    EXPECT_TRUE(KUrl::isHttpUrl("http://a"));
    EXPECT_TRUE(KUrl::isHttpUrl("https://a"));
    // The match is exact: lower case, and both slashes after the colon.
    for (const char* text : {"http:/a", "HTTPS://a", "httpx://a", "", "http:"})
        EXPECT_FALSE(KUrl::isHttpUrl(text)) << text;
    EXPECT_TRUE(KUrl::isBuiltinPath(":/"));
    EXPECT_FALSE(KUrl::isBuiltinPath(":"));
    EXPECT_TRUE(KUrl::isContentUrl(KString::fromUtf16(u"content://x\u0100")));
    EXPECT_TRUE(KUrl::isAbsoluteUrl("content://x"));
    EXPECT_FALSE(KUrl::isAbsoluteUrl("x/y"));
}

TEST(Url, TextOperationsAndResolution)
{
    // The last component of the base is replaced, and nothing is cleaned: "../x.png" stays in the
    // result and an empty text gives the bare directory "/p/". A base without a slash adds
    // nothing.
    EXPECT_EQ(KUrl::resolvePath("/p/App.kivo", "img/a.png").toStdString(), "/p/img/a.png");
    EXPECT_EQ(KUrl::resolvePath("/p/App.kivo", "/abs.png").toStdString(), "/abs.png");
    EXPECT_EQ(KUrl::resolvePath("/p/App.kivo", ":/Apple/Symbol/x").toStdString(), ":/Apple/Symbol/x");
    EXPECT_EQ(KUrl::resolvePath("/p/App.kivo", "https://h/x").toStdString(), "https://h/x");
    EXPECT_EQ(KUrl::resolvePath("App.kivo", "x.png").toStdString(), "x.png");
    // A URL naming its scheme is absolute; a colon without "//" is part of a relative path.
    EXPECT_EQ(KUrl::resolvePath("/p/App.kivo", "file:///b").toStdString(), "file:///b");
    EXPECT_EQ(KUrl::resolvePath("/p/App.kivo", "svn+ssh://h/x").toStdString(), "svn+ssh://h/x");
    EXPECT_EQ(KUrl::resolvePath("/p/App.kivo", "a:b.png").toStdString(), "/p/a:b.png");
    EXPECT_EQ(KUrl::resolvePath("/p/App.kivo", "1x://b").toStdString(), "/p/1x://b");
    EXPECT_EQ(KUrl::resolvePath("/p/App.kivo", "").toStdString(), "/p/");
    EXPECT_EQ(KUrl::resolvePath("/p/App.kivo", "../x.png").toStdString(), "/p/../x.png");
    // directory keeps the final slash and dirPath drops it. For a name without a slash, directory
    // is empty while directoryOrSelf returns the name.
    EXPECT_EQ(KUrl::directory("/a/b").toStdString(), "/a/");
    EXPECT_EQ(KUrl::dirPath("/a/b").toStdString(), "/a");
    EXPECT_EQ(KUrl::directoryOrSelf("b").toStdString(), "b");
    EXPECT_EQ(KUrl::directory("b").toStdString(), "");
    EXPECT_EQ(KUrl::fileName("/a/b").toStdString(), "b");
}

// The host comes without user, port or the brackets of an IPv6 address. The path is
// percent-decoded, so "%20" becomes a space, and it loses its trailing slash. A space in the host,
// a bad escape, angle brackets or a second "#" makes the whole URL invalid, so even its scheme
// reads as empty.
TEST(Url, WebComponents)
{
    const KString url("https://user@example.org:8080/a%20b/c/?q=1&r=2#top");
    EXPECT_EQ(KUrl::scheme(url).toStdString(), "https");
    EXPECT_EQ(KUrl::host(url).toStdString(), "example.org");
    EXPECT_EQ(KUrl::path(url).toStdString(), "/a b/c");
    EXPECT_EQ(KUrl::query(url).toStdString(), "q=1&r=2");
    EXPECT_EQ(KUrl::fragment(url).toStdString(), "top");
    EXPECT_EQ(KUrl::host("http://[::1]:80/").toStdString(), "::1");
    for (const char* bad : {"http://a b/", "http://a/%zz", "http://a/<x>", "http://a/#b#c"})
        EXPECT_TRUE(KUrl::scheme(bad).isEmpty()) << bad;
}

TEST(Url, FileSystemForms)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = cwd;
    // Relative paths are taken from the working directory and cleaned, but a trailing slash
    // survives, unlike in cleanPath.
    EXPECT_EQ(KUrl::absolute("a/./b/").toStdString(), here + "/a/b/");
    EXPECT_EQ(KUrl::absolute("a/../b").toStdString(), here + "/b");
    EXPECT_EQ(KUrl::absolute("/").toStdString(), "/");
    EXPECT_EQ(KUrl::absolute("/x/y/../").toStdString(), "/x/");
    EXPECT_EQ(KUrl::absoluteDirectory("/x/y/z").toStdString(), "/x/y");

    const KString ascii("/tmp/a");
    // Comparing pointers proves that ASCII text is shared rather than converted.
    EXPECT_EQ(KUrl::fileSystemRepresentation(ascii).constData(), ascii.constData()); // no conversion
    const KString accented = KString::fromUtf16(u"/tmp/\u00E9\u0100");
    const KString bytes = KUrl::fileSystemRepresentation(accented);
    EXPECT_EQ(bytes.toStdString(), "/tmp/\xC3\xA9\xC4\x80");
    EXPECT_TRUE(KUrl::fromFileSystemRepresentation(bytes) == accented);
    EXPECT_TRUE(KUrl::fileSystemRepresentation(KString()).isEmpty());
    // Bytes outside well-formed UTF-8 are carried one unit each, U+DC00 +
    // the byte, and come back as they were; the rest reads as text.
    const KString latin1Name = KUrl::fromFileSystemRepresentation(KString("/tmp/caf\xE9-\xC3\xA9"));
    EXPECT_TRUE(latin1Name == KString::fromUtf16(u"/tmp/caf\xDCE9-\u00E9"));
    EXPECT_EQ(KUrl::fileSystemRepresentation(latin1Name).toStdString(), "/tmp/caf\xE9-\xC3\xA9");
    // A real pair whose low half lies in that range is a character, not a byte.
    EXPECT_EQ(KUrl::fileSystemRepresentation(KString::fromUtf16(u"\U00010080")).toStdString(), "\xF0\x90\x82\x80");
    EXPECT_EQ(KUrl::canonical("/").toStdString(), "/");
}
