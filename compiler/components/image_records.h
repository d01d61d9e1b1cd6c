#pragma once

#include "vm/object/context.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Helium {

// Named words of the records the compile pipeline writes into the module
// image and into the compounds' instance images. Each view reads and writes
// its words in place; the offsets come from the run
// time's own record structs, so the two sides cannot drift apart.

// Reads and writes words of one record in place (unaligned, by copy).
class InPlaceWords {
public:
    explicit InPlaceWords(char* record) : m_record(record) { }

protected:
    template <class T>
    T read(size_t offset) const
    {
        T value{};
        std::memcpy(&value, m_record + offset, sizeof value);
        return value;
    }
    template <class T>
    void write(size_t offset, T value)
    {
        std::memcpy(m_record + offset, &value, sizeof value);
    }

private:
    char* m_record;
};

// The start of the module header: the compile serial and the flags word.
class ModuleHeaderWords : public InPlaceWords {
public:
    static constexpr size_t Serial = 0; // 32 bits
    static constexpr size_t Flags = 4; // 32 bits
    // Flag bit: compiled without debug data.
    static constexpr uint32_t NoDebugData = 0x1;

    explicit ModuleHeaderWords(char* header) : InPlaceWords(header) { }

    void setSerial(uint32_t serial) { write(Serial, serial); }
    uint32_t flags() const { return read<uint32_t>(Flags); }
    void setFlags(uint32_t value) { write(Flags, value); }
};
static_assert(ModuleHeaderWords::Flags + 4 <= FrozenImageWriter::RootRecordOffset);

// A frozen meta-object in the module image: its fixed part, then one member
// record per table position.
class FrozenMetaObjectWords {
public:
    // The attached object's meta-object, self-relative; the low two bits are
    // tags that belong to the word.
    static constexpr size_t AttachedMetaObject = offsetof(MetaObject::FrozenHeader, reserved0);
    static constexpr uint64_t TagBits = 3;
    // The storage offset of the member record at table position index.
    static constexpr size_t memberStorage(uint64_t index)
    {
        return sizeof(MetaObject::FrozenHeader) + size_t(index) * sizeof(MetaObject::PropertyData) +
            offsetof(MetaObject::PropertyData, offset);
    }

    FrozenMetaObjectWords(FrozenImageWriter& image, uint64_t record) : m_image(image), m_record(size_t(record)) { }

    uint64_t attachedMetaObject() const { return m_image.readWord(m_record + AttachedMetaObject); }
    void setAttachedMetaObject(uint64_t word) { m_image.writeWord(m_record + AttachedMetaObject, word); }
    uint64_t memberStorageOffset(uint64_t index) const { return m_image.readWord(m_record + memberStorage(index)); }
    void setMemberStorageOffset(uint64_t index, uint64_t offset)
    {
        m_image.writeWord(m_record + memberStorage(index), offset);
    }

private:
    FrozenImageWriter& m_image;
    size_t m_record;
};
static_assert(FrozenMetaObjectWords::AttachedMetaObject == 8);
static_assert(FrozenMetaObjectWords::memberStorage(0) == 40 && FrozenMetaObjectWords::memberStorage(2) == 120);

// The header of a compound's instance image: the context header the run time
// makes of it.
class InstanceHeaderWords : public InPlaceWords {
public:
    static constexpr size_t Size = Context::HeaderSize;
    static constexpr size_t RootSlot = offsetof(Context, rootOffset); // 64 bits
    static constexpr size_t Flags = offsetof(Context, flags); // 32 bits
    // Flag bit: the module keeps placeholders of objects that failed to
    // compile (the context is made in safe mode).
    static constexpr uint32_t KeepsPlaceholders = Context::SafeMode;

    explicit InstanceHeaderWords(char* header) : InPlaceWords(header) { }

    void setRootSlot(uint64_t slot) { write(RootSlot, slot); }
    uint32_t flags() const { return read<uint32_t>(Flags); }
    void setFlags(uint32_t value) { write(Flags, value); }
};
static_assert(InstanceHeaderWords::Size == 136);
static_assert(InstanceHeaderWords::RootSlot == 16 && InstanceHeaderWords::Flags == 32);
static_assert(InstanceHeaderWords::KeepsPlaceholders == 0x4);

} // namespace Helium
