/*
 * Checks how TextGlyphCache finds fonts in folders and in the installed set, and how it reacts
 * when a folder's files change. The tests write renamed copies of Roboto into a scratch folder,
 * put a FontFolderDrive over it and give its path to a cache, which scans the files and publishes
 * names that lead to a content key and from there to a face. A write made after the scan needs
 * notify() or rescanFontPath() before the cache is expected to know it. Handlers on the
 * process-wide fontsChanged() signal capture locals by reference, so they are disconnected before
 * the test returns.
 */
#include "core/text/platform/text_font.h"
#include "core/text/platform/text_font_path.h"

#include "support/font_files.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {

const char* const kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";
const char* const kInterSemiBold = "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf";

// Takes the list by value, so the caller's copy keeps its order. It serves where a folder holds
// several fonts and the test must not depend on the order of the scan; the expected list then has
// to be written in ascending order.
std::vector<KString> sorted(std::vector<KString> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<KString> names(std::initializer_list<const char*> list)
{
    std::vector<KString> out;
    for (const char* name : list)
        out.push_back(KString(name));
    return out;
}

// A scratch folder of font files behind a watchable drive.
struct Folder {
    // root has to stay declared before drive: members are initialised in declaration order, and
    // drive's initialiser reads root.
    std::string root;
    KivoTest::FontFolderDrive* drive;
    explicit Folder(const char* name) : root(KivoTest::scratchFolder(name)), drive(new KivoTest::FontFolderDrive(root))
    {
    }
    // Gives back the reference that came with new. The tests declare their cache and FontPath
    // pointers after the Folder, so those are destroyed first, while the drive still has this
    // reference.
    ~Folder() { drive->release(); }
    // Builds a new path object on each call, with an empty name for the drive's root. Folders are
    // later removed and rescanned with such fresh paths, so they have to be matched by what the
    // path says, not by object identity.
    FS::Path path() const { return FS::Path(drive, KString()); }
    void write(const std::string& name, const std::string& bytes) const
    {
        KivoTest::writeBytes(root + "/" + name, bytes);
    }
};

// Keeps the two signals apart: fonts counts the process-wide fontsChanged(), folder counts the
// changed signal of a single FontPath.
struct Counter {
    int fonts = 0;
    int folder = 0;
};

} // namespace

