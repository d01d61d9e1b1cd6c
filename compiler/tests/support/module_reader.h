#pragma once

#include "core/string/kstring.h"
#include "vm/object/context_record.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the bytes of a compiled module as the tests check them: header
// words, the compiled context records and the encoded images they name.
class ModuleReader {
public:
    explicit ModuleReader(const KString& module) : m_module(module) { }

    uint32_t word32(size_t at) const;
    uint64_t word64(size_t at) const;
    // The main component's record and the static part's, from the header.
    CompiledContextRecord rootRecord() const { return record(RootRecordOffset); }
    CompiledContextRecord staticRecord() const { return record(StaticRecordOffset); }
    CompiledContextRecord record(size_t at) const;
    // The module positions of the component type indices an encoded image
    // stores in place of its native objects' vtable words; empty for a raw
    // image or one that does not parse.
    std::vector<size_t> typeIndexPositions(const CompiledContextRecord& record) const;

    static constexpr size_t RootRecordOffset = 8;
    static constexpr size_t StaticRecordOffset = 56;

private:
    KString m_module;
};
