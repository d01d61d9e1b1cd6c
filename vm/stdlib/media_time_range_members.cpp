// The members programs see on "Video.TimeRange": "start" and "length", in
// seconds. The receiver cell holds the value's address; a read widens the
// stored float to a script number, a write narrows the number to a float.

#include "vm/interpreter/js_context.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/media_time_range.h"

#include <bit>

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t TimeRangeType = idOf(ValueType::TimeRange);

template <float MediaTimeRange::*Field>
uint64_t field(JSContext*, uint64_t* receiver)
{
    const MediaTimeRange* range = boxedReceiver<MediaTimeRange>(receiver);
    return std::bit_cast<uint64_t>(double(range ? range->*Field : 0.0f));
}

template <float MediaTimeRange::*Field>
void setField(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    if (MediaTimeRange* range = boxedReceiver<MediaTimeRange>(receiver))
        range->*Field = float(std::bit_cast<double>(*value));
}

void addProperty(std::string_view name, uint64_t (*getter)(JSContext*, uint64_t*),
    void (*setter)(JSContext*, uint64_t*, const uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = TimeRangeType;
    record.name = name;
    record.typeWord = typeWord(FloatType);
    record.getter = getter;
    record.setter = setter;
    propertyTable().append(record);
}

} // namespace

void registerTimeRangeMembers()
{
    addProperty("start", &field<&MediaTimeRange::start>, &setField<&MediaTimeRange::start>);
    addProperty("length", &field<&MediaTimeRange::length>, &setField<&MediaTimeRange::length>);
}

} // namespace Ruda::VM::Stdlib
