#pragma once

#include "compiler/components/compiler.h"
#include "vm/object/meta_object.h"

#include <cstdint>
#include <cstring>

namespace Helium::MemberRecords {

// The image offset of the own entry with member index index of the frozen
// meta-object at metaOffset in the compiler's module data; -1 when the
// record has no such entry or does not fit the image. Offsets stay valid
// while the image grows; addresses do not.
inline int64_t ownEntryOffset(Compiler& compiler, uint64_t metaOffset, uint32_t index)
{
    FrozenImageWriter& image = compiler.image();
    if (metaOffset < 4 || metaOffset > image.size() || image.size() - metaOffset < sizeof(MetaObject::FrozenHeader))
        return -1;
    MetaObject::FrozenHeader header;
    std::memcpy(&header, image.dataPointer() + metaOffset, sizeof header);
    const uint64_t count = uint64_t(header.ownProperties) + header.ownStatics;
    if (!count || (image.size() - metaOffset - sizeof header) / sizeof(MetaObject::PropertyData) < count)
        return -1;
    MetaObject::PropertyData first;
    std::memcpy(&first, image.dataPointer() + metaOffset + sizeof header, sizeof first);
    if (index < first.index || index - first.index >= count)
        return -1;
    return int64_t(metaOffset + sizeof header + uint64_t(index - first.index) * sizeof(MetaObject::PropertyData));
}

inline MetaObject::PropertyData* entryAt(Compiler& compiler, int64_t offset)
{
    return reinterpret_cast<MetaObject::PropertyData*>(compiler.imageBase() + offset);
}

} // namespace Helium::MemberRecords
