#pragma once

// The records the undo writer stores: record i is 4 to 64 KiB of bytes drawn
// from a generator seeded with i, kept under "/file<i>.kivo" of the project
// named on its command line. The killed-writer test makes them again to
// compare what loads.

#include <cstdint>
#include <string>

namespace UndoWriter {

inline std::string record(uint32_t index)
{
    uint64_t state = 0x9E3779B97F4A7C15ull ^ (uint64_t(index) * 0xBF58476D1CE4E5B9ull);
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    next();
    const size_t size = 4096 + size_t(next() % (60 * 1024 + 1));
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        const uint64_t word = next();
        for (size_t j = 0; j < 8 && i + j < size; ++j)
            bytes[i + j] = char(word >> (8 * j));
    }
    return bytes;
}

inline std::string fileName(uint32_t index)
{
    return "/file" + std::to_string(index) + ".kivo";
}

} // namespace UndoWriter
