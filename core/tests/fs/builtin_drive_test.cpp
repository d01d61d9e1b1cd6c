/*
 * Asks a BuiltinDrive for symbols, named images, folder listings and module sources by their ":/"
 * paths, and checks the answers against the symbol tables or fixed values. Images come back as
 * PackFile contents, which descriptorOf turns into a BuiltinImage whose fields can be compared.
 * Sources are read through the raw file calls instead. The fixed lists and counts mirror the
 * built-in data, so adding a module or an image means updating them here.
 */
#include "core/fs/builtin_drive.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Copies the descriptor out with memcpy, so the stored bytes need no particular alignment. When
// the length does not match, the result stays zeroed, and its kind of 0 fails the callers' checks
// on kind.
BuiltinImage descriptorOf(const PackFile::Content& content)
{
    BuiltinImage d{};
    EXPECT_EQ(content.kind(), PackFile::Content::Bytes);
    const void* bytes = content.pointer(5);
    EXPECT_NE(bytes, nullptr);
    if (bytes && content.data().length() == int(sizeof d))
        std::memcpy(&d, bytes, sizeof d);
    return d;
}

std::vector<std::string> names(const std::vector<KString>& list)
{
    std::vector<std::string> out;
    for (const KString& s : list)
        out.push_back(s.toStdString());
    return out;
}

// Gives up the test's reference when the test ends, even when an ASSERT returns early. The holder
// must not be copied, because both copies would release the same drive.
struct DriveHolder {
    BuiltinDrive* drive = new BuiltinDrive;
    ~DriveHolder() { drive->release(); }
};

} // namespace

TEST(BuiltinDrive, SymbolFilesApplyTheirQuery)
{
    DriveHolder h;
    const int32_t heart = appleSymbolByName(KString("heart"))->code;
    // Sizes of 0, "abc" and "inf" fall back to 17. In the fifth case scale=large gives 2, the
    // unknown weight "heavy" leaves the font at 1, the empty parameter and the bare x are skipped,
    // and the later size wins, giving 31. The Material icon row keeps font 5 and scale 1 whatever
    // weight and scale say, but takes its size.
    struct Case {
        const char* path;
        uint8_t scale, font;
        float size;
        int32_t code;
        bool layer;
    } cases[] = {
        {":/Apple/Symbol/heart?weight=bold&size=24", 1, 4, 24, heart, false},
        {":/Apple/Symbol/heart?size=0", 1, 1, 17, heart, false},
        {":/Apple/Symbol/heart?size=abc", 1, 1, 17, heart, false},
        {":/Apple/Symbol/heart?size=inf", 1, 1, 17, heart, false},
        {":/Apple/Symbol/heart?scale=large&weight=heavy&&x&size=30&size=31", 2, 1, 31, heart, false},
        {":/Apple/Symbol/heart.color?weight=light", 1, 0, 17, heart, true},
        {":/Material/Icon/home?weight=bold&scale=small&size=20", 1, 5, 20, materialIconByName(KString("home"))->code,
            false},
        {":/Material/Symbol/search", 1, 6, 17, materialSymbolByName(KString("search"))->code, false},
    };
    for (const Case& c : cases) {
        BuiltinImage d = descriptorOf(h.drive->file(KString(c.path)));
        EXPECT_EQ(d.kind, 14) << c.path;
        EXPECT_EQ(d.variant, c.scale) << c.path;
        EXPECT_EQ(d.fontKind, c.font) << c.path;
        EXPECT_FLOAT_EQ(d.size, c.size) << c.path;
        EXPECT_EQ(d.glyph, c.code) << c.path;
        // The layers pointer is set only for the ".color" form; plain heart has none although the
        // symbol owns a layer.
        EXPECT_EQ(d.layers != nullptr, c.layer) << c.path;
    }
    // Names are case-sensitive: "HOME" fails while "home" is found above. Without the leading
    // ":/", heart is not found either.
    for (const char* missing : {":/Apple/Symbol/nothing", ":/Apple/Symbol/star.color", ":/Material/Icon/HOME",
             ":/Apple/Button/missing", ":/Apple/x", ":/x", "Apple/Symbol/heart", ""})
        EXPECT_TRUE(h.drive->file(KString(missing)).isEmpty()) << missing;

    KString name;
    // Needs no drive instance. The name handed back has lost both ".color" and the query.
    BuiltinImage d = BuiltinDrive::symbolDescriptor(KString(":/Apple/Symbol/heart.color?size=12"), &name);
    EXPECT_EQ(name, "heart");
    EXPECT_FLOAT_EQ(d.size, 12);
    BuiltinImage none = BuiltinDrive::symbolDescriptor(KString(":/Apple/Button/add"), &name);
    // A kind of 0 marks a path that is no symbol; font and size still carry their defaults, so
    // callers have to test kind first.
    EXPECT_EQ(none.kind, 0);
    EXPECT_EQ(none.fontKind, 1);
    EXPECT_FLOAT_EQ(none.size, 17);
}

