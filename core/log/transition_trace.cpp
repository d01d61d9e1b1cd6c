/*
 * Holds the transitions of a state machine grouped by microstep, and moves them to and from
 * packets. A filled trace is made by fromMicrosteps(), which build() and read() both end in; after
 * that the record is const, so copies of a trace share it. The accessors stand in empty values for
 * the null trace, which lets write() and toString() work without a null check.
 */
#include "core/log/transition_trace.h"

#include "core/log/kc_packet.h"
#include "core/log/kc_packet_reader.h"
#include "core/log/kdebug.h"

#include <string>

namespace Vador {

namespace {

const TransitionTrace::Microsteps& emptyMicrosteps()
{
    // Static, because microsteps() returns a reference that must outlive the call.
    static const TransitionTrace::Microsteps empty;
    return empty;
}

} // namespace

TransitionTrace TransitionTrace::build(const KString& identity, int32_t compoundId, const uint32_t* words, size_t count)
{
    TransitionTrace trace;
    if (!count || !words)
        return trace;
    Microsteps microsteps;
    std::vector<uint32_t> current;
    for (size_t i = 0; i < count; ++i) {
        current.push_back(words[i]);
        // The marked word closes its microstep and keeps its bit. Words 5, 0x80000007, 9 give one
        // microstep of two words, and the 9 stays in current and is dropped.
        if (words[i] & LastOfMicrostepBit) {
            microsteps.push_back(std::move(current));
            current.clear();
        }
    }
    return fromMicrosteps(identity, compoundId, std::move(microsteps));
}

TransitionTrace TransitionTrace::fromMicrosteps(const KString& identity, int32_t compoundId, Microsteps microsteps)
{
    TransitionTrace trace;
    // A record is made even for an empty list, so the result is not null and differs from the null
    // trace under operator==.
    auto record = std::make_shared<Private>();
    record->identity = identity;
    record->compoundId = compoundId;
    record->microsteps = std::move(microsteps);
    trace.d = std::move(record);
    return trace;
}

KString TransitionTrace::identity() const
{
    return d ? d->identity : KString();
}

int32_t TransitionTrace::compoundId() const
{
    return d ? d->compoundId : 0;
}

const TransitionTrace::Microsteps& TransitionTrace::microsteps() const
{
    return d ? d->microsteps : emptyMicrosteps();
}

KString TransitionTrace::toString() const
{
    const size_t n = microsteps().size();
    if (n == 1)
        return KString::fromLiteral("1 microstep");
    return KString::fromUtf8(std::to_string(n) + " microsteps");
}

void TransitionTrace::write(KCPacket& packet) const
{
    const Microsteps& steps = microsteps();
    packet << identity() << compoundId() << uint32_t(steps.size());
    for (const std::vector<uint32_t>& step : steps) {
        packet << uint32_t(step.size());
        for (uint32_t word : step)
            packet << word;
    }
}

bool TransitionTrace::read(KCPacketReader& reader, TransitionTrace* out)
{
    *out = TransitionTrace();
    const KString identity = reader.readString();
    const int32_t compoundId = reader.readInt32();
    const uint32_t count = reader.readUInt32();
    if (reader.overrun())
        return false;
    // These three values are how write() puts down the null trace, so a record holding the same
    // ones also reads back as null.
    if (identity.isEmpty() && compoundId == 0 && count == 0)
        return true;
    // Counts come from the peer: every promised word takes 4 bytes, so a
    // count beyond what is left is refused before anything is reserved.
    auto refuse = [](const char* what, uint32_t n, size_t left) {
        KDebug() << "TransitionTrace: a packet promises " << n << ' ' << what << " with " << left
                 << " bytes left; read as the null trace\n";
        return false;
    };
    // Each microstep needs at least its own 4-byte word count: with 10 bytes left, 2 are possible
    // and 3 are refused. Dividing what is left avoids the overflow that multiplying the count
    // could bring.
    if (count > reader.bytesLeft() / 4)
        return refuse("microsteps", count, reader.bytesLeft());
    Microsteps microsteps(count);
    for (std::vector<uint32_t>& step : microsteps) {
        const uint32_t words = reader.readUInt32();
        if (reader.overrun())
            return false;
        if (words > reader.bytesLeft() / 4)
            return refuse("words", words, reader.bytesLeft());
        // The check above has shown that this many words are there, so the loop needs no overrun
        // test. *out stays null until every microstep has been read.
        step.resize(words);
        for (uint32_t& word : step)
            word = reader.readUInt32();
    }
    *out = fromMicrosteps(identity, compoundId, std::move(microsteps));
    return true;
}

bool TransitionTrace::operator==(const TransitionTrace& other) const
{
    // Covers two null traces as well as copies sharing one record, and spares them the comparison
    // of contents.
    if (d == other.d)
        return true;
    if (!d || !other.d)
        return false;
    return d->identity == other.d->identity && d->compoundId == other.d->compoundId &&
        d->microsteps == other.d->microsteps;
}

} // namespace Vador
