#include "vm/object/context_image_writer.h"

#include "core/string/kstring_bytes.h"
#include "vm/handles/handle_state.h"
#include "vm/object/component_type.h"
#include "vm/object/context.h"
#include "vm/object/context_image.h"
#include "vm/object/frozen_image_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

static_assert(ContextImageWriter::HeaderSize == Context::HeaderSize);

namespace {

// The records in kind order, those of one kind in the order they were added.
// The kinds are a handful of small numbers, so the records are counted into
// place rather than sorted (the main file's image holds tens of thousands).
std::vector<ContextMemberRecord> recordsByKind(const std::vector<ContextMemberRecord>& records)
{
    constexpr uint32_t CountedKinds = 16;
    size_t start[CountedKinds + 1] = {};
    for (const ContextMemberRecord& record : records) {
        if (record.kind >= CountedKinds) {
            std::vector<ContextMemberRecord> sorted = records;
            std::stable_sort(sorted.begin(), sorted.end(),
                [](const ContextMemberRecord& a, const ContextMemberRecord& b) { return a.kind < b.kind; });
            return sorted;
        }
        ++start[record.kind + 1];
    }
    for (uint32_t kind = 1; kind <= CountedKinds; ++kind)
        start[kind] += start[kind - 1];
    std::vector<ContextMemberRecord> sorted(records.size());
    for (const ContextMemberRecord& record : records)
        sorted[start[record.kind]++] = record;
    return sorted;
}

} // namespace

ContextImageWriter::ContextImageWriter(FrozenImageWriter* module) : m_module(module)
{
    m_completed.max_load_factor(1.0f);
    reset();
}

ContextImageWriter::ContextImageWriter(const ContextImageWriter& other)
    : m_module(other.m_module), m_image(other.m_image), m_fixups(other.m_fixups), m_records(other.m_records),
      m_completed(other.m_completed), m_offsetWords(other.m_offsetWords), m_cellLocations(other.m_cellLocations)
{
    m_data = m_image.isNull() ? nullptr : m_image.data();
}

ContextImageWriter& ContextImageWriter::operator=(const ContextImageWriter& other)
{
    if (this == &other)
        return *this;
    m_module = other.m_module;
    m_image = other.m_image;
    m_fixups = other.m_fixups;
    m_records = other.m_records;
    m_completed = other.m_completed;
    m_offsetWords = other.m_offsetWords;
    m_cellLocations = other.m_cellLocations;
    m_data = m_image.isNull() ? nullptr : m_image.data();
    return *this;
}

void ContextImageWriter::reset()
{
    m_image = KString();
    m_data = nullptr;
    m_fixups.clear();
    m_records.clear();
    m_completed.clear();
    m_offsetWords.clear();
    m_cellLocations.clear();
    allocate(HeaderSize);
    writeHeaderWord(ParentOffset, ~uint64_t(0));
    writeHeaderWord(NextDeferredOffset, reinterpret_cast<uint64_t>(this));
}

char* ContextImageWriter::allocate(size_t size)
{
    size = alignUp(size);
    // Most allocations fit the room the last growth left: taken in place (a
    // piece that reaches the capacity grows the buffer, as below).
    if (char* start = KStringBytes::extendInPlace(m_image, size, 1)) {
        m_data = start - (this->size() - size);
        std::memset(start, 0, size);
        return start;
    }
    const size_t used = this->size();
    // The first buffer holds the header alone: every compound has an
    // instance image, and most write nothing past it until their layout.
    if (m_image.isNull())
        m_image.reallocate(static_cast<int>(size));
    else if (used + size >= static_cast<size_t>(m_image.capacity())) {
        // Grown as the module's image is: the main file's instance image
        // takes every inline copy of the project's compounds.
        const size_t room = static_cast<size_t>(m_image.capacity());
        m_image.reallocate(static_cast<int>(room + FrozenImageWriter::growthFor(room, size)));
    }
    // The resize leaves the buffer the writer's own: its data needs no
    // second detach.
    m_image.resize(static_cast<int>(used + size));
    m_data = const_cast<char*>(m_image.constData());
    char* start = m_data + used;
    std::memset(start, 0, size);
    return start;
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
    if (encode) {
        Encoded encoded = this->encode();
        return finishEncoded(std::move(encoded), appendedSize);
    }
    writeHeaderWord(NextDeferredOffset, 0);
    writeHeaderWord(ImageBaseOffset, 0);
    const Placing placing = wordsToPlace();
    return append(false, {}, placing, appendedSize);
}

