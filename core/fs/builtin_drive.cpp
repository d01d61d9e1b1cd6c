/*
 * Answers every query for ":/" paths from constant tables, with no state of its own. A path is
 * first matched to a folder row. Names in the three symbol folders are then looked up in the
 * symbol tables and have their query applied, while names in other folders are matched against the
 * image rows. Either way the content is the bytes of one BuiltinImage, or a sprite record. Module
 * sources take a separate route: the raw-byte methods find them by full path, and listings add
 * them to the folder that directly holds them.
 */
#include "core/fs/builtin_drive.h"

#include "core/fs/builtin_modules.h"
#include "core/fs/path.h"

#include <cmath>

namespace {

// The id is what ImageRow::dir and the symbol folder enum refer to. No row has id 0, so the root,
// whose parent is 0, is nobody's child. A hidden folder is left out of listings, but isDir and
// file still answer for it.
struct Folder {
    int id;
    const char* path;
    const char* name;
    int parent;
    bool hidden;
};

// In this order: the first folder whose path (and '/') begins a file path
// owns the file.
const Folder kFolders[] = {
    {6, ":/Apple/TabBar", "TabBar", 2, false},
    {4, ":/Apple/Symbol", "Symbol", 2, false},
    {5, ":/Apple/$System", "$System", 2, true},
    {3, ":/Apple/Button", "Button", 2, false},
    {2, ":/Apple", "Apple", 1, false},
    {8, ":/Material/Icon", "Icon", 7, false},
    {9, ":/Material/Symbol", "Symbol", 7, false},
    {10, ":/Material/$System", "$System", 7, true},
    {7, ":/Material", "Material", 1, false},
    {1, ":/", "", 0, false},
};

// A non-zero image picks a sprite record and the other numbers are ignored. Otherwise style 14
// takes numbered symbol `symbol`, and any other non-zero style becomes the descriptor's kind. For
// example, "add" has style 14 and symbol 5, which gives "plus" at size 22.
struct ImageRow {
    int dir;
    const char* name;
    int image;
    int style;
    int symbol;
    bool hidden;
};

const ImageRow kImages[] = {
    {3, "add", 0, 14, 5, false},
    {3, "compose", 0, 14, 6, false},
    {3, "reply", 0, 14, 7, false},
    {3, "action", 0, 14, 8, false},
    {3, "organize", 0, 14, 9, false},
    {3, "trash", 0, 14, 10, false},
    {3, "bookmarks", 0, 14, 11, false},
    {3, "search", 0, 14, 12, false},
    {3, "refresh", 0, 14, 13, false},
    {3, "stop", 0, 14, 14, false},
    {3, "camera", 0, 14, 15, false},
    {3, "play", 0, 14, 16, false},
    {3, "pause", 0, 14, 17, false},
    {3, "rewind", 0, 14, 18, false},
    {3, "fastforward", 0, 14, 19, false},
    {3, "back", 0, 13, 0, false},
    {5, "Details", 0, 8, 0, false},
    {5, "Disclosure", 0, 9, 0, false},
    {5, "Checkmark", 0, 14, 3, false},
    {5, "TextFieldClear", 0, 14, 2, false},
    {5, "SearchFieldMagnifier", 0, 14, 4, false},
    {5, "ActivityIndicatorGray", 0, 10, 0, false},
    {5, "ActivityIndicatorWhite", 0, 11, 0, false},
    {5, "ActivityIndicatorWhiteLarge", 0, 12, 0, false},
    {5, "NavigationBarBack", 0, 13, 0, false},
    {5, "SearchBarSearch", 9, 0, 0, false},
    {6, "more", 0, 1, 0, false},
    {6, "history", 0, 2, 0, false},
    {6, "favorites", 0, 14, 1, false},
    {6, "contacts", 0, 3, 0, false},
    {6, "bookmarks", 0, 5, 0, false},
    {6, "search", 0, 6, 0, false},
    {6, "downloads", 0, 7, 0, false},
    {6, "mostviewed", 0, 4, 0, false},
    {10, "Search", 0, 14, 20, false},
};

// These must equal the ids in kFolders: they decide which folders are resolved by symbol name
// instead of by image row.
enum {
    AppleSymbols = 4,
    MaterialIcons = 8,
    MaterialSymbols = 9
};
constexpr int32_t kSymbolKind = FS::Image | FS::Symbol;

// The match is exact, so ":/Apple" is found and ":/Apple/" is not.
const Folder* folderAt(const KString& path)
{
    for (const Folder& f : kFolders) {
        if (path == f.path)
            return &f;
    }
    return nullptr;
}

// The folder that owns a file path, and the file part after its '/'.
const Folder* folderOf(const KString& path, KString& filePart)
{
    // ":/Apple/Button/add" also begins with ":/Apple/", so the deeper rows have to be tried first;
    // the file part is then "add" and not "Button/add". The root's prefix comes out as "://", so a
    // path such as ":/add" has no owner.
    for (const Folder& f : kFolders) {
        const KString prefix = KString(f.path) + "/";
        if (path.startsWith(prefix)) {
            filePart = path.mid(prefix.length());
            return &f;
        }
    }
    return nullptr;
}

// Kind 0 marks the absence of an image; the other values are the defaults of BuiltinImage.
BuiltinImage noImage()
{
    return BuiltinImage{0, 1, 1, 17.0f, 0, nullptr};
}

// Applies the query of a symbol path; keys that the folder does not allow
// and values that are not listed change nothing.
void applyQuery(const KString& query, int folder, BuiltinImage& d)
{
    // Parts are applied from left to right, so a repeated key ends with its last valid value:
    // "size=20&size=30" gives 30.
    for (const KString& part : query.split(KChar('&'), true)) {
        const int eq = part.indexOf(KChar('='));
        if (eq < 0)
            continue;
        const KString key = part.left(eq);
        const KString value = part.mid(eq + 1);
        // The position in the list is the stored value: small is 0, medium 1 and large 2. Weights
        // work the same way, with bold giving fontKind 4. In the Material folders fontKind names
        // the font itself, so a weight must not overwrite it there.
        if (key == "scale" && folder == AppleSymbols) {
            static const char* const scales[] = {"small", "medium", "large"};
            for (int i = 0; i < 3; ++i) {
                if (value == scales[i])
                    d.variant = uint8_t(i);
            }
        } else if (key == "weight" && folder == AppleSymbols) {
            static const char* const weights[] = {"light", "regular", "medium", "semibold", "bold"};
            for (int i = 0; i < 5; ++i) {
                if (value == weights[i])
                    d.fontKind = uint8_t(i);
            }
        } else if (key == "size") {
            bool ok = false;
            const double size = value.toDouble(&ok);
            // The float is tested as well because a finite double can overflow it: 1e39 would
            // become infinity.
            if (ok && size > 0 && std::isfinite(size) && std::isfinite(float(size)))
                d.size = float(size);
        }
    }
}

// The descriptor of a file part in a symbol folder; false when no symbol
// has that name.
bool symbolIn(int folder, const KString& filePart, BuiltinImage& d, KString* nameOut)
{
    // Everything after the first '?' is the query. The descriptor is reset before the lookup, so a
    // failed call leaves it as noImage() and does not touch nameOut.
    const int question = filePart.indexOf(KChar('?'));
    KString name = question < 0 ? filePart : filePart.left(question);
    const KString query = question < 0 ? KString() : filePart.mid(question + 1);
    d = noImage();
    const SymbolTableEntry* entry = nullptr;
    if (folder == MaterialSymbols) {
        entry = materialSymbolByName(name);
        if (entry)
            d = BuiltinImage{14, 1, 6, 17.0f, entry->code, nullptr};
    } else if (folder == MaterialIcons) {
        entry = materialIconByName(name);
        if (entry)
            d = BuiltinImage{14, 1, 5, 17.0f, entry->code, nullptr};
    } else if (folder == AppleSymbols) {
        const KString suffix(".color");
        const SymbolTableEntry* base =
            name.endsWith(suffix) ? appleSymbolByName(name.left(name.length() - suffix.length())) : nullptr;
        // "heart.color" finds "heart", which has layers, so the result is heart's code plus its
        // layers, and the reported name is "heart". If the base has no layers, the whole name is
        // looked up instead, which lets a table hold a name that really ends in ".color".
        if (base && base->layers) {
            entry = base;
            name = name.left(name.length() - suffix.length());
            d = BuiltinImage{14, 1, 1, 17.0f, entry->code, entry->layers};
        } else {
            entry = appleSymbolByName(name);
            if (entry)
                d = BuiltinImage{14, 1, 1, 17.0f, entry->code, nullptr};
        }
    }
    if (!entry)
        return false;
    // This has to follow the lookup, because each branch above assigns the whole descriptor and
    // would wipe out the query's values.
    applyQuery(query, folder, d);
    if (nameOut)
        *nameOut = name;
    return true;
}

// The embedded module source at a path, null when there is none.
const BuiltinModuleFile* moduleFileAt(const KString& path)
{
    for (int i = 0; i < kBuiltinModuleFileCount; ++i) {
        if (path == kBuiltinModuleFiles[i].path)
            return &kBuiltinModuleFiles[i];
    }
    return nullptr;
}

// The bytes include the raw layers pointer, so they have meaning only inside the running process.
PackFile::Content descriptorContent(const BuiltinImage& d)
{
    return PackFile::Content::fromBytes(&d, int(sizeof d));
}

} // namespace

