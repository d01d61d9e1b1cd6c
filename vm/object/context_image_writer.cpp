#include "vm/object/context_image_writer.h"

#include "vm/object/context.h"
#include "vm/object/context_image.h"
#include "vm/object/frozen_image_writer.h"

#include <algorithm>
#include <cstring>

static_assert(ContextImageWriter::HeaderSize == Context::HeaderSize);

ContextImageWriter::ContextImageWriter(FrozenImageWriter* module) : m_module(module)
{
    m_completed.max_load_factor(1.0f);
    reset();
}

void ContextImageWriter::reset()
{
    m_image = KString();
    m_fixups.clear();
    m_records.clear();
    m_completed.clear();
    allocate(HeaderSize);
    writeHeaderWord(ParentOffset, ~uint64_t(0));
    writeHeaderWord(NextDeferredOffset, reinterpret_cast<uint64_t>(this));
}

char* ContextImageWriter::allocate(size_t size)
{
    size = alignUp(size);
    const size_t step = size < 1032 ? 1024 : size;
    const size_t used = this->size();
    if (m_image.isNull())
        m_image.reallocate(static_cast<int>(step));
    else if (used + size >= static_cast<size_t>(m_image.capacity()))
        m_image.reallocate(static_cast<int>(static_cast<size_t>(m_image.capacity()) + step));
    m_image.resize(static_cast<int>(used + size));
    char* start = m_image.data() + used;
    std::memset(start, 0, size);
    return start;
}

char* ContextImageWriter::data()
{
    return m_image.isNull() ? nullptr : m_image.data();
}

std::pair<char*, char*> ContextImageWriter::basePointers()
{
    char* moduleData = m_module->dataPointer();
    writeHeaderWord(ImageBaseOffset, reinterpret_cast<uint64_t>(moduleData));
    return {moduleData, data()};
}

void ContextImageWriter::writeHeaderWord(size_t offset, uint64_t value)
{
    std::memcpy(data() + offset, &value, 8);
}

void ContextImageWriter::addMemberRecord(uint32_t kind, uint64_t word)
{
    if (kind == CompleteInitialize && !m_completed.insert(word).second)
        return;
    m_records.push_back(ContextMemberRecord{word, kind, 0});
}

void ContextImageWriter::addTypeFixup(uint32_t offset, const ComponentType* type)
{
    ContextTypeFixup fixup;
    fixup.offset = offset;
    fixup.type = type;
    // Kept in ascending offset order.
    auto at = std::upper_bound(
        m_fixups.begin(), m_fixups.end(), offset, [](uint32_t o, const ContextTypeFixup& f) { return o < f.offset; });
    m_fixups.insert(at, fixup);
}

CompiledContextRecord ContextImageWriter::finish(bool encode, uint32_t* appendedSize)
{
    CompiledContextRecord record;
    const size_t start = m_module->size();
    writeHeaderWord(NextDeferredOffset, 0);
    writeHeaderWord(ImageBaseOffset, 0);
    size_t appended = 0;
    if (encode) {
        std::vector<uint32_t> words = ContextImage::encode(m_image.constData(), size(), m_fixups);
        // A trailing zero control word writes nothing; it keeps the module
        // image 8-byte aligned for the records that follow.
        if (words.size() % 2)
            words.push_back(0);
        appended = words.size() * 4;
        m_module->appendRaw(words.data(), appended);
    } else {
        appended = size();
        m_module->appendRaw(m_image.constData(), appended);
    }
    writeHeaderWord(NextDeferredOffset, reinterpret_cast<uint64_t>(this));

    uint64_t memberList = 0;
    if (!m_records.empty()) {
        std::vector<ContextMemberRecord> sorted = m_records;
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const ContextMemberRecord& a, const ContextMemberRecord& b) { return a.kind < b.kind; });
        const size_t bytes = sorted.size() * 16 + 16;
        char* at = m_module->allocate(bytes);
        memberList = static_cast<uint64_t>(at - m_module->dataPointer());
        std::memcpy(at, sorted.data(), sorted.size() * 16);
        // Records of kind 1 name module data, and so does the anchor record
        // of kind 8.
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i].kind == 1)
                m_module->noteOffsetWord(memberList + i * 16);
            if (sorted[i].kind == 8 && sorted[i].extra)
                m_module->noteOffsetWord32(memberList + i * 16 + offsetof(ContextMemberRecord, extra));
        }
    }
    record.recordWord = 0;
    record.size = static_cast<uint32_t>(appended);
    record.flags = encode ? 0 : CompiledContextRecord::Raw;
    record.imageOffset = start;
    record.memberListOffset = memberList;
    if (appendedSize)
        *appendedSize = static_cast<uint32_t>(appended);
    return record;
}

uint32_t ContextImageWriter::merge(ContextImageWriter* other)
{
    if (other == this || other->m_fixups.empty())
        return 0;
    const size_t shift = size() - HeaderSize;
    const size_t body = other->size() - HeaderSize;
    char* at = allocate(body);
    std::memcpy(at, other->m_image.constData() + HeaderSize, body);
    char* base = data();
    for (const ContextTypeFixup& fixup : other->m_fixups) {
        const size_t objectOffset = shift + fixup.offset;
        // contextOffset is the object's second word: back to this header, low bits kept.
        int64_t word;
        std::memcpy(&word, base + objectOffset + 8, 8);
        const int64_t offset = -static_cast<int64_t>(objectOffset);
        word = (offset & ~int64_t(3)) | (word & 3);
        std::memcpy(base + objectOffset + 8, &word, 8);
        addTypeFixup(static_cast<uint32_t>(objectOffset), fixup.type);
    }
    for (const ContextMemberRecord& r : other->m_records)
        m_records.push_back(ContextMemberRecord{r.word + shift, r.kind, r.extra});
    for (uint64_t word : other->m_completed)
        m_completed.insert(word + shift);
    return static_cast<uint32_t>(shift + other->m_fixups.front().offset);
}
