// System.Range: its debug print and the hidden bound properties compiled
// code reads ($startIndex, $endIndex).

#include "vm/interpreter/intrinsic_operators.h"
#include "vm/stdlib/stdlib_support.h"

#include <ostream>

namespace Ruda {

std::ostream& operator<<(std::ostream& stream, const Range& range)
{
    // Both bounds are printed with three dots between them, so first 2 and last 5 read "2...5".
    return stream << range.first << "..." << range.last;
}

} // namespace Ruda

namespace Ruda::VM::Stdlib {

namespace {

// The receiver cell holds the address of a Range. A null receiver and a zero cell both end as a
// null pointer, which the getters turn into 0.
const Range* rangeIn(const uint64_t* receiver)
{
    return receiver ? reinterpret_cast<const Range*>(uintptr_t(*receiver)) : nullptr;
}

uint64_t startGetter(JSContext*, uint64_t* receiver)
{
    const Range* range = rangeIn(receiver);
    // Going through uint32_t keeps the upper half of the cell clear: a bound of -1 becomes
    // 0xFFFFFFFF, not 64 set bits.
    return range ? uint32_t(range->first) : 0;
}

uint64_t endGetter(JSContext*, uint64_t* receiver)
{
    const Range* range = rangeIn(receiver);
    return range ? uint32_t(range->last) : 0;
}

} // namespace

void registerRangeProperties()
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = RangeType;
    record.typeWord = typeWord(IntType);
    record.name = "$startIndex";
    record.getter = startGetter;
    propertyTable().append(record);
    record.name = "$endIndex";
    record.getter = endGetter;
    propertyTable().append(record);
}

} // namespace Ruda::VM::Stdlib