bool BuiltinDrive::isDir(const KString& path)
{
    return folderAt(path) != nullptr;
}

// Symbols and images exist only as descriptors, so the answer for their paths is false even where
// file() returns content.
bool BuiltinDrive::rawFileExists(const KString& path)
{
    return moduleFileAt(path) != nullptr;
}

KString BuiltinDrive::rawFile(const KString& path)
{
    const BuiltinModuleFile* source = moduleFileAt(path);
    return source ? KString(source->begin, int(source->end - source->begin)) : KString();
}

// Takes the length from the embedded range, where the base method would build the whole string
// first.
uint32_t BuiltinDrive::fileSize(const KString& path)
{
    const BuiltinModuleFile* source = moduleFileAt(path);
    return source ? uint32_t(source->end - source->begin) : 0u;
}

PackFile::Content BuiltinDrive::file(const KString& path)
{
    KString filePart;
    const Folder* folder = folderOf(path, filePart);
    if (!folder)
        return PackFile::Content();
    // A symbol folder is settled here: a name its table lacks gives empty content and never
    // reaches the image rows.
    if (folder->id == AppleSymbols || folder->id == MaterialIcons || folder->id == MaterialSymbols) {
        BuiltinImage d;
        if (!symbolIn(folder->id, filePart, d, nullptr))
            return PackFile::Content();
        return descriptorContent(d);
    }
    // The file part is compared whole, query included, so "add?size=20" does not match the row
    // "add".
    for (const ImageRow& row : kImages) {
        if (row.dir != folder->id || filePart != row.name)
            continue;
        if (row.image)
            return PackFile::Content::fromObject(const_cast<void*>(builtinSpriteImage(row.image)));
        if (row.style == 0)
            return PackFile::Content();
        // Starting from noImage() matters when a numbered symbol's name is missing from its table:
        // the call then changes nothing and the content is a descriptor of kind 0.
        BuiltinImage d = noImage();
        if (row.style == 14)
            systemSymbolDescriptor(row.symbol, &d);
        else
            d.kind = uint8_t(row.style);
        return descriptorContent(d);
    }
    return PackFile::Content();
}

