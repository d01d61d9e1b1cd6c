/*
 * Decodes a state-machine table from raw module bytes into plain vectors. The read goes in layout
 * order: a 32-byte header, 24 bytes for each state, the variable-length transition entries, and
 * last the separate list of untriggered offsets. Every range is checked against the module's
 * length before it is read, and one that does not fit makes the whole read return nothing. The
 * counts of states and entries come from the caller, since they are not taken from the table.
 */
#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// Reads a compiled state-machine table out of module data by the documented
// offsets, independently of the writer, so tests can check it field by field.
struct MachineTable {
    struct StateEntry {
        uint8_t flags = 0;
        uint16_t parentLink = 0;
        uint64_t enteredHandler = 0;
        uint64_t exitedHandler = 0;
    };
    struct Entry {
        uint32_t offset = 0; // from the start of the table
        uint32_t index = 0;
        uint64_t word8 = 0; // bit 0 reverse, bit 1 behaviours, bits 2-63 condition cell
        uint64_t word16 = 0; // bit 0 onlyWhenFullyEntered, bits 2-63 condition function
        uint32_t time = 0;
        uint32_t source = 0;
        uint32_t target = 0;
        uint16_t ancestor = 0;
        uint16_t firstSlot = 0;
        std::vector<uint16_t> values;

        bool reverse() const { return word8 & 1; }
        bool behaviors() const { return word8 & 2; }
        bool onlyWhenFullyEntered() const { return word16 & 1; }
    };

    uint32_t untriggeredCount = 0;
    // Counted from the start of the module data, unlike Entry::offset, which counts from the
    // table.
    uint64_t untriggeredOffset = 0;
    uint16_t slotCount = 0;
    std::vector<StateEntry> states;
    std::vector<Entry> entries;
    std::vector<uint32_t> untriggered;

    // The table at position with stateCount state entries followed by
    // entryCount transition entries; nothing when any of it lies outside.
    static std::optional<MachineTable> read(
        const KString& module, uint64_t position, size_t stateCount, size_t entryCount)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(module.constData());
        const uint64_t size = static_cast<uint64_t>(module.length());
        // Compares the length with what is left after at instead of adding the two, so a huge
        // offset read from the data cannot wrap round and pass.
        auto fits = [&](uint64_t at, uint64_t length) { return at <= size && length <= size - at; };
        // Header and states are checked as one range: two states need 32 + 48 = 80 bytes from
        // position.
        if (position % 8 || !fits(position, 32 + 24 * uint64_t(stateCount)))
            return std::nullopt;
        MachineTable table;
        const uint8_t* base = bytes + position;
        // Fields are copied out with memcpy because the string's bytes need not be aligned for the
        // wider types.
        std::memcpy(&table.untriggeredCount, base + 8, 4);
        std::memcpy(&table.untriggeredOffset, base + 16, 8);
        std::memcpy(&table.slotCount, base + 24, 2);
        for (size_t i = 0; i < stateCount; ++i) {
            const uint8_t* at = base + 32 + 24 * i;
            StateEntry state;
            state.flags = at[0];
            std::memcpy(&state.parentLink, at + 2, 2);
            std::memcpy(&state.enteredHandler, at + 8, 8);
            std::memcpy(&state.exitedHandler, at + 16, 8);
            table.states.push_back(state);
        }
        uint64_t next = 32 + 24 * uint64_t(stateCount);
        for (size_t i = 0; i < entryCount; ++i) {
            // Entries start on 8-byte boundaries relative to the table, and so to the module, as
            // position is itself a multiple of 8.
            next = (next + 7) & ~uint64_t(7);
            // The fixed part has to fit before the value count at byte 40 can be read; the check
            // after it then covers the values, which start at byte 42.
            if (!fits(position + next, 48))
                return std::nullopt;
            const uint8_t* at = base + next;
            Entry entry;
            entry.offset = static_cast<uint32_t>(next);
            std::memcpy(&entry.index, at, 4);
            std::memcpy(&entry.word8, at + 8, 8);
            std::memcpy(&entry.word16, at + 16, 8);
            std::memcpy(&entry.time, at + 24, 4);
            std::memcpy(&entry.source, at + 28, 4);
            std::memcpy(&entry.target, at + 32, 4);
            std::memcpy(&entry.ancestor, at + 36, 2);
            std::memcpy(&entry.firstSlot, at + 38, 2);
            uint16_t n = 0;
            std::memcpy(&n, at + 40, 2);
            if (!fits(position + next, 42 + 2 * uint64_t(n)))
                return std::nullopt;
            for (uint16_t k = 0; k < n; ++k) {
                uint16_t value = 0;
                std::memcpy(&value, at + 42 + 2 * k, 2);
                entry.values.push_back(value);
            }
            table.entries.push_back(entry);
            // With three values the step is 54 bytes; from an aligned start, the rounding at the
            // top of the loop makes it 56.
            next += 48 + 2 * uint64_t(n);
        }
        // With a count of zero the offset is neither checked nor followed, so it may hold
        // anything.
        if (table.untriggeredCount) {
            if (table.untriggeredOffset % 4 || !fits(table.untriggeredOffset, 4 * uint64_t(table.untriggeredCount)))
                return std::nullopt;
            for (uint32_t i = 0; i < table.untriggeredCount; ++i) {
                uint32_t offset = 0;
                std::memcpy(&offset, bytes + table.untriggeredOffset + 4 * i, 4);
                table.untriggered.push_back(offset);
            }
        }
        return table;
    }
};
