#include "vm/object/frozen_image_writer.h"

#include "core/string/kstring_bytes.h"
#include "vm/object/context_record.h"
#include "vm/object/frozen_string.h"
#include "vm/object/link_record.h"

#include <algorithm>
#include <cstring>
#include <string>

size_t FrozenImageWriter::growthFor(size_t capacity, size_t size)
{
    const size_t step = std::max(size, size_t(1024));
    if (capacity < LargeImage)
        return step;
    // Never past the longest string a buffer can be.
    const size_t room = size_t(KString::MaxLength) > capacity ? size_t(KString::MaxLength) - capacity : 0;
    return std::max(step, std::min(capacity / 2, room));
}

FrozenImageWriter::FrozenImageWriter()
{
    allocate(HeaderSize);
}

void FrozenImageWriter::reserveGrowing(size_t extra)
{
    const size_t used = size();
    if (!m_image.isNull() && used + extra < capacity())
        return;
    m_image.reallocate(static_cast<int>(used + extra + used / 2));
    m_data = m_image.data();
}

char* FrozenImageWriter::allocateGrowing(size_t size, const char* file, unsigned line)
{
    if (m_traceSites)
        m_sites.push_back({this->size(), file, line});
    size = (size + 7) & ~size_t(7);
    // Traced, the room left is taken here as allocate takes it in line (a
    // piece that reaches the capacity grows the buffer, as below).
    if (char* start = KStringBytes::extendInPlace(m_image, size, 1)) {
        m_data = start - (this->size() - size);
        std::memset(start, 0, size);
        return start;
    }
    const size_t used = this->size();
    // The first buffer holds what is asked and no more: every compound has
    // a writer, and most write nothing past the header until their layout.
    if (m_image.isNull()) {
        m_image.reallocate(static_cast<int>(size));
    } else {
        const size_t room = static_cast<size_t>(m_image.capacity());
        if (used + size >= room)
            m_image.reallocate(static_cast<int>(room + growthFor(room, size)));
    }
    // The resize leaves the buffer the writer's own: its data needs no
    // second detach.
    m_image.resize(static_cast<int>(used + size));
    m_data = const_cast<char*>(m_image.constData());
    char* start = m_data + used;
    std::memset(start, 0, size);
    return start;
}

void FrozenImageWriter::beginPiece(uint32_t step, uint32_t order)
{
    // A mark with nothing written since replaces the one before it.
    if (!m_pieceMarks.empty() && m_pieceMarks.back().start == size())
        m_pieceMarks.pop_back();
    if (!m_pieceMarks.empty() && m_pieceMarks.back().step == step && m_pieceMarks.back().order == order)
        return;
    m_pieceMarks.push_back({size(), step, order});
}

char* FrozenImageWriter::detachedDataPointer()
{
    m_data = m_image.isNull() ? nullptr : m_image.data();
    return m_data;
}

uint64_t FrozenImageWriter::internStringFromTable(const KString& text)
{
    // Texts are shared within the pieces of one compound (or of the whole
    // module's steps), never across: a compound's data must not name a copy
    // another compound happened to write first.
    const uint32_t order = m_pieceMarks.empty() ? 0 : m_pieceMarks.back().order;
    if (m_hasLastInterned && order == m_lastInternedOrder && text == m_lastInterned)
        return m_lastInternedOffset;
    if (order >= m_interned.size())
        m_interned.resize(order + 1);
    std::unordered_map<KString, uint64_t, TextHash>& interned = m_interned[order];
    auto found = interned.find(text);
    if (found == interned.end()) {
        const size_t bytes = FrozenString::sizeFor(text);
        char* at = allocate(bytes);
        FrozenString::write(at, text);
        found = interned.emplace(text, static_cast<uint64_t>(at - dataPointer())).first;
    }
    // The table's own key is kept, which lives as long as the table does.
    m_lastInterned = found->first;
    m_lastInternedOrder = order;
    m_lastInternedOffset = found->second;
    m_hasLastInterned = true;
    return found->second;
}

void FrozenImageWriter::addTypeHook(uint32_t typeIndex, const KString& text)
{
    TypeHook hook;
    hook.typeIndex = typeIndex;
    hook.text = internString(text) | 2;
    m_typeHooks.push_back(hook);
}

void FrozenImageWriter::writeLinkRecord()
{
    const uint32_t digest = LinkRecord::digest();
    std::memcpy(dataPointer() + LinkDigestOffset, &digest, 4);
}

char* FrozenImageWriter::allocateFrozenBytes(size_t bytes, uint64_t& offset)
{
    // A text past the longest a string holds is written empty, as a string
    // made of it would be.
    const size_t length = bytes <= size_t(KString::MaxLength) ? bytes : 0;
    char* at = allocate(FrozenString::HandleSize + length);
    const uint32_t lengthWord = (static_cast<uint32_t>(length) << 2) | KString::BorrowedBit;
    const uint64_t data = ~uint64_t(0);
    std::memcpy(at + 8, &lengthWord, 4);
    std::memcpy(at + 16, &data, 8);
    offset = static_cast<uint64_t>(at - m_data);
    return length == bytes ? at + FrozenString::HandleSize : nullptr;
}

