#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>

// The descriptor of a built-in image: the bytes of a built-in file's content,
// which the renderer reads back as this record.
struct BuiltinImage {
    uint8_t style = 0; // 14 a symbol glyph; 1 to 13 an image the renderer draws; 0 none
    uint8_t scale = 1; // 0 small, 1 medium, 2 large
    uint8_t font = 1; // 0 to 4 Apple symbols light to bold; 5 Material icons; 6 Material symbols
    float size = 17.0f;
    int32_t code = 0; // glyph code in the symbol font
    const void* layer = nullptr; // multicolour layer of an Apple symbol's ".color" form
};
static_assert(offsetof(BuiltinImage, style) == 0 && offsetof(BuiltinImage, scale) == 1 &&
        offsetof(BuiltinImage, font) == 2 && offsetof(BuiltinImage, size) == 4 && offsetof(BuiltinImage, code) == 8 &&
        offsetof(BuiltinImage, layer) == 16,
    "built-in image descriptor layout");
static_assert(sizeof(BuiltinImage) == 24, "a built-in image descriptor is 24 bytes");

// One entry of a symbol font's name table.
struct SymbolTableEntry {
    const char* name;
    int32_t nameLength;
    int32_t code;
    const void* layer; // multicolour layer, or null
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

// The renderer's numbered symbols 1 to 20; other numbers leave the
// descriptor as the caller prepared it.
void systemSymbolDescriptor(int n, BuiltinImage* descriptor);

// The record of built-in sprite image id (1 to 26) in the canvas's sprite
// atlas; null for other ids.
const void* builtinSpriteImage(int id);
