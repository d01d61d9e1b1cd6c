/*
 * Copies words and records out of a module's bytes and walks the runs of an encoded image to find
 * its type indices. Reads that would pass the end give zero or a default record.
 */
#include "compiler/tests/support/module_reader.h"

#include "vm/object/context_image.h"

#include <cstring>

uint32_t ModuleReader::word32(size_t at) const
{
    uint32_t value = 0;
    if (at + 4 <= size_t(m_module.length()))
        std::memcpy(&value, m_module.constData() + at, 4);
    return value;
}

uint64_t ModuleReader::word64(size_t at) const
{
    uint64_t value = 0;
    if (at + 8 <= size_t(m_module.length()))
        std::memcpy(&value, m_module.constData() + at, 8);
    return value;
}

CompiledContextRecord ModuleReader::record(size_t at) const
{
    CompiledContextRecord record;
    if (at + sizeof record <= size_t(m_module.length()))
        std::memcpy(&record, m_module.constData() + at, sizeof record);
    return record;
}

std::vector<size_t> ModuleReader::typeIndexPositions(const CompiledContextRecord& record) const
{
    std::vector<size_t> positions;
    // The two low bits are not part of the position and are masked off.
    const size_t start = size_t(record.imageOffset & ~uint64_t(3));
    if (record.isRaw() || start < 4 || start + record.size > size_t(m_module.length()))
        return positions;
    // A size word, then runs: a control word (literal count, zero count and
    // the type bit), the literal words, and after a typed run its index.
    const size_t words = record.size / 4;
    size_t ip = 1;
    while (ip < words) {
        const uint32_t control = word32(start + ip * 4);
        ++ip;
        // Steps over the literals: a control word at 1 with count 3 leaves ip at 5, where a typed
        // run keeps its index. Zero words are not stored, so their count moves nothing.
        ip += control & 0xFFFF;
        if (control & ContextImage::TypeBit) {
            if (ip >= words)
                break;
            positions.push_back(start + ip * 4);
            ++ip;
        }
    }
    return positions;
}