void FrozenImageWriter::writeTypeHooks()
{
    if (m_typeHooks.empty() && m_functions.empty())
        return;
    // Each table is a frozen Latin-1 text written straight into the image at
    // its size (zero-filled: the padding), each field copied to its place:
    // no text is made, copied and hashed for the table of interned texts,
    // which no other text could share (the function list alone is some
    // hundred kilobytes in a large project).
    auto put = [](char* bytes, size_t at, const void* value, size_t size) {
        if (bytes)
            std::memcpy(bytes + at, value, size);
    };
    const uint64_t count = m_typeHooks.size() + (m_functions.empty() ? 0 : 2);
    uint64_t listText = 0, typesText = 0;
    if (!m_functions.empty()) {
        const uint64_t functions = m_functions.size();
        char* list = allocateFrozenBytes(8 + m_functions.size() * 8, listText);
        put(list, 0, &functions, 8);
        put(list, 8, m_functions.data(), m_functions.size() * 8);

        size_t typesSize = 8;
        for (size_t i = 0; i < m_functions.size(); ++i)
            typesSize += 16 + ((m_declarations[i].parameters.size() + 1) / 2) * 8;
        char* types = allocateFrozenBytes(typesSize, typesText);
        put(types, 0, &functions, 8);
        size_t at = 8;
        for (size_t i = 0; i < m_functions.size(); ++i) {
            const FunctionDeclaration& declaration = m_declarations[i];
            const uint32_t parameters = static_cast<uint32_t>(declaration.parameters.size());
            put(types, at, &m_functions[i], 8);
            put(types, at + 8, &parameters, 4);
            put(types, at + 12, &declaration.result, 4);
            if (parameters)
                put(types, at + 16, declaration.parameters.data(), 4 * size_t(parameters));
            at += 16 + ((size_t(parameters) + 1) / 2) * 8;
        }
    }
    uint64_t tableOffset = 0;
    char* table = allocateFrozenBytes(8 + size_t(count) * 16, tableOffset);
    put(table, 0, &count, 8);
    size_t entry = 8;
    for (const TypeHook& hook : m_typeHooks) {
        const uint64_t index = hook.typeIndex;
        put(table, entry, &index, 8);
        put(table, entry + 8, &hook.text, 8);
        entry += 16;
    }
    if (!m_functions.empty()) {
        const uint64_t index = FunctionListEntry;
        const uint64_t text = listText | 2;
        put(table, entry, &index, 8);
        put(table, entry + 8, &text, 8);
        entry += 16;
        const uint64_t typesIndex = FunctionTypesEntry;
        const uint64_t typesWord = typesText | 2;
        put(table, entry, &typesIndex, 8);
        put(table, entry + 8, &typesWord, 8);
    }
    // The tables' own words (the hooks' texts, the functions of the list and
    // of the types table) name positions too, but are not noted: the link
    // writes the tables itself, and the split drops every word past where
    // they begin.
    writeOffsetWord(TypeHooksOffset, tableOffset);
}

void FrozenImageWriter::setModuleName(const KString& name)
{
    writeOffsetWord(NameOffset, internString(name) | 2);
}

void FrozenImageWriter::appendRaw(const void* bytes, size_t count, const char* file, unsigned line)
{
    if (!count)
        return;
    if (m_traceSites)
        m_sites.push_back({size(), file, line});
    const size_t used = size();
    if (used + count > capacity())
        m_image.reallocate(static_cast<int>(std::max(used + count + 1024, capacity() + growthFor(capacity(), count))));
    m_image.resize(static_cast<int>(used + count));
    m_data = m_image.data();
    std::memcpy(m_data + used, bytes, count);
}

void FrozenImageWriter::writeWord(size_t offset, uint64_t value)
{
    std::memcpy(dataPointer() + offset, &value, 8);
}

uint64_t FrozenImageWriter::readWord(size_t offset) const
{
    uint64_t value;
    std::memcpy(&value, m_image.constData() + offset, 8);
    return value;
}

void FrozenImageWriter::noteContextRecord(size_t position)
{
    CompiledContextRecord record;
    std::memcpy(&record, m_image.constData() + position, sizeof record);
    if (record.sourceText)
        noteOffsetWord32(position + offsetof(CompiledContextRecord, sourceText));
    if (record.imageOffset >= 4)
        noteOffsetWord(position + offsetof(CompiledContextRecord, imageOffset));
    if (record.memberListOffset)
        noteOffsetWord(position + offsetof(CompiledContextRecord, memberListOffset));
}

void FrozenImageWriter::labelSite(uint64_t start, const std::string& label)
{
    if (!m_traceSites)
        return;
    m_labels.push_back(label);
    m_sites.push_back({start, m_labels.back().c_str(), 0});
}
