#pragma once

#include "core/color/color.h"
#include "core/fs/builtin_drive_tables.h"

#include <cstdint>

class KString;
class KStringRef;

// A row's multicolour layers (`SymbolLayers`, the built-in drive's record).
// The built-in symbol font has no layered symbols, so every row's pointer is
// null.

// One symbol: its name (8-bit characters, not terminated) and the code point
// at which its face holds the glyph.
struct SymbolName {
    const char* name;
    int64_t length;
    int64_t codePoint;
    const SymbolLayers* layers;
};
static_assert(sizeof(SymbolName) == 32, "rows are four 8-byte fields");

// A constant table of symbol names, searched in table order.
struct SymbolNameTable {
    const SymbolName* rows;
    int64_t count;

    // The first row whose name equals the text exactly (case-sensitive), or
    // null. A negative length means the C string is terminated.
    const SymbolName* find(const KString& name) const;
    const SymbolName* find(const KStringRef& name) const;
    const SymbolName* find(const char* name, int32_t length) const;
};

// Apple symbol names, served at U+100000 + row by the symbol face behind the
// San Francisco faces; Material Icons names ("$MaterialDesignSymbols");
// Material Design Icons names ("$MaterialDesignIcons").
extern const SymbolNameTable AppleSymbolNames;
extern const SymbolNameTable MaterialIconNames;
extern const SymbolNameTable MaterialDesignIconNames;

// The Material Icons code point that the Apple symbol at a code point
// (U+100000 + row) stands for; 0 outside the table.
uint32_t appleSymbolMaterialCodePoint(uint32_t codePoint);

// Makes the built-in drive name its symbols from these tables (Apple
// symbols at U+100000 + row, Material Design Icons for ":/Material/Icon",
// Material Icons for ":/Material/Symbol"); once per process, later calls
// change nothing.
void installSymbolTablesInBuiltinDrive();

// The colour of a layer kind (0 to 11); 0 for other kinds.
Color symbolLayerColor(int32_t kind);
