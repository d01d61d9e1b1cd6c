/*
 * Holds the symbol name tables behind the built-in drive and turns names, symbol numbers and
 * sprite ids into codes and records. Each table accessor returns the installed table if there is
 * one, else the small constant one. Listings and name lookups both go through these accessors, so
 * an installation changes both together. Numbered symbols are resolved by name through the same
 * lookups, so their codes follow the installed tables too.
 */
#include "core/fs/builtin_drive_tables.h"

#include <atomic>
#include <cstring>

// Small tables until the symbol fonts and the canvas's sprite atlas arrive:
// the lookups and the order rules are those of the full tables.
namespace {

// The entries below count up from this code, so "heart", at +19, is 0x100215.
constexpr int32_t kAppleFirst = 0x100202;
// Layered forms: one layer per variant, the base glyph in the label colour.
const SymbolLayer kHeartLayer[] = {{"heart", 5, 2, 0, 0}};
// The three variants share one layer array. The count must equal that array's length, since a
// reader has nothing else to tell it where the layers end.
const SymbolLayers kLayerHeart[] = {{1, {kHeartLayer, kHeartLayer, kHeartLayer}}};
// The name lengths are written by hand and must follow the text: 5 for "cloud", 7 for "sun.max".
const SymbolLayer kCloudLayers[] = {{"cloud", 5, 2, 0, 0}, {"sun.max", 7, 9, 0.1f, 0.1f}};
const SymbolLayers kLayerCloud[] = {{2, {kCloudLayers, kCloudLayers, kCloudLayers}}};

// Needs a string literal: sizeof then counts the characters and the terminator, so "trash" gives 6
// - 1 = 5. With a pointer it would measure the pointer.
#define ENTRY(name, code, layer)                                                                                       \
    {                                                                                                                  \
        name, int32_t(sizeof(name) - 1), code, layer                                                                   \
    }

const SymbolTableEntry kApple[] = {
    ENTRY("square.and.arrow.up", kAppleFirst, nullptr),
    ENTRY("square.and.pencil", kAppleFirst + 1, nullptr),
    ENTRY("arrowshape.turn.up.left", kAppleFirst + 2, nullptr),
    ENTRY("folder", kAppleFirst + 3, nullptr),
    ENTRY("trash", kAppleFirst + 4, nullptr),
    ENTRY("book", kAppleFirst + 5, nullptr),
    ENTRY("magnifyingglass", kAppleFirst + 6, nullptr),
    ENTRY("arrow.clockwise", kAppleFirst + 7, nullptr),
    ENTRY("xmark", kAppleFirst + 8, nullptr),
    ENTRY("xmark.circle.fill", kAppleFirst + 9, nullptr),
    ENTRY("checkmark", kAppleFirst + 10, nullptr),
    ENTRY("camera", kAppleFirst + 11, nullptr),
    ENTRY("play.fill", kAppleFirst + 12, nullptr),
    ENTRY("pause.fill", kAppleFirst + 13, nullptr),
    ENTRY("backward.fill", kAppleFirst + 14, nullptr),
    ENTRY("forward.fill", kAppleFirst + 15, nullptr),
    ENTRY("plus", kAppleFirst + 16, nullptr),
    ENTRY("star", kAppleFirst + 17, nullptr),
    ENTRY("star.fill", kAppleFirst + 18, nullptr),
    ENTRY("heart", kAppleFirst + 19, kLayerHeart),
    ENTRY("cloud.sun", kAppleFirst + 20, kLayerCloud),
};

const SymbolTableEntry kMaterialIcons[] = {
    ENTRY("ab-testing", 0xF01C9, nullptr),
    ENTRY("account", 0xF0004, nullptr),
    ENTRY("home", 0xF02DC, nullptr),
};

const SymbolTableEntry kMaterialSymbols[] = {
    ENTRY("3d_rotation", 0xE84D, nullptr),
    ENTRY("home", 0xE88A, nullptr),
    ENTRY("search", 0xE8B6, nullptr),
};

#undef ENTRY

template <int N>
SymbolTable tableOf(const SymbolTableEntry (&entries)[N])
{
    return SymbolTable{entries, N};
}

// Scans from the start and returns the first exact match, so case matters. The returned pointer
// leads into the table itself.
const SymbolTableEntry* find(SymbolTable table, const KString& name)
{
    const std::string key = name.toUtf8().toStdString();
    for (int i = 0; i < table.count; ++i) {
        const SymbolTableEntry& e = table.entries[i];
        // Lengths are compared first, so memcmp stays within both names and table names need no
        // terminator.
        if (size_t(e.nameLength) == key.size() && std::memcmp(e.name, key.data(), key.size()) == 0)
            return &e;
    }
    return nullptr;
}

struct SpriteRecord {
    int id;
};
SpriteRecord kSprites[26] = {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}, {12}, {13}, {14}, {15}, {16},
    {17}, {18}, {19}, {20}, {21}, {22}, {23}, {24}, {25}, {26}};

} // namespace

