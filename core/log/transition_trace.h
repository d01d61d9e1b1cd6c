#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KCPacket;
class KCPacketReader;

namespace Vador {

// Which transitions a state machine fired, microstep by microstep. A shared,
// never changed record, or null (the empty trace). Each trace word holds the
// transition's index among all transitions of its compilation, a bit for the
// reverse direction of an auto-reversing transition and a bit on the last
// word of a microstep.
class TransitionTrace {
public:
    static constexpr uint32_t TransitionMask = 0x3fffffffu;
    static constexpr uint32_t ReverseBit = 1u << 30;
    static constexpr uint32_t LastOfMicrostepBit = 1u << 31;

    using Microsteps = std::vector<std::vector<uint32_t>>;

    struct Private {
        KString identity; // of the debug data of the machine's compilation
        int32_t compoundId = 0; // the compiled component declaring the machine
        Microsteps microsteps;
    };

    TransitionTrace() = default;

    // The words in firing order, split after each word with the last-word bit;
    // words after the last such word are dropped. No words: the null trace.
    static TransitionTrace build(const KString& identity, int32_t compoundId, const uint32_t* words, size_t count);
    static TransitionTrace fromMicrosteps(const KString& identity, int32_t compoundId, Microsteps microsteps);

    bool isNull() const { return !d; }
    KString identity() const;
    int32_t compoundId() const;
    // The shared empty list for the null trace.
    const Microsteps& microsteps() const;

    // "0 microsteps", "1 microstep", "50 microsteps".
    KString toString() const;

    // Identity, compound id, the microstep count, then per microstep its word
    // count and words. The null trace is an empty string, 0 and 0.
    void write(KCPacket& packet) const;
    // Replaces *out with the trace read from reader. A packet whose counts
    // promise more words than its remaining bytes hold gives the null trace
    // and one debug line; false then, and when the payload ended early.
    static bool read(KCPacketReader& reader, TransitionTrace* out);

    bool operator==(const TransitionTrace& other) const;
    bool operator!=(const TransitionTrace& other) const { return !(*this == other); }

private:
    std::shared_ptr<const Private> d;
};

} // namespace Vador