// Folders come first, then files in table order. Hidden rows stay out whatever the flags say.
std::vector<FS::Drive::Entry> BuiltinDrive::entryListWithKinds(const KString& path, unsigned flags)
{
    std::vector<Entry> entries;
    const Folder* folder = folderAt(path);
    if (!folder)
        return entries;
    if (flags & Dirs) {
        for (const Folder& f : kFolders) {
            if (f.parent == folder->id && !f.hidden)
                entries.push_back(Entry{KString(f.name), FS::Directory});
        }
    }
    if (flags & Files) {
        auto addTable = [&](SymbolTable table, bool withColor) {
            for (int i = 0; i < table.count; ++i) {
                const SymbolTableEntry& e = table.entries[i];
                const KString name(e.name, e.nameLength);
                entries.push_back(Entry{name, kSymbolKind});
                // A layered symbol is listed twice in a row, as "heart" and then "heart.color",
                // the two names symbolIn accepts for it.
                if (withColor && e.layers)
                    entries.push_back(Entry{name + ".color", kSymbolKind});
            }
        };
        if (folder->id == MaterialSymbols) {
            addTable(materialSymbolTable(), false);
        } else if (folder->id == MaterialIcons) {
            addTable(materialIconTable(), false);
        } else if (folder->id == AppleSymbols) {
            addTable(appleSymbolTable(), true);
        } else {
            for (const ImageRow& row : kImages) {
                if (row.dir == folder->id && !row.hidden)
                    entries.push_back(Entry{KString(row.name), kSymbolKind});
            }
            // The module's component sources directly in the folder.
            const KString prefix = KString(folder->path) + "/";
            for (int i = 0; i < kBuiltinModuleFileCount; ++i) {
                const KString sourcePath(kBuiltinModuleFiles[i].path);
                if (!sourcePath.startsWith(prefix))
                    continue;
                const KString name = sourcePath.mid(prefix.length());
                // A remaining '/' means the source lies in a deeper folder. ":/Apple/Switch.kivo"
                // is listed in ":/Apple" as "Switch.kivo". The suffix is not in the kind table, so
                // its kind is Other.
                if (name.indexOf(KChar('/')) < 0)
                    entries.push_back(Entry{name, FS::Drive::kindForSuffix(KString("kivo"))});
            }
        }
    }
    return entries;
}