TEST(BuiltinDrive, NamedImages)
{
    DriveHolder h;
    BuiltinImage check = descriptorOf(h.drive->file(KString(":/Apple/$System/Checkmark")));
    // Starts from default values and lets systemSymbolDescriptor fill it in; only the font is
    // compared with it below.
    BuiltinImage expected{0, 1, 1, 17, 0, nullptr};
    systemSymbolDescriptor(3, &expected);
    EXPECT_EQ(check.kind, 14);
    EXPECT_EQ(check.fontKind, expected.fontKind);
    EXPECT_FLOAT_EQ(check.size, 17.5f);
    EXPECT_EQ(check.glyph, appleSymbolByName(KString("checkmark"))->code);

    PackFile::Content sprite = h.drive->file(KString(":/Apple/$System/SearchBarSearch"));
    EXPECT_EQ(sprite.kind(), PackFile::Content::Object);
    // The address itself is compared: the content points at the shared sprite and not at a copy.
    EXPECT_EQ(sprite.pointer(4), builtinSpriteImage(9));

    BuiltinImage more = descriptorOf(h.drive->file(KString(":/Apple/TabBar/more")));
    EXPECT_EQ(more.kind, 1);
    EXPECT_EQ(more.fontKind, 1);
    BuiltinImage search = descriptorOf(h.drive->file(KString(":/Material/$System/Search")));
    EXPECT_EQ(search.fontKind, 6);
    EXPECT_FLOAT_EQ(search.size, 24);
    // The whole file part names a row: a query is part of the name there.
    EXPECT_TRUE(h.drive->file(KString(":/Apple/Button/add?size=3")).isEmpty());
}

TEST(BuiltinDrive, FoldersAndListings)
{
    DriveHolder h;
    using V = std::vector<std::string>;
    // The order is fixed and not alphabetical. $System is left out of the listing, yet isDir below
    // accepts it.
    EXPECT_EQ(names(h.drive->entryList(KString(":/Apple"), FS::Drive::Dirs)), (V{"TabBar", "Symbol", "Button"}));
    EXPECT_EQ(names(h.drive->entryList(KString(":/"), FS::Drive::Dirs | FS::Drive::Files)), (V{"Apple", "Material"}));
    EXPECT_TRUE(h.drive->isDir(KString(":/Apple")));
    EXPECT_TRUE(h.drive->isDir(KString(":/Apple/$System")));
    // With a trailing slash the path is no longer recognised as a folder.
    EXPECT_FALSE(h.drive->isDir(KString(":/Apple/")));
    EXPECT_TRUE(h.drive->entryList(KString(":/Nowhere"), FS::Drive::Dirs | FS::Drive::Files).empty());

    auto tabBar = h.drive->entryListWithKinds(KString(":/Apple/TabBar"), FS::Drive::Files);
    ASSERT_EQ(tabBar.size(), 8u);
    EXPECT_EQ(tabBar[0].name, "more");
    EXPECT_EQ(tabBar[0].kind, 68);
    // The hidden folder lists its own files.
    EXPECT_EQ(h.drive->entryList(KString(":/Apple/$System"), FS::Drive::Files).size(), 10u);
    // Apple symbols: each name, then its ".color" form when it has a layer.
    std::vector<KString> apple = h.drive->entryList(KString(":/Apple/Symbol"), FS::Drive::Files);
    const SymbolTable table = appleSymbolTable();
    int layers = 0;
    // The expected number is counted from the table, so new symbols do not break the test. Each
    // entry adds one name, and one more when it has a layer.
    for (int i = 0; i < table.count; ++i)
        layers += table.entries[i].layers ? 1 : 0;
    EXPECT_EQ(int(apple.size()), table.count + layers);
    auto it = std::find(apple.begin(), apple.end(), KString("heart"));
    ASSERT_NE(it, apple.end());
    EXPECT_EQ(*(it + 1), "heart.color");
    EXPECT_EQ(int(h.drive->entryList(KString(":/Material/Icon"), FS::Drive::Files).size()), materialIconTable().count);
    auto material = h.drive->entryListWithKinds(KString(":/Material"), FS::Drive::Dirs | FS::Drive::Files);
    // Its two image folders, then the module's five sources.
    ASSERT_EQ(material.size(), 7u);
    // Folders come before files in a mixed listing.
    EXPECT_EQ(material[0].kind, FS::Directory);
    EXPECT_EQ(material[1].kind, FS::Directory);
    EXPECT_NE(material[2].kind, FS::Directory);
}

