#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MetaObject;

// The uniform table of a "Shader" component in module data: which of its
// properties feed which uniform. Little-endian 32-bit words: the plain count
// P, the texture count T, P + T entries {name offset, property index, kind}
// (plain ones first, then texture ones, each group in declaration order),
// then every name NUL-terminated, in declaration order of all uniforms.
class ShaderUniformTable {
public:
    enum Kind : uint32_t {
        Number = 0, // Bool, UInt, Float and double properties: one float
        Integer = 1,
        Vector2 = 2,
        ColorValue = 3, // premultiplied vec4
        ImageTexture = 4, // an "Image"'s texture
        SourceTexture = 5, // a "Shader.Source"'s layer
        KindCount = 6,
    };

    struct Entry {
        uint32_t nameOffset;
        uint32_t propertyIndex;
        uint32_t kind;
    };
    static_assert(sizeof(Entry) == 12);
    static constexpr size_t HeaderSize = 8;

    // One uniform as the compiler finds it or a reader checks it.
    struct Uniform {
        KString name;
        uint32_t propertyIndex = 0;
        uint32_t kind = 0;
        bool isTexture() const { return kind == ImageTexture || kind == SourceTexture; }
    };

    // The kind of a member of a meta-object (its type word), or -1 when the
    // member feeds no uniform.
    static int32_t kindOf(uint64_t typeWord, uint32_t memberFlags);
    // The uniforms of a compiled meta-object: its members past those of the
    // native base, in index (declaration) order.
    static std::vector<Uniform> collect(const MetaObject* meta, const MetaObject* nativeBase);

    // Bytes of the table of a list in declaration order.
    static size_t sizeOf(const std::vector<Uniform>& uniforms);
    // Writes the table of the list at out (sizeOf bytes).
    static void write(const std::vector<Uniform>& uniforms, char* out);

    // Reads a table of at most available bytes and checks it: the counts fit,
    // every name lies inside the name area and ends there, kinds match their
    // group, and every property index names a member of meta whose type
    // gives the entry's kind. The uniforms in table order, or the refusal.
    static const char* read(const char* table, size_t available, const MetaObject* meta, std::vector<Uniform>& out);
};
