#pragma once

// One component source of a built-in module, embedded at build time: its
// path on the built-in drive (":/Apple/Switch.kivo") and its UTF-8 bytes.
struct BuiltinModuleFile {
    const char* path;
    const char* begin;
    const char* end;
};

// The generated table, sorted by path.
extern const BuiltinModuleFile kBuiltinModuleFiles[];
extern const int kBuiltinModuleFileCount;
