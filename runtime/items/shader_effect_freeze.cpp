// The compile-time half of "Shader": the uniform table written into the
// module data when the compiler freezes an instance.

#include "compiler/components/compiler.h"
#include "compiler/passes/freeze_object_pass.h"
#include "runtime/items/shader_effect.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"

#include <cstring>

uint64_t ShaderEffect::freezeUniformTable(void* compileData)
{
    auto* data = static_cast<Helium::FreezeObjectPass::Context*>(compileData);
    if (!data || !data->compiler)
        return 0;
    FrozenImageWriter& image = data->compiler->image();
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
