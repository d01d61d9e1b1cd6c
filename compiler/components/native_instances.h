#pragma once

#include "vm/object/frozen_image_writer.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

struct ComponentType;

namespace Helium {

// Where a native instance lies in a compound's image and what it is, so that
// the loader can make it live again.
struct NativeFixup {
    uint32_t position = 0; // the image length just before the instance was allocated
    const ComponentType* type = nullptr;
};

// One entry of a compound's member list: a position in its image and what
// the run time does with it (3: a frozen object registered as a member).
struct CompoundMember {
    uint64_t position = 0;
    uint32_t kind = 0;
};

// A compound's own frozen data, the fixups of the native instances in it and
// its member list.
struct CompoundImage {
    // The writer is made with the first instance: most compounds place none
    // here, and every compound held one (408 bytes and its header's block)
    // from the script types to the end of the compile.
    FrozenImageWriter& writer()
    {
        if (!m_writer)
            m_writer = std::make_unique<FrozenImageWriter>();
        return *m_writer;
    }
    std::vector<NativeFixup> fixups;
    std::vector<CompoundMember> members;
    std::unordered_set<uint64_t> objectMembers; // positions entered with kind 3

private:
    std::unique_ptr<FrozenImageWriter> m_writer;
};

// Constructs a T (an Object class) inside the image and records its fixup.
// Answers the instance's offset from the image base.
template <class T>
uint64_t createNativeInstance(CompoundImage& image)
{
    static_assert(sizeof(T) >= sizeof(Object));
    FrozenImageWriter& writer = image.writer();
    const size_t position = writer.size();
    char* at = writer.allocate(sizeof(T));
    const uint64_t marker = Object::UninitialisedMarker;
    std::memcpy(at + 24, &marker, sizeof(marker)); // the flags word (offset asserted in object.h)
    T* object = new (at) T();
    const int64_t offset = int64_t(at - writer.dataPointer());
    object->contextOffset = (-offset & ~int64_t(3)) | (object->contextOffset & 3);
    image.fixups.push_back({uint32_t(position), TypeRegistry::infoForObject(object)});
    return uint64_t(offset);
}

} // namespace Helium