TEST(FontCatalogTest, FoldersPublishFamilyAndStyleNames)
{
    // A Regular font also publishes its bare family, and that name comes first. A family that
    // already ends in a hyphen and the style loses that ending, so "Foo-Bold" with "Bold"
    // publishes the same as "Foo" with "Bold". The ending needs the hyphen and something before
    // it: "Bold" and "Foo Bold" stay whole and give "Bold Bold" and "Foo Bold Bold". The vectors
    // are compared in order.
    const struct {
        const char* family;
        const char* style;
        std::vector<KString> published;
    } cases[] = {
        {"Foo", "Regular", names({"Foo", "Foo Regular", "Foo-Regular"})},
        {"Foo-Bold", "Bold", names({"Foo Bold", "Foo-Bold"})},
        {"Foo", "Bold", names({"Foo Bold", "Foo-Bold"})},
        {"Bold", "Bold", names({"Bold Bold", "Bold-Bold"})},
        {"Foo Bold", "Bold", names({"Foo Bold Bold", "Foo Bold-Bold"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextGlyphCache::publishedNames(KString(c.family), KString(c.style)), c.published) << c.family;

    // The same through files whose name tables say so, and Inter's own
    // typographic names.
    Folder folder("names");
    const std::string roboto = KivoTest::readBytes(kRoboto);
    folder.write("a.ttf", KivoTest::renamedFont(roboto, "Foo", "Regular", "Foo Regular", "Foo-Regular"));
    folder.write("b.ttf", KivoTest::renamedFont(roboto, "Foo-Bold", "Bold", "Foo-Bold Bold", "Foo-Bold"));
    folder.write("c.otf", KivoTest::readBytes(kInterSemiBold));
    TextGlyphCache cache;
    std::shared_ptr<TextGlyphCache::FontPath> path = cache.makeFontPath(folder.path());
    // fontNames() gives one name for each font, the first it publishes, while fileKey() accepts
    // the other spellings too. That is why three names are listed here and seven are found below.
    EXPECT_EQ(sorted(path->fontNames()), names({"Foo", "Foo Bold", "Inter Semi Bold"}));
    for (const char* name :
        {"Foo", "Foo Regular", "Foo-Regular", "Foo Bold", "Foo-Bold", "Inter Semi Bold", "Inter-Semi Bold"})
        EXPECT_FALSE(path->fileKey(KString(name)).isEmpty()) << name;
    // The style in this file's name table is "Semi Bold" with a space. The spelling of the file
    // name, SemiBold, is no key to it.
    EXPECT_TRUE(path->fileKey(KString("Inter SemiBold")).isEmpty());
    EXPECT_NE(path->fileKey(KString("Foo")), path->fileKey(KString("Foo Bold")));

    // Lookups through the cache's own list find them.
    cache.addFontPath(folder.path());
    TextGlyphCache::LookupResult inter = cache.lookup(KString("Inter-Semi Bold"), 14);
    EXPECT_TRUE(inter.found);
    ASSERT_NE(inter.face, nullptr);
    EXPECT_EQ(inter.face->name, KString("Inter Semi Bold"));
    // Sizes 14 and 40, and both spellings, end at one vector face, so the pointers are equal.
    EXPECT_EQ(inter.face, cache.lookup(KString("Inter Semi Bold"), 40).face);
    EXPECT_EQ(inter.face->vector, 1);
}

TEST(FontCatalogTest, OneFileInTwoFoldersIsLoadedOnce)
{
    Folder first("first"), second("second");
    const std::string roboto = KivoTest::readBytes(kRoboto);
    const std::string foo = KivoTest::renamedFont(roboto, "Foo", "Regular", "Foo Regular", "Foo-Regular");
    first.write("foo.ttf", foo);
    second.write("copy.ttf", foo);
    TextGlyphCache cache;
    cache.addFontPath(first.path());
    cache.addFontPath(second.path());
    // The key follows from the file's bytes, not from its folder or file name: foo.ttf and
    // copy.ttf have equal content and so one key and one entry in the cache.
    const KString key = cache.fontPaths()[0]->fileKey(KString("Foo"));
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(cache.fontPaths()[1]->fileKey(KString("Foo")), key);
    ASSERT_NE(cache.fontFile(key), nullptr);
    EXPECT_EQ(cache.fontFile(key)->names, names({"Foo", "Foo Regular", "Foo-Regular"}));

    // Each context replaces the cache's own folder list with a list of one folder, so the two
    // lookups reach the font by different files. The contexts only point at these vectors, which
    // must live as long as the lookups.
    std::vector<std::shared_ptr<TextGlyphCache::FontPath>> onlyFirst = {cache.fontPaths()[0]};
    std::vector<std::shared_ptr<TextGlyphCache::FontPath>> onlySecond = {cache.fontPaths()[1]};
    TextGlyphCache::LookupContext a, b;
    a.fontPaths = &onlyFirst;
    b.fontPaths = &onlySecond;
    TextGlyphCache::Face* face = cache.lookup(KString("Foo"), &a, 12).face;
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(cache.lookup(KString("Foo"), &b, 12).face, face);
    EXPECT_EQ(cache.lookup(KString("Foo"), 12).face, face);
}

TEST(FontCatalogTest, RescansSignalOnlyWhenANamePointsElsewhere)
{
    Folder folder("rescan");
    const std::string roboto = KivoTest::readBytes(kRoboto);
    const std::string foo = KivoTest::renamedFont(roboto, "Foo", "Regular", "Foo Regular", "Foo-Regular");
    folder.write("foo.ttf", foo);
    TextGlyphCache cache;
    Counter counter;
    // Connected before addFontPath(), so that the names published by the first scan are counted.
    DelegateReceiver::Handle global = TextGlyphCache::fontsChanged().connect([&] { ++counter.fonts; });
    cache.addFontPath(folder.path());
    EXPECT_EQ(counter.fonts, 1); // the first scan publishes names
    std::shared_ptr<TextGlyphCache::FontPath> path = cache.fontPaths()[0];
    // Handles outlive nothing here: the closures count into this frame.
    DelegateReceiver::Handle own = path->changed.connect([&] { ++counter.folder; });
    ASSERT_EQ(folder.drive->watcherCount(), 1u);
    const KString oldKey = path->fileKey(KString("Foo"));
    TextGlyphCache::Face* oldFace = cache.lookup(KString("Foo"), 12).face;

    // Nothing changed: no signal.
    folder.drive->notify();
    EXPECT_EQ(counter.fonts, 1);
    EXPECT_EQ(counter.folder, 0);

    // New content under the same names: a new key, new faces, both signals.
    folder.write("foo.ttf", foo + std::string(16, '\0'));
    folder.drive->notify();
    EXPECT_EQ(counter.fonts, 2);
    EXPECT_EQ(counter.folder, 1);
    const KString newKey = path->fileKey(KString("Foo"));
    EXPECT_NE(newKey, oldKey);
    EXPECT_NE(cache.fontFile(oldKey), nullptr); // the old entry stays
    TextGlyphCache::Face* newFace = cache.lookup(KString("Foo"), 12).face;
    EXPECT_NE(newFace, oldFace);
    EXPECT_EQ(path->fontNames(), names({"Foo"}));

    // Upper-case extensions are not fonts; removing a folder says nothing.
    folder.write("other.TTF", KivoTest::renamedFont(roboto, "Bar", "Bold", "Bar Bold", "Bar-Bold"));
    cache.rescanFontPath(folder.path());
    EXPECT_EQ(counter.fonts, 2);
    EXPECT_TRUE(path->fileKey(KString("Bar Bold")).isEmpty());
    // The cache drops its reference, but the local path pointer still holds the folder, so its
    // watcher goes only after path.reset() below.
    cache.removeFontPath(folder.path());
    EXPECT_TRUE(cache.fontPaths().empty());
    EXPECT_EQ(counter.fonts, 2);
    EXPECT_EQ(counter.folder, 1);
    EXPECT_FALSE(cache.lookup(KString("Foo"), 12).found);
    // The folder's last holder goes: its watcher goes with it.
    path.reset();
    EXPECT_EQ(folder.drive->watcherCount(), 0u);
    // The signal is static and outlives this frame; a handler left connected would write to a
    // counter that no longer exists.
    global.disconnect();
}

TEST(FontCatalogTest, AHandlerMayRemoveTheFolderThatSignals)
{
    Folder folder("remove");
    const std::string roboto = KivoTest::readBytes(kRoboto);
    TextGlyphCache cache;
    // The folder is still empty here, so this scan publishes no names. The cache's list is the
    // only lasting owner of the FontPath, as the test keeps no pointer to it.
    cache.addFontPath(folder.path());
    int folderSignals = 0;
    // The returned handle is dropped, yet the handler still runs later: letting go of a handle
    // does not disconnect it.
    cache.fontPaths()[0]->changed.connect([&] { ++folderSignals; });
    // Removes the folder while its own rescan is still sending signals. With the list entry gone,
    // the sending code itself has to keep the FontPath alive until both signals are out.
    DelegateReceiver::Handle handle =
        TextGlyphCache::fontsChanged().connect([&] { cache.removeFontPath(folder.path()); });
    folder.write("foo.ttf", KivoTest::renamedFont(roboto, "Foo", "Bold", "Foo Bold", "Foo-Bold"));
    folder.drive->notify();
    // The folder lives until its own signal is out, then goes.
    EXPECT_TRUE(cache.fontPaths().empty());
    EXPECT_EQ(folderSignals, 1);
    EXPECT_EQ(folder.drive->watcherCount(), 0u);
    handle.disconnect();
}

TEST(FontCatalogTest, SideFilesTurnTheAscentPadOff)
{
    Folder folder("side");
    const std::string roboto = KivoTest::readBytes(kRoboto);
    folder.write("padded.ttf", KivoTest::renamedFont(roboto, "Padded", "Regular", "Padded", "Padded"));
    folder.write("flat.ttf", KivoTest::renamedFont(roboto, "Flat", "Regular", "Flat", "Flat"));
    // A side file has the full name of the font file plus ".kivometa". Its outer type is called
    // FontInfo here and Font in the table below, so that name makes no difference.
    folder.write("flat.ttf.kivometa", "FontInfo {\n    noAscentPad: true\n}\n");
    TextGlyphCache cache;
    cache.addFontPath(folder.path());
    TextGlyphCache::Face* padded = cache.lookup(KString("Padded"), 12).face;
    TextGlyphCache::Face* flat = cache.lookup(KString("Flat"), 12).face;
    ASSERT_NE(padded, nullptr);
    ASSERT_NE(flat, nullptr);
    EXPECT_NE(padded->ascentPad, 0);
    EXPECT_EQ(flat->ascentPad, 0);
    // ascent() already contains the pad. Both files are Roboto with other names, so the pad is the
    // only difference between the two values.
    EXPECT_EQ(flat->ascent(), padded->ascent() - padded->ascentPad);

    // Only the bare word true, set directly in a single, closed outermost object, turns the pad
    // off. A quoted "true", the number 1, a nested object, a missing brace, a second outermost
    // object or a match inside a string all give false, so text that cannot be read keeps the pad.
    const struct {
        const char* text;
        bool value;
    } sideFiles[] = {
        {"Font { noAscentPad: true }", true},
        {"Font {\n  // a comment\n  noAscentPad: true; size: 3\n}", true},
        {"Font { noAscentPad: false }", false},
        {"Font { noAscentPad: \"true\" }", false},
        {"Font { noAscentPad: 1 }", false},
        {"Font { Inner { noAscentPad: true } }", false},
        {"Font { noAscentPad: true ", false},
        {"noAscentPad: true", false},
        {"Font { noAscentPad: true } Other { }", false},
        {"Font { text: \"} noAscentPad: true\" }", false},
        {"", false},
    };
    for (const auto& c : sideFiles)
        EXPECT_EQ(TextGlyphCache::readNoAscentPad(KString(c.text)), c.value) << c.text;
}

TEST(FontCatalogTest, FilesThatAreNotFontsPublishNothing)
{
    Folder folder("broken");
    const std::string roboto = KivoTest::readBytes(kRoboto);
    folder.write("empty.ttf", "");
    folder.write("text.ttf", "not a font at all");
    folder.write("cut.ttf", roboto.substr(0, 2000));
    folder.write("header.otf", roboto.substr(0, 12));
    folder.write("good.ttf", KivoTest::renamedFont(roboto, "Good", "Regular", "Good", "Good"));
    TextGlyphCache cache;
    cache.addFontPath(folder.path());
    std::shared_ptr<TextGlyphCache::FontPath> path = cache.fontPaths()[0];
    EXPECT_EQ(path->fontNames(), names({"Good"}));
    // The file's key is the MD5 of its content, so the test can ask for the entry of a file that
    // publishes no name.
    const KString textKey = folder.drive->contentMd5(KString("text.ttf"));
    ASSERT_NE(cache.fontFile(textKey), nullptr);
    // A file that is no font still gets an entry, with null bytes and no names. An empty file gets
    // no entry at all, so callers have to check both the entry and its bytes.
    EXPECT_EQ(cache.fontFile(textKey)->bytes, nullptr);
    EXPECT_TRUE(cache.fontFile(textKey)->names.empty());
    EXPECT_EQ(cache.fontFile(folder.drive->contentMd5(KString("empty.ttf"))), nullptr);
    EXPECT_NE(cache.lookup(KString("Good"), 12).face, nullptr);
}

TEST(FontCatalogTest, FoldersOutlivingTheirCacheFindNothing)
{
    Folder folder("outlive");
    folder.write("good.ttf", KivoTest::renamedFont(KivoTest::readBytes(kRoboto), "Good", "Bold", "Good", "Good"));
    std::shared_ptr<TextGlyphCache::FontPath> path;
    {
        // The inner scope destroys the cache while path still holds the folder that it made.
        TextGlyphCache cache;
        path = cache.makeFontPath(folder.path());
        EXPECT_EQ(path->fontNames(), names({"Good Bold"}));
    }
    int changes = 0;
    DelegateReceiver::Handle handle = path->changed.connect([&] { ++changes; });
    // The rescan finds its cache gone and so publishes nothing. The name "Good Bold" loses its
    // target, which counts as a change and sends the signal once.
    folder.drive->notify();
    EXPECT_TRUE(path->fontNames().empty());
    EXPECT_EQ(changes, 1);
    handle.disconnect();
}

TEST(FontCatalogTest, InstalledFontsByPostScriptAndDisplayName)
{
    // A fontconfig configuration of one scratch folder.
    const std::string root = KivoTest::scratchFolder("installed");
    const std::string roboto = KivoTest::readBytes(kRoboto);
    // The PostScript name FooPS cannot be built from family and style, so finding it below shows
    // that it was read from the file.
    KivoTest::writeBytes(root + "/foo.ttf", KivoTest::renamedFont(roboto, "Foo", "Regular", "Foo Regular", "FooPS"));
    KivoTest::writeBytes(root + "/bar.ttf", KivoTest::renamedFont(roboto, "Bar", "Bold", "Bar Bold", "Bar-Bold"));
    KivoTest::writeBytes(root + "/hidden.ttf", KivoTest::renamedFont(roboto, "Hid", "Regular", "Hid", ".Hidden"));
    // The configuration names one font directory and keeps its cache beside it. Fonts installed on
    // the machine stay out, which makes the exact counts below possible.
    KivoTest::writeBytes(root + "/fonts.conf",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n  <dir>" + root +
            "</dir>\n  <cachedir>" + root + "/cache</cachedir>\n</fontconfig>\n");
    TextGlyphCache cache(root + "/fonts.conf");
    const auto& ps = cache.installedPostScriptNames();
    // Three files but two names: the font whose PostScript name starts with a dot is left out.
    EXPECT_EQ(ps.size(), 2u);
    EXPECT_TRUE(ps.count(KString("FooPS")));
    EXPECT_TRUE(ps.count(KString("Bar-Bold")));
    const auto& display = cache.installedDisplayNames();
    // The map leads from display name to PostScript name. The Regular font is entered as "Foo
    // Regular" and as "Foo", the Bold one only as "Bar Bold", which makes three.
    EXPECT_EQ(display.size(), 3u);
    for (const char* name : {"Foo Regular", "Foo"})
        EXPECT_EQ(display.at(KString(name)), KString("FooPS")) << name;
    EXPECT_EQ(display.at(KString("Bar Bold")), KString("Bar-Bold"));

    for (const char* name : {"Foo", "Foo Regular", "FooPS"}) {
        TextGlyphCache::LookupResult result = cache.lookup(KString(name), 12);
        EXPECT_TRUE(result.found) << name;
        ASSERT_NE(result.face, nullptr);
        // An installed font's face has its PostScript name, whichever name was asked for; a folder
        // font's face has its first published name instead.
        EXPECT_EQ(result.face->name, KString("FooPS"));
    }
    EXPECT_FALSE(cache.lookup(KString(".Hidden"), 12).found);
    EXPECT_FALSE(cache.lookup(KString("DejaVu Sans"), 12).found);
    // The built-in names do not depend on the fontconfig file. Their order is fixed too, as the
    // first and last entries show.
    EXPECT_EQ(cache.builtinFontNames().size(), 18u);
    EXPECT_EQ(cache.builtinFontNames().front(), KString("San Francisco"));
    EXPECT_EQ(cache.builtinFontNames().back(), KString("Roboto Bold Italic"));
}