// Built on entryListWithKinds, the reverse of the base class. Both overrides must stay together:
// the base entryListWithKinds calls entryList, and the two would call each other without end.
std::vector<KString> BuiltinDrive::entryList(const KString& path, unsigned flags)
{
    std::vector<KString> names;
    for (const Entry& e : entryListWithKinds(path, flags))
        names.push_back(e.name);
    return names;
}

KString BuiltinDrive::withSize(const KString& url, float size)
{
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(size > 0) || !url.startsWith(KChar(':')))
        return url;
    const KString cleaned = FS::cleanPath(url, 0);
    if (!cleaned.startsWith(KString(":/Apple/Symbol/")) && !cleaned.startsWith(KString(":/Material/Symbol/")) &&
        !cleaned.startsWith(KString(":/Material/Icon/")))
        return url;
    // An existing size wins over the argument, and other keys are kept:
    // ":/Apple/Symbol/heart?weight=bold" with 24 gains "&size=24", while a URL with no query gains
    // "?size=24". The symbol's name is not looked up.
    const int question = cleaned.indexOf(KChar('?'));
    if (question >= 0) {
        for (const KString& part : cleaned.mid(question + 1).split(KChar('&'), true)) {
            if (part.startsWith(KString("size=")))
                return cleaned;
        }
    }
    return cleaned + (question >= 0 ? "&size=" : "?size=") + KString::number(size, 'g', 6);
}

BuiltinImage BuiltinDrive::symbolDescriptor(const KString& path, KString* name)
{
    KString filePart;
    const Folder* folder = folderOf(path, filePart);
    BuiltinImage d = noImage();
    if (!folder || !(folder->id == AppleSymbols || folder->id == MaterialIcons || folder->id == MaterialSymbols))
        return d;
    // On failure `name` keeps whatever the caller had in it.
    if (!symbolIn(folder->id, filePart, d, name))
        return noImage();
    return d;
}