TEST(BuiltinDrive, SizeIsAddedToSymbolUrls)
{
    // The size is joined with "?" or, after an existing query, with "&". A size already in the URL
    // wins, so size=12 survives a request for 20. Sizes of 0 or less, image paths that are not
    // symbols and URLs outside ":/" come back unchanged.
    struct Case {
        const char* url;
        float size;
        const char* expected;
    } cases[] = {
        {":/Apple/Symbol/star", 20, ":/Apple/Symbol/star?size=20"},
        {":/Apple/Symbol/star?weight=bold", 20, ":/Apple/Symbol/star?weight=bold&size=20"},
        {":/Apple/Symbol/star?size=12", 20, ":/Apple/Symbol/star?size=12"},
        {":/Apple/Button/add", 20, ":/Apple/Button/add"},
        {":/Material/Icon/home", 12.5f, ":/Material/Icon/home?size=12.5"},
        {":/Apple/Symbol/star", 0, ":/Apple/Symbol/star"},
        {":/Apple/Symbol/star", -3, ":/Apple/Symbol/star"},
        {"http://x/Apple/Symbol/star", 20, "http://x/Apple/Symbol/star"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuiltinDrive::withSize(KString(c.url), c.size), c.expected) << c.url;
}

TEST(BuiltinDrive, ModuleSourcesAreRawFilesOfTheirFolder)
{
    DriveHolder h;
    using V = std::vector<std::string>;
    // Sorted by byte value, so "Segmented.Segment.kivo" precedes "Segmented.kivo": a capital S
    // sorts before a small k.
    EXPECT_EQ(names(h.drive->entryList(KString(":/Apple"), FS::Drive::Files)),
        (V{"Alert.kivo", "Button.kivo", "CheckBox.kivo", "ListCell.kivo", "ListCellGroup.kivo", "NavigationBar.kivo",
            "NavigationPage.kivo", "Progress.kivo", "Segmented.Segment.kivo", "Segmented.kivo",
            "SegmentedView.Page.kivo", "SegmentedView.kivo", "Slider.kivo", "Stepper.kivo", "Switch.kivo",
            "TabBar.kivo", "TabBarItem.kivo", "TabView.Page.kivo", "TabView.kivo"}));
    EXPECT_EQ(names(h.drive->entryList(KString(":/Material"), FS::Drive::Files)),
        (V{"Button.kivo", "Card.kivo", "Slider.kivo", "Switch.kivo", "TextField.kivo"}));
    // Only the module's own folder lists them, not its image folders.
    for (const KString& name : h.drive->entryList(KString(":/Apple/Button"), FS::Drive::Files))
        EXPECT_FALSE(name.endsWith(KString(".kivo"))) << name.toStdString();
    const KString path(":/Apple/Switch.kivo");
    ASSERT_TRUE(h.drive->rawFileExists(path));
    const KString bytes = h.drive->rawFile(path);
    EXPECT_EQ(h.drive->fileSize(path), uint32_t(bytes.length()));
    EXPECT_NE(bytes.toStdString().find("property Bool value"), std::string::npos);
    // Raw paths are matched as written: "/./" is not folded away and the suffix cannot be left
    // off. A miss gives false, an empty string and size 0.
    for (const char* missing :
        {":/Apple/Nothing.kivo", ":/Apple/Switch", ":/Apple/./Switch.kivo", ":/Apple/Button/add"}) {
        EXPECT_FALSE(h.drive->rawFileExists(KString(missing))) << missing;
        EXPECT_TRUE(h.drive->rawFile(KString(missing)).isEmpty()) << missing;
        EXPECT_EQ(h.drive->fileSize(KString(missing)), 0u) << missing;
    }
}