namespace {

// A null entries pointer means nothing is installed and get() returns the fallback.
struct InstalledTables {
    std::atomic<const SymbolTableEntry*> entries{nullptr};
    std::atomic<int> count{0};
    SymbolTable get(SymbolTable fallback) const
    {
        // The acquire load pairs with the release store in set(). A reader that sees an installed
        // pointer therefore also sees a stored count and not the initial 0.
        const SymbolTableEntry* e = entries.load(std::memory_order_acquire);
        return e ? SymbolTable{e, count.load(std::memory_order_relaxed)} : fallback;
    }
    void set(SymbolTable table)
    {
        // An empty table is ignored, so passing one leaves the current table in place and cannot
        // undo an installation.
        if (!table.entries || table.count <= 0)
            return;
        // The count must be stored before the pointer, as the pointer is what tells readers that a
        // table is there.
        count.store(table.count, std::memory_order_relaxed);
        entries.store(table.entries, std::memory_order_release);
    }
};
InstalledTables g_apple, g_materialIcons, g_materialSymbols;

} // namespace

// Only pointers are kept, and lookups hand out pointers into the entries, so the caller's arrays
// must outlive all use of them.
void setSymbolTables(SymbolTable apple, SymbolTable materialIcons, SymbolTable materialSymbols)
{
    g_apple.set(apple);
    g_materialIcons.set(materialIcons);
    g_materialSymbols.set(materialSymbols);
}

SymbolTable appleSymbolTable()
{
    return g_apple.get(tableOf(kApple));
}
SymbolTable materialIconTable()
{
    return g_materialIcons.get(tableOf(kMaterialIcons));
}
SymbolTable materialSymbolTable()
{
    return g_materialSymbols.get(tableOf(kMaterialSymbols));
}
const SymbolTableEntry* appleSymbolByName(const KString& name)
{
    return find(appleSymbolTable(), name);
}
const SymbolTableEntry* materialIconByName(const KString& name)
{
    return find(materialIconTable(), name);
}
const SymbolTableEntry* materialSymbolByName(const KString& name)
{
    return find(materialSymbolTable(), name);
}

// The number is the row's position plus one: 2 reads row 1, "xmark.circle.fill" in font kind 3 at
// size 14. "magnifyingglass" appears as both 4 and 12 because font kind and size belong to the
// number, not the name.
void systemSymbolDescriptor(int n, BuiltinImage* descriptor)
{
    static const struct {
        const char* name;
        uint8_t font;
        float size;
    } kNumbered[20] = {
        {"star.fill", 1, 25},
        {"xmark.circle.fill", 3, 14},
        {"checkmark", 3, 17.5f},
        {"magnifyingglass", 1, 17.3f},
        {"plus", 0, 22},
        {"square.and.pencil", 0, 22},
        {"arrowshape.turn.up.left", 0, 22},
        {"square.and.arrow.up", 0, 22},
        {"folder", 0, 22},
        {"trash", 0, 22},
        {"book", 0, 22},
        {"magnifyingglass", 0, 22},
        {"arrow.clockwise", 0, 22},
        {"xmark", 0, 22},
        {"camera", 0, 22},
        {"play.fill", 0, 22},
        {"pause.fill", 0, 22},
        {"backward.fill", 0, 22},
        {"forward.fill", 0, 22},
        {"search", 6, 24},
    };
    if (!descriptor || n < 1 || n > 20)
        return;
    const auto& entry = kNumbered[n - 1];
    const SymbolTableEntry* symbol =
        entry.font == 6 ? materialSymbolByName(KString(entry.name)) : appleSymbolByName(KString(entry.name));
    // Returning before the first write means the descriptor is either filled completely or left
    // alone.
    if (!symbol)
        return;
    descriptor->kind = 14;
    descriptor->variant = 1;
    descriptor->fontKind = entry.font;
    descriptor->size = entry.size;
    descriptor->glyph = symbol->code;
    // Cleared even for a symbol that has layers, so a numbered symbol is always the plain glyph.
    descriptor->layers = nullptr;
}

// Ids start at 1, so id 9 is the address of kSprites[8]. The range test also keeps the index
// inside the array.
const void* builtinSpriteImage(int id)
{
    return id >= 1 && id <= 26 ? &kSprites[id - 1] : nullptr;
}