ContextImageWriter::Encoded ContextImageWriter::encode()
{
    writeHeaderWord(NextDeferredOffset, 0);
    writeHeaderWord(ImageBaseOffset, 0);
    Encoded encoded;
    encoded.placing = wordsToPlace();
    Placing& placing = encoded.placing;
    encoded.words = ContextImage::encode(
        m_image.constData(), size(), m_fixups, placing.words.empty() ? nullptr : &placing.words, &placing.at);
    // A trailing zero control word writes nothing; it keeps the module
    // image 8-byte aligned for the records that follow.
    if (encoded.words.size() % 2)
        encoded.words.push_back(0);
    return encoded;
}

CompiledContextRecord ContextImageWriter::finishEncoded(Encoded encoded, uint32_t* appendedSize)
{
    return append(true, encoded.words, encoded.placing, appendedSize);
}

CompiledContextRecord ContextImageWriter::append(
    bool encode, const std::vector<uint32_t>& words, const Placing& placing, uint32_t* appendedSize)
{
    CompiledContextRecord record;
    const size_t start = m_module->size();
    for (size_t i = 0; i < placing.unnoted; ++i)
        m_module->noteUnrelocatedLocation();
    size_t appended = 0;
    if (encode) {
        appended = words.size() * 4;
        m_module->appendRaw(words.data(), appended);
    } else {
        appended = size();
        m_module->appendRaw(m_image.constData(), appended);
    }
    noteAppendedWords(start, encode, placing);
    writeHeaderWord(NextDeferredOffset, reinterpret_cast<uint64_t>(this));

    uint64_t memberList = 0;
    if (!m_records.empty()) {
        const std::vector<ContextMemberRecord> sorted = recordsByKind(m_records);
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

std::vector<std::pair<uint64_t, uint32_t>> ContextImageWriter::cellLocations(size_t* unnoted) const
{
    std::vector<std::pair<uint64_t, uint32_t>> standing;
    if (unnoted)
        *unnoted = 0;
    if (m_cellLocations.empty())
        return standing;
    // By position, the last note of each word last.
    std::vector<std::pair<uint64_t, uint32_t>> notes = m_cellLocations;
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t bytes = size();
    for (size_t i = 0; i < notes.size(); ++i) {
        const auto [at, index] = notes[i];
        if (i + 1 < notes.size() && notes[i + 1].first == at)
            continue;
        if (at % 4 || at + 4 > bytes)
            continue;
        uint32_t word = 0;
        std::memcpy(&word, m_image.constData() + at, 4);
        const uint32_t held = word & HandleState::LocationMask;
        const uint32_t given = index <= CellLocationMax ? index : 0;
        if (held != given) {
            // Written over since: a location there is no longer the noted one.
            if (held && unnoted)
                ++*unnoted;
            continue;
        }
        if (index)
            standing.emplace_back(at, index);
    }
    return standing;
}

ContextImageWriter::Placing ContextImageWriter::wordsToPlace() const
{
    Placing placing;
    placing.tracing = m_module->tracesAllocations();
    placing.cells = cellLocations(&placing.unnoted);
    if (m_offsetWords.empty() && placing.cells.empty() && !placing.tracing)
        return placing;
    const size_t bytes = size();
    const char* image = m_image.constData();
    auto word32 = [&](size_t at) {
        uint32_t w = 0;
        std::memcpy(&w, image + at, 4);
        return w;
    };
    std::vector<uint64_t> noted = m_offsetWords;
    // Noted as the image is written, so mostly in order already.
    if (!std::is_sorted(noted.begin(), noted.end()))
        std::sort(noted.begin(), noted.end());
    noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
    for (const uint64_t entry : noted) {
        const size_t at = size_t(entry >> 1);
        const bool is32 = entry & 1;
        if (at % (is32 ? 4 : 8) || at + (is32 ? 4 : 8) > bytes)
            continue; // not a word of this image: nothing to relocate
        if (word32(at) == 0 && (is32 || word32(at + 4) == 0))
            continue; // names nothing
        placing.noted.push_back(entry);
        placing.words.push_back(uint32_t(at / 4));
    }
    if (!placing.cells.empty()) {
        // The state words among them, in order (repeats are allowed).
        const size_t noted = placing.words.size();
        for (const auto& [at, index] : placing.cells)
            placing.words.push_back(uint32_t(at / 4));
        std::inplace_merge(placing.words.begin(), placing.words.begin() + ptrdiff_t(noted), placing.words.end());
    }
    if (placing.tracing) {
        placing.words.clear();
        for (size_t w = 0; w < bytes / 4; ++w)
            placing.words.push_back(uint32_t(w));
    }
    return placing;
}

void ContextImageWriter::noteAppendedWords(size_t start, bool encoded, const Placing& placing)
{
    // The noted words and the cells each come in position order, so each
    // walk finds its words with a cursor over the ascending words placed.
    size_t cursor = 0;
    auto placedOf = [&](size_t at) -> uint64_t {
        if (!encoded)
            return at;
        const uint32_t word = uint32_t(at / 4);
        if (cursor > 0 && placing.words[cursor - 1] >= word)
            cursor = size_t(std::lower_bound(placing.words.begin(), placing.words.end(), word) - placing.words.begin());
        while (cursor < placing.words.size() && placing.words[cursor] < word)
            ++cursor;
        const uint32_t index = placing.at[cursor];
        return index == ContextImage::NotPlaced ? UINT64_MAX : uint64_t(index) * 4;
    };
    for (const uint64_t entry : placing.noted) {
        const uint64_t placed = placedOf(size_t(entry >> 1));
        if (placed == UINT64_MAX)
            continue;
        // An encoded image holds a module offset as its low 32-bit literal.
        if (encoded || (entry & 1))
            m_module->noteOffsetWord32(start + placed);
        else
            m_module->noteOffsetWord(start + placed);
    }
    cursor = 0;
    for (const auto& [at, index] : placing.cells) {
        const uint64_t placed = placedOf(size_t(at));
        if (placed != UINT64_MAX)
            m_module->noteCellLocationWord(start + placed, index);
    }
    if (!placing.tracing)
        return;
    // Labels by object: the type of the nearest native object at or before
    // the word and the word's offset from it.
    size_t fixup = 0;
    for (size_t w = 0; w < size() / 4; ++w) {
        const size_t at = w * 4;
        const uint64_t placed = placedOf(at);
        if (placed == UINT64_MAX)
            continue;
        while (fixup < m_fixups.size() && m_fixups[fixup].offset <= at)
            ++fixup;
        std::string label;
        if (fixup == 0) {
            label = "context header+" + std::to_string(at);
        } else {
            const ContextTypeFixup& object = m_fixups[fixup - 1];
            label = (object.type ? object.type->name.toStdString() : std::string("?")) + "+" +
                std::to_string(at - object.offset);
        }
        m_module->labelSite(start + placed, label);
    }
}

uint32_t ContextImageWriter::merge(ContextImageWriter* other)
{
    if (other == this || other->m_fixups.empty())
        return 0;
    const size_t shift = size() - HeaderSize;
    const size_t body = other->size() - HeaderSize;
    // The copy overwrites every byte it takes: taken without the zero fill
    // when it fits the room left (the main file's image takes a copy of
    // every compound it uses).
    char* at = KStringBytes::extendInPlace(m_image, body, 1);
    if (at)
        m_data = at - shift - HeaderSize;
    else
        at = allocate(body);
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
    for (const uint64_t entry : other->m_offsetWords)
        m_offsetWords.push_back(entry + (uint64_t(shift) << 1));
    for (const auto& [position, index] : other->m_cellLocations)
        m_cellLocations.emplace_back(position + shift, index);
    return static_cast<uint32_t>(shift + other->m_fixups.front().offset);
}
