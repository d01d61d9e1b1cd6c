/*
 * Turns a component's declared properties into a compact table of shader uniforms and reads such a
 * table back with checks. collect() picks the properties, sizeOf() and write() lay them out, and
 * read() verifies each entry against the meta-object. The bytes are two counts, then entries of
 * three words with plain values ahead of textures, then the zero-terminated names. sizeOf(),
 * write() and read() must agree on that layout, and kindOf() serves both collect() and read(), so
 * both judge a property alike.
 */
#include "runtime/items/shader_uniform_table.h"

#include "runtime/items/shader_source.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <cstring>

namespace {

using PropertyData = MetaObject::PropertyData;

// The meta-object of the built-in "Image" item, null while it is not registered.
const MetaObject* imageClass()
{
    const ComponentType* type = ComponentTypeRegistry::instance()->find(KString::fromLiteral("Image"));
    return type ? type->metaObject : nullptr;
}

uint32_t readWord(const char* at)
{
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

void writeWord(char* at, uint32_t v)
{
    std::memcpy(at, &v, 4);
}

} // namespace

int32_t ShaderUniformTable::kindOf(uint64_t typeWord, uint32_t memberFlags)
{
    // This test comes before the type word is decoded, because a method's word can hold a
    // signature address whose low bits would pass for a type tag.
    if (memberFlags & (PropertyData::Method | PropertyData::Event | PropertyData::Hidden))
        return -1;
    // The low four bits are the tag and the rest an index: 0x58 has tag 8 and index 5.
    if ((typeWord & 0xF) == 8) {
        // A registered class, compared exactly (a derived class is no uniform).
        const uint64_t index = typeWord >> 4;
        if (index >= TypeRegistry::classCount())
            return -1;
        const MetaObject* meta = TypeRegistry::classAt(uint32_t(index));
        // A null class must stop here, or it would equal the null that imageClass() returns while
        // "Image" is not registered.
        if (!meta)
            return -1;
        if (meta == imageClass())
            return ImageTexture;
        if (meta == ShaderEffectSource::staticMetaObject())
            return SourceTexture;
        return -1;
    }
    if ((typeWord & 0xF) != 0)
        return -1; // enumerations, compiled classes and sequences
    switch (typeWord >> 4) {
    case Ruda::idOf(Ruda::ValueType::Int):
        return Integer;
    case Ruda::idOf(Ruda::ValueType::Bool):
    case Ruda::idOf(Ruda::ValueType::UInt):
    case Ruda::idOf(Ruda::ValueType::Float):
    case Ruda::idOf(Ruda::ValueType::Double):
        return Number;
    case Ruda::idOf(Ruda::ValueType::Color):
        return ColorValue;
    case Ruda::idOf(Ruda::ValueType::Vec2):
        return Vector2;
    default:
        return -1;
    }
}

std::vector<ShaderUniformTable::Uniform> ShaderUniformTable::collect(
    const MetaObject* meta, const MetaObject* nativeBase)
{
    std::vector<Uniform> out;
    if (!meta)
        return out;
    // Inherited properties take the lowest indices: with a base of 12 properties, 0 to 11 are
    // skipped and collecting starts at 12.
    const int first = nativeBase ? nativeBase->propertyCount() : 0;
    for (const auto& [name, data] : meta->properties()) {
        if (!data || int64_t(data->index) < first)
            continue;
        const int32_t kind = kindOf(data->typeWord, data->flags);
        if (kind < 0)
            continue;
        out.push_back({name, data->index, uint32_t(kind)});
        out.back().name.ensureOwned(); // the frozen names may move with the image
    }
    // Declaration order is index order.
    std::stable_sort(
        out.begin(), out.end(), [](const Uniform& a, const Uniform& b) { return a.propertyIndex < b.propertyIndex; });
    return out;
}

size_t ShaderUniformTable::sizeOf(const std::vector<Uniform>& uniforms)
{
    size_t size = HeaderSize + sizeof(Entry) * uniforms.size();
    for (const Uniform& u : uniforms)
        size += size_t(u.name.toStdString().size()) + 1;
    return size;
}

void ShaderUniformTable::write(const std::vector<Uniform>& uniforms, char* out)
{
    uint32_t plain = 0;
    for (const Uniform& u : uniforms)
        plain += u.isTexture() ? 0 : 1;
    const auto total = uint32_t(uniforms.size());
    writeWord(out, plain);
    writeWord(out + 4, total - plain);
    // Names in declaration order; entries grouped.
    char* names = out + HeaderSize + sizeof(Entry) * total;
    std::vector<uint32_t> nameOffsets(total);
    uint32_t running = 0;
    for (uint32_t i = 0; i < total; ++i) {
        const std::string text = uniforms[i].name.toStdString();
        // Offsets count from the start of the name area, so the table holds no addresses and stays
        // valid when moved.
        nameOffsets[i] = running;
        std::memcpy(names + running, text.c_str(), text.size() + 1);
        running += uint32_t(text.size() + 1);
    }
    // Example: colour "tint", texture "source" and number "radius" have names at 0, 5 and 12; the
    // entries come out as tint, radius, source with name offsets 0, 12, 5.
    uint32_t slot = 0;
    for (const bool textures : {false, true}) {
        for (uint32_t i = 0; i < total; ++i) {
            if (uniforms[i].isTexture() != textures)
                continue;
            char* entry = out + HeaderSize + sizeof(Entry) * slot++;
            writeWord(entry, nameOffsets[i]);
            writeWord(entry + 4, uniforms[i].propertyIndex);
            writeWord(entry + 8, uniforms[i].kind);
        }
    }
}

const char* ShaderUniformTable::read(
    const char* table, size_t available, const MetaObject* meta, std::vector<Uniform>& out)
{
    // After an error, out may still hold the entries accepted so far; only a null result makes it
    // complete.
    out.clear();
    if (!table || available < HeaderSize)
        return "the table is cut short";
    // Widened to 64 bits so that neither the sum nor the size computed from it can wrap before the
    // bounds check.
    const uint64_t plain = readWord(table), textures = readWord(table + 4);
    const uint64_t total = plain + textures;
    const uint64_t namesAt = HeaderSize + sizeof(Entry) * total;
    if (namesAt > available)
        return "its entries run past the module data";
    const char* names = table + namesAt;
    const size_t nameBytes = available - size_t(namesAt);
    // Without a meta-object the count is 0, so the index check refuses any entry before meta is
    // dereferenced.
    const int memberCount = meta ? meta->propertyCount() : 0;
    out.reserve(size_t(total));
    for (uint64_t i = 0; i < total; ++i) {
        const char* entry = table + HeaderSize + sizeof(Entry) * i;
        const uint32_t nameOffset = readWord(entry), index = readWord(entry + 4), kind = readWord(entry + 8);
        if (nameOffset >= nameBytes)
            return "a name lies outside the table";
        const void* end = std::memchr(names + nameOffset, 0, nameBytes - nameOffset);
        if (!end)
            return "a name is not terminated";
        if (kind >= KindCount)
            return "an entry has an unknown kind";
        Uniform u{KString(names + nameOffset, int(static_cast<const char*>(end) - (names + nameOffset))), index, kind};
        if (u.isTexture() != (i >= plain))
            return "an entry is in the wrong group";
        if (int64_t(index) >= int64_t(memberCount))
            return "a property index is outside the meta-object";
        const PropertyData* data = meta->property(int(index));
        // Catches a property whose type no longer fits the table; kindOf()'s -1 never matches,
        // since kind is already below KindCount.
        if (!data || kindOf(data->typeWord, data->flags) != int32_t(kind))
            return "an entry's kind does not match its property";
        out.push_back(std::move(u));
    }
    return nullptr;
}
