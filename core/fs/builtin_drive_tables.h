#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>

// One layer of a multicolour symbol: the glyph of a name (8-bit characters,
// not terminated) in the symbol's font, a colour code (0 to 11) and the
// layer's offset, in units of the font size, y up.
struct SymbolLayer {
    const char* glyphName;
    int32_t nameLength;
    int32_t color;
    float x;
    float y;
};

// The layers of a multicolour symbol: one set per variant (0, 1, 2), every
// set of count layers.
struct SymbolLayers {
    int32_t count;
    const SymbolLayer* sets[3];
};

// The descriptor of a built-in image: the bytes of a built-in file's content,
// which the renderer reads back as this record. A symbol icon (kind 14) is
// this record with its glyph operations (`SymbolIcon`, core/text).
struct BuiltinImage {
    uint8_t kind = 0; // 14 a symbol glyph; 1 to 13 an image the renderer draws; 0 none
    uint8_t variant = 1; // 1 regular; 0 the glyph before the looked-up one, 2 the glyph after it
    uint8_t fontKind = 1; // 0 to 4 Apple symbols light to bold; 5 Material icons; 6 Material symbols
    float size = 17.0f;
    int32_t glyph = 0; // code point of the symbol in its font
    const SymbolLayers* layers = nullptr; // multicolour layers of an Apple symbol's ".color" form
};
static_assert(offsetof(BuiltinImage, kind) == 0 && offsetof(BuiltinImage, variant) == 1 &&
        offsetof(BuiltinImage, fontKind) == 2 && offsetof(BuiltinImage, size) == 4 &&
        offsetof(BuiltinImage, glyph) == 8 && offsetof(BuiltinImage, layers) == 16,
    "built-in image descriptor layout");
static_assert(sizeof(BuiltinImage) == 24, "a built-in image descriptor is 24 bytes");

// One entry of a symbol font's name table.
struct SymbolTableEntry {
    const char* name;
    int32_t nameLength;
    int32_t code;
    const SymbolLayers* layers; // multicolour layers, or null
};

// The symbol name tables of the three symbol fonts, walked in order to list
// the symbol folders, and their lookups by exact name (null when absent).
struct SymbolTable {
    const SymbolTableEntry* entries;
    int count;
};
// The fonts' own tables replace the small built-in ones once the text code
// installs them (the fonts live above this library): the drive then names
// exactly the symbols the fonts draw, at the fonts' code points. Tables that
// are empty keep the built-in one.
void setSymbolTables(SymbolTable apple, SymbolTable materialIcons, SymbolTable materialSymbols);
SymbolTable appleSymbolTable();
SymbolTable materialIconTable();
SymbolTable materialSymbolTable();
const SymbolTableEntry* appleSymbolByName(const KString& name);
const SymbolTableEntry* materialIconByName(const KString& name);
const SymbolTableEntry* materialSymbolByName(const KString& name);

// The renderer's numbered symbols 1 to 20: a symbol record of the number's
// name, font kind and size when its table names it. A name missing from its
// table, and other numbers, leave the descriptor as the caller prepared it.
void systemSymbolDescriptor(int n, BuiltinImage* descriptor);

// The record of built-in sprite image id (1 to 26) in the canvas's sprite
// atlas; null for other ids.
const void* builtinSpriteImage(int id);
