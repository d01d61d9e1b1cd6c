// The compile-time half of "Shader": the uniform table written into the
// module data when the compiler freezes an instance.

#include "runtime/items/shader_effect.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/object/native_compile_services.h"

#include <cstring>

uint64_t ShaderEffect::freezeUniformTable(void* compileData)
{
    const NativeCompileServices* compile = NativeCompileServices::get("\"Shader\" freezing");
    FrozenImageWriter* writer = compile ? compile->frozenImage(compileData) : nullptr;
    if (!writer)
        return 0;
    FrozenImageWriter& image = *writer;
    // The instance's compiled meta-object (its word in front of the instance);
    // an instance of "Shader" itself has no declared members.
    std::vector<ShaderUniformTable::Uniform> list;
    if (flags & Compiled) {
        uint64_t word = 0;
        std::memcpy(&word, reinterpret_cast<const char*>(this) - 8, 8);
        const uint64_t offset = word & ~uint64_t(3);
        if (word >= 4 && offset + sizeof(MetaObject::FrozenHeader) <= image.size()) {
            const auto* meta = reinterpret_cast<const MetaObject*>(image.dataPointer() + offset);
            list = ShaderUniformTable::collect(meta, staticMetaObject());
        }
    }
    const size_t size = ShaderUniformTable::sizeOf(list);
    char* at = image.allocate(size);
    if (!at)
        return 0;
    ShaderUniformTable::write(list, at);
    return uint64_t(at - image.dataPointer()) | 2;
}
