// The members programs see on "DateTime", "DateTime.Date" and
// "DateTime.TimeZone": constructors, static functions, properties, instance
// functions and operators over the core's KDateTime. Date and zone arguments
// arrive as the addresses of the values the VM stores; such results are
// copies in the runtime's pool.

#include "core/time/kdatetime.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"

namespace Ruda::VM::Stdlib {

namespace {

using DateTime = KDateTime;
using Date = KDateTime::Date;
using Zone = KDateTime::TimeZone;

// The bare ids go into the receiver and owner fields of the records, while the words below, built
// from them by typeWord, describe values in signatures and properties. The two forms are not
// interchangeable.
constexpr uint32_t DateTimeType = idOf(ValueType::DateTime);
constexpr uint32_t DateType = idOf(ValueType::Date);
constexpr uint32_t ZoneType = idOf(ValueType::TimeZone);

constexpr uint64_t BoolWord = typeWord(BoolType);
constexpr uint64_t IntWord = typeWord(IntType);
constexpr uint64_t FloatWord = typeWord(FloatType);
constexpr uint64_t StringWord = typeWord(StringType);
constexpr uint64_t DateTimeWord = typeWord(DateTimeType);
constexpr uint64_t DateWord = typeWord(DateType);
constexpr uint64_t ZoneWord = typeWord(ZoneType);

// Builds a zone from the name in a string argument. The overloads that take a zone by name go
// through here, except Date.today, which passes the string on itself.
Zone zoneNamed(const JSContext* call, uint32_t index)
{
    return Zone(stringAt(call, index));
}

using Call = void (*)(JSContext*);
using Getter = uint64_t (*)(JSContext*, uint64_t*);
using Setter = void (*)(JSContext*, uint64_t*, const uint64_t*);

// Adds a property for one of the three types. Leaving out the setter registers it without a write
// path, as for dayOfWeek or isValid.
void addProperty(uint32_t type, std::string_view name, uint64_t word, Getter getter, Setter setter = nullptr)
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = type;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    record.setter = setter;
    propertyTable().append(record);
}

// Registers a function called on the type itself. An empty name registers a constructor, and the
// first entry of types is the result, so {{D, 0}, {Dt, 0}} takes one date and returns a DateTime.
void addStatic(uint32_t type, std::string_view name, std::initializer_list<NativeSignatureEntry> types, Call call)
{
    NativeMember record;
    record.staticOwnerType = type;
    appendTypeMember(record, name, NativeMember::Const, types, call);
}

// Registers a function called on a value. Setting receiverType instead of staticOwnerType is what
// makes the implementation find its value through boxedSelf, with the arguments still counted from
// 0.
void addInstance(uint32_t type, std::string_view name, std::initializer_list<NativeSignatureEntry> types, Call call)
{
    NativeMember record;
    record.receiverType = type;
    // "%operator" is nine characters long, so "%operator<=" matches and is registered as Hidden,
    // while a name such as "format" stays visible. A new operator must keep this exact prefix.
    const bool isOperator = name.substr(0, 9) == "%operator";
    appendTypeMember(
        record, name, isOperator ? NativeMember::Const | NativeMember::Hidden : NativeMember::Const, types, call);
}

template <class T, class R>
uint64_t readInt(uint64_t* receiver, R (T::*field)() const)
{
    const T* value = boxedReceiver<T>(receiver);
    // Going through int32_t and then uint32_t keeps the upper half of the cell zero: -1 is
    // returned as 0x00000000FFFFFFFF and not as 64 set bits. A null receiver reads as 0.
    return value ? uint32_t(int32_t((value->*field)())) : 0;
}

template <class T, class A>
void writeInt(uint64_t* receiver, const uint64_t* cell, void (T::*setter)(A))
{
    // Only the low 32 bits of the cell count, read back as a signed number, which mirrors readInt.
    // The setter runs on the stored value itself, and a null receiver makes the write do nothing.
    if (T* value = boxedReceiver<T>(receiver))
        (value->*setter)(A(int32_t(uint32_t(*cell))));
}

// Properties: the calendar fields read in the value's own zone; the writable
// ones change the value in place.
#define KIVO_INT_FIELD(Type, field, setter)                                                                            \
    [](JSContext*, uint64_t* r) -> uint64_t { return readInt<Type>(r, &Type::field); },                                \
        [](JSContext*, uint64_t* r, const uint64_t* v) { writeInt<Type>(r, v, &Type::setter); }
// Expands to a getter alone, so addProperty falls back to its null setter. KIVO_INT_FIELD expands
// to two lambdas with a comma between them and so fills both the getter and the setter parameter.
#define KIVO_INT_READ(Type, field) [](JSContext*, uint64_t* r) -> uint64_t { return readInt<Type>(r, &Type::field); }

uint64_t dateTimeValid(JSContext*, uint64_t* r)
{
    // A null receiver counts as invalid, so programs can test the property before they use the
    // value.
    const DateTime* value = boxedReceiver<DateTime>(r);
    return value && value->isValid() ? 1 : 0;
}

void registerDateTime()
{
    // Short names for the type words keep the signature tables below readable. In each table the
    // order of the entries after the first must match the argument indexes that the lambda reads.
    const uint64_t I = IntWord, F = FloatWord, S = StringWord, D = DateTimeWord, Dt = DateWord, Z = ZoneWord;
    // Constructors: a day, a calendar time, a date, a date and a clock time;
    // each in the local zone, a named zone or a given zone.
    addStatic(DateTimeType, "", {{D, 0}, {I, 0}, {I, 0}, {I, 0}},
        [](JSContext* c) { returnBox(c, DateTime(intAt(c, 0), intAt(c, 1), intAt(c, 2))); });
    // This overload and the next have the same argument count and differ only in the type of the
    // last one, a zone name or a zone value. The signature therefore has to state the type
    // exactly, as the lambda reads the cell accordingly.
    addStatic(DateTimeType, "", {{D, 0}, {I, 0}, {I, 0}, {I, 0}, {S, 0}},
        [](JSContext* c) { returnBox(c, DateTime(intAt(c, 0), intAt(c, 1), intAt(c, 2), zoneNamed(c, 3))); });
    addStatic(DateTimeType, "", {{D, 0}, {I, 0}, {I, 0}, {I, 0}, {Z, 0}},
        [](JSContext* c) { returnBox(c, DateTime(intAt(c, 0), intAt(c, 1), intAt(c, 2), boxedArgument<Zone>(c, 3))); });
    // Seconds are a float, unlike hour and minute, so a fraction such as 30.5 reaches the DateTime
    // constructor.
    addStatic(DateTimeType, "", {{D, 0}, {I, 0}, {I, 0}, {I, 0}, {I, 0}, {I, 0}, {F, 0}}, [](JSContext* c) {
        returnBox(c, DateTime(intAt(c, 0), intAt(c, 1), intAt(c, 2), intAt(c, 3), intAt(c, 4), floatAt(c, 5)));
    });
    addStatic(DateTimeType, "", {{D, 0}, {I, 0}, {I, 0}, {I, 0}, {I, 0}, {I, 0}, {F, 0}, {S, 0}}, [](JSContext* c) {
        returnBox(c,
            DateTime(intAt(c, 0), intAt(c, 1), intAt(c, 2), intAt(c, 3), intAt(c, 4), floatAt(c, 5), zoneNamed(c, 6)));
    });
    addStatic(DateTimeType, "", {{D, 0}, {I, 0}, {I, 0}, {I, 0}, {I, 0}, {I, 0}, {F, 0}, {Z, 0}}, [](JSContext* c) {
        returnBox(c,
            DateTime(intAt(c, 0), intAt(c, 1), intAt(c, 2), intAt(c, 3), intAt(c, 4), floatAt(c, 5),
                boxedArgument<Zone>(c, 6)));
    });
    // Only year, month and day are taken from the date; the result is built afresh from these
    // three numbers by the same constructors as above.
    addStatic(DateTimeType, "", {{D, 0}, {Dt, 0}}, [](JSContext* c) {
        const Date& d = boxedArgument<Date>(c, 0);
        returnBox(c, DateTime(int(d.year()), d.month(), d.day()));
    });
    addStatic(DateTimeType, "", {{D, 0}, {Dt, 0}, {S, 0}}, [](JSContext* c) {
        const Date& d = boxedArgument<Date>(c, 0);
        returnBox(c, DateTime(int(d.year()), d.month(), d.day(), zoneNamed(c, 1)));
    });
    addStatic(DateTimeType, "", {{D, 0}, {Dt, 0}, {Z, 0}}, [](JSContext* c) {
        const Date& d = boxedArgument<Date>(c, 0);
        returnBox(c, DateTime(int(d.year()), d.month(), d.day(), boxedArgument<Zone>(c, 1)));
    });
    // The date fills argument 0, so the clock time starts at index 1 here, not at 3 as in the
    // overloads that take year, month and day. A zone, where there is one, follows at index 4.
    addStatic(DateTimeType, "", {{D, 0}, {Dt, 0}, {I, 0}, {I, 0}, {F, 0}}, [](JSContext* c) {
        const Date& d = boxedArgument<Date>(c, 0);
        returnBox(c, DateTime(int(d.year()), d.month(), d.day(), intAt(c, 1), intAt(c, 2), floatAt(c, 3)));
    });
    addStatic(DateTimeType, "", {{D, 0}, {Dt, 0}, {I, 0}, {I, 0}, {F, 0}, {S, 0}}, [](JSContext* c) {
        const Date& d = boxedArgument<Date>(c, 0);
        returnBox(
            c, DateTime(int(d.year()), d.month(), d.day(), intAt(c, 1), intAt(c, 2), floatAt(c, 3), zoneNamed(c, 4)));
    });
    addStatic(DateTimeType, "", {{D, 0}, {Dt, 0}, {I, 0}, {I, 0}, {F, 0}, {Z, 0}}, [](JSContext* c) {
        const Date& d = boxedArgument<Date>(c, 0);
        returnBox(c,
            DateTime(
                int(d.year()), d.month(), d.day(), intAt(c, 1), intAt(c, 2), floatAt(c, 3), boxedArgument<Zone>(c, 4)));
    });

    addProperty(DateTimeType, "isValid", BoolWord, dateTimeValid);
    addProperty(DateTimeType, "dayOfWeek", I, KIVO_INT_READ(DateTime, dayOfWeek));
    addProperty(DateTimeType, "dayOfYear", I, KIVO_INT_READ(DateTime, dayOfYear));
    addProperty(DateTimeType, "year", I, KIVO_INT_FIELD(DateTime, year, setYear));
    addProperty(DateTimeType, "day", I, KIVO_INT_FIELD(DateTime, day, setDay));
    addProperty(DateTimeType, "hour", I, KIVO_INT_FIELD(DateTime, hour, setHour));
    addProperty(DateTimeType, "month", I, KIVO_INT_FIELD(DateTime, month, setMonth));
    addProperty(DateTimeType, "minute", I, KIVO_INT_FIELD(DateTime, minute, setMinute));
    addProperty(DateTimeType, "second", I, KIVO_INT_FIELD(DateTime, second, setSecond));
    addProperty(DateTimeType, "millisecond", I, KIVO_INT_FIELD(DateTime, millisecond, setMillisecond));
    // The date is a separate value in the pool, so changing a field of it does not change the
    // DateTime it was read from. A null receiver gives a default Date.
    addProperty(DateTimeType, "date", Dt, [](JSContext* c, uint64_t* r) -> uint64_t {
        const DateTime* value = boxedReceiver<DateTime>(r);
        return pooledBox(c, value ? value->date() : Date());
    });
    // A null receiver gives UTC, so the program gets a zone object in either case.
    addProperty(DateTimeType, "timeZone", Z, [](JSContext* c, uint64_t* r) -> uint64_t {
        const DateTime* value = boxedReceiver<DateTime>(r);
        return pooledBox(c, value ? value->timeZone() : Zone::utc());
    });

    // The result is a new DateTime returned to the caller. A static function with the same name,
    // registered further down, starts from the current moment instead of a receiver.
    addInstance(DateTimeType, "time", {{D, 0}, {I, 0}, {I, 0}, {F, 0}},
        [](JSContext* c) { returnBox(c, boxedSelf<DateTime>(c).withTime(intAt(c, 0), intAt(c, 1), floatAt(c, 2))); });
    addInstance(DateTimeType, "format", {{S, 0}, {S, 0}},
        [](JSContext* c) { returnString(c, boxedSelf<DateTime>(c).format(stringAt(c, 0))); });
    addInstance(DateTimeType, "toUTC", {{D, 0}}, [](JSContext* c) { returnBox(c, boxedSelf<DateTime>(c).toUTC()); });
    addInstance(
        DateTimeType, "toLocal", {{D, 0}}, [](JSContext* c) { returnBox(c, boxedSelf<DateTime>(c).toLocal()); });
    addInstance(DateTimeType, "toTimeZone", {{D, 0}, {S, 0}},
        [](JSContext* c) { returnBox(c, boxedSelf<DateTime>(c).toTimeZone(zoneNamed(c, 0))); });
    addInstance(DateTimeType, "toTimeZone", {{D, 0}, {Z, 0}},
        [](JSContext* c) { returnBox(c, boxedSelf<DateTime>(c).toTimeZone(boxedArgument<Zone>(c, 0))); });
    addInstance(DateTimeType, "toISOString", {{S, 0}},
        [](JSContext* c) { returnString(c, boxedSelf<DateTime>(c).toISOString()); });
    // The count is converted to double before the division, which keeps the fraction: 1500000
    // microseconds give 1.5 seconds. Integer division would give 1.
    addInstance(DateTimeType, "toUnixTime", {{F, 0}},
        [](JSContext* c) { returnFloat(c, double(boxedSelf<DateTime>(c).microseconds()) / 1000000); });

    addStatic(DateTimeType, "now", {{D, 0}}, [](JSContext* c) { returnBox(c, DateTime::now()); });
    // The current moment is taken first and then converted to the requested zone.
    addStatic(DateTimeType, "now", {{D, 0}, {S, 0}},
        [](JSContext* c) { returnBox(c, DateTime::now().toTimeZone(zoneNamed(c, 0))); });
    addStatic(DateTimeType, "now", {{D, 0}, {Z, 0}},
        [](JSContext* c) { returnBox(c, DateTime::now().toTimeZone(boxedArgument<Zone>(c, 0))); });
    addStatic(DateTimeType, "time", {{D, 0}, {I, 0}, {I, 0}, {F, 0}},
        [](JSContext* c) { returnBox(c, DateTime::now().withTime(intAt(c, 0), intAt(c, 1), floatAt(c, 2))); });
    // The conversion to the zone comes before withTime, so the hour and minute are set on the
    // calendar day of that zone. In the reverse order the clock time would be set first and then
    // shifted by the conversion.
    addStatic(DateTimeType, "time", {{D, 0}, {I, 0}, {I, 0}, {F, 0}, {S, 0}}, [](JSContext* c) {
        returnBox(c, DateTime::now().toTimeZone(zoneNamed(c, 3)).withTime(intAt(c, 0), intAt(c, 1), floatAt(c, 2)));
    });
    addStatic(DateTimeType, "time", {{D, 0}, {I, 0}, {I, 0}, {F, 0}, {Z, 0}}, [](JSContext* c) {
        returnBox(
            c, DateTime::now().toTimeZone(boxedArgument<Zone>(c, 3)).withTime(intAt(c, 0), intAt(c, 1), floatAt(c, 2)));
    });
    addStatic(DateTimeType, "parseISOString", {{D, 0}, {S, 0}},
        [](JSContext* c) { returnBox(c, DateTime::parseISOString(stringAt(c, 0))); });
    addStatic(DateTimeType, "fromUnixTime", {{D, 0}, {F, 0}}, [](JSContext* c) {
        // Seconds that no microsecond count holds (and NaN) give an invalid
        // value rather than an undefined conversion.
        const double micros = floatAt(c, 0) * 1000000;
        // Written as a negated range test because a comparison with NaN is false, so NaN also
        // takes the invalid branch. The limits lie just inside the int64_t range of about 9.22e18,
        // which keeps the cast below defined. The cast drops fractions of a microsecond.
        if (!(micros > -9.2e18 && micros < 9.2e18))
            returnBox(c, DateTime());
        else
            returnBox(c, DateTime::fromMicroseconds(int64_t(micros)));
    });

    const uint64_t B = BoolWord;
    // The four comparisons use the microsecond count that toUnixTime is also derived from, so they
    // order moments in time and do not look at calendar fields.
    addInstance(DateTimeType, "%operator<", {{B, 0}, {D, 0}}, [](JSContext* c) {
        returnBool(c, boxedSelf<DateTime>(c).microseconds() < boxedArgument<DateTime>(c, 0).microseconds());
    });
    addInstance(DateTimeType, "%operator<=", {{B, 0}, {D, 0}}, [](JSContext* c) {
        returnBool(c, boxedSelf<DateTime>(c).microseconds() <= boxedArgument<DateTime>(c, 0).microseconds());
    });
    addInstance(DateTimeType, "%operator>", {{B, 0}, {D, 0}}, [](JSContext* c) {
        returnBool(c, boxedSelf<DateTime>(c).microseconds() > boxedArgument<DateTime>(c, 0).microseconds());
    });
    addInstance(DateTimeType, "%operator>=", {{B, 0}, {D, 0}}, [](JSContext* c) {
        returnBool(c, boxedSelf<DateTime>(c).microseconds() >= boxedArgument<DateTime>(c, 0).microseconds());
    });
    // The number is in seconds and may have a fraction, in contrast to the operators of Date,
    // which count whole days.
    addInstance(DateTimeType, "%operator+", {{D, 0}, {F, 0}},
        [](JSContext* c) { returnBox(c, boxedSelf<DateTime>(c).addedSeconds(floatAt(c, 0))); });
    addInstance(DateTimeType, "%operator-", {{D, 0}, {F, 0}},
        [](JSContext* c) { returnBox(c, boxedSelf<DateTime>(c).subtractedSeconds(floatAt(c, 0))); });
    // The second meaning of minus is chosen by the argument type: a number gives an earlier
    // DateTime, another DateTime gives the distance in seconds as a float.
    addInstance(DateTimeType, "%operator-", {{F, 0}, {D, 0}},
        [](JSContext* c) { returnFloat(c, boxedSelf<DateTime>(c).secondsSince(boxedArgument<DateTime>(c, 0))); });
}

uint64_t dateValid(JSContext*, uint64_t* r)
{
    const Date* value = boxedReceiver<Date>(r);
    return value && value->isValid() ? 1 : 0;
}

// Whole days of 86,400 s between two dates, truncated toward zero.
int32_t daysBetween(const Date& a, const Date& b)
{
    // 86,400 s times 1,000,000 is one day in microseconds. A difference of 129,600,000,000 (a day
    // and a half) gives 1, and the same difference negated gives -1. The division is done in 64
    // bits and only the day count is narrowed.
    return int32_t((a.microseconds() - b.microseconds()) / 86400000000LL);
}

// Follows the pattern of registerDateTime: constructors and static functions, then properties,
// then instance functions and operators. The overloads of "time" lead from a date back to a
// DateTime.
void registerDate()
{
    const uint64_t I = IntWord, F = FloatWord, S = StringWord, D = DateTimeWord, Dt = DateWord, Z = ZoneWord,
                   B = BoolWord;
    addStatic(DateType, "", {{Dt, 0}, {I, 0}, {I, 0}, {I, 0}},
        [](JSContext* c) { returnBox(c, Date(intAt(c, 0), intAt(c, 1), intAt(c, 2))); });
    addStatic(DateType, "today", {{Dt, 0}}, [](JSContext* c) { returnBox(c, Date::today()); });
    // The zone name is passed to today() as a string, whereas the overload below passes a stored
    // zone.
    addStatic(DateType, "today", {{Dt, 0}, {S, 0}}, [](JSContext* c) { returnBox(c, Date::today(stringAt(c, 0))); });
    addStatic(DateType, "today", {{Dt, 0}, {Z, 0}},
        [](JSContext* c) { returnBox(c, Date::today(boxedArgument<Zone>(c, 0))); });
    addProperty(DateType, "isValid", B, dateValid);
    addProperty(DateType, "dayOfWeek", I, KIVO_INT_READ(Date, dayOfWeek));
    addProperty(DateType, "dayOfYear", I, KIVO_INT_READ(Date, dayOfYear));
    addProperty(DateType, "year", I, KIVO_INT_FIELD(Date, year, setYear));
    addProperty(DateType, "month", I, KIVO_INT_FIELD(Date, month, setMonth));
    addProperty(DateType, "day", I, KIVO_INT_FIELD(Date, day, setDay));
    addInstance(DateType, "format", {{S, 0}, {S, 0}},
        [](JSContext* c) { returnString(c, boxedSelf<Date>(c).format(stringAt(c, 0))); });
    addInstance(DateType, "time", {{D, 0}, {I, 0}, {I, 0}, {F, 0}},
        [](JSContext* c) { returnBox(c, boxedSelf<Date>(c).toDateTime(intAt(c, 0), intAt(c, 1), floatAt(c, 2))); });
    // Programs pass the zone last, at index 3, but toDateTime takes it first, so the arguments are
    // reordered here. The overload with a zone value does the same.
    addInstance(DateType, "time", {{D, 0}, {I, 0}, {I, 0}, {F, 0}, {S, 0}}, [](JSContext* c) {
        returnBox(c, boxedSelf<Date>(c).toDateTime(zoneNamed(c, 3), intAt(c, 0), intAt(c, 1), floatAt(c, 2)));
    });
    addInstance(DateType, "time", {{D, 0}, {I, 0}, {I, 0}, {F, 0}, {Z, 0}}, [](JSContext* c) {
        returnBox(c, boxedSelf<Date>(c).toDateTime(boxedArgument<Zone>(c, 3), intAt(c, 0), intAt(c, 1), floatAt(c, 2)));
    });
    addInstance(DateType, "%operator+", {{Dt, 0}, {I, 0}},
        [](JSContext* c) { returnBox(c, boxedSelf<Date>(c).addedDays(intAt(c, 0))); });
    addInstance(DateType, "%operator-", {{Dt, 0}, {I, 0}},
        [](JSContext* c) { returnBox(c, boxedSelf<Date>(c).subtractedDays(intAt(c, 0))); });
    // The receiver is the left operand, so the result is positive when it is the later date.
    addInstance(DateType, "%operator-", {{I, 0}, {Dt, 0}},
        [](JSContext* c) { returnInt(c, daysBetween(boxedSelf<Date>(c), boxedArgument<Date>(c, 0))); });
    // These comparisons use the operators of Date itself, not the microsecond counts as DateTime
    // does.
    addInstance(DateType, "%operator<", {{B, 0}, {Dt, 0}},
        [](JSContext* c) { returnBool(c, boxedSelf<Date>(c) < boxedArgument<Date>(c, 0)); });
    addInstance(DateType, "%operator<=", {{B, 0}, {Dt, 0}},
        [](JSContext* c) { returnBool(c, boxedSelf<Date>(c) <= boxedArgument<Date>(c, 0)); });
    addInstance(DateType, "%operator>", {{B, 0}, {Dt, 0}},
        [](JSContext* c) { returnBool(c, boxedSelf<Date>(c) > boxedArgument<Date>(c, 0)); });
    addInstance(DateType, "%operator>=", {{B, 0}, {Dt, 0}},
        [](JSContext* c) { returnBool(c, boxedSelf<Date>(c) >= boxedArgument<Date>(c, 0)); });
}

void registerZone()
{
    const uint64_t I = IntWord, S = StringWord, D = DateTimeWord, Z = ZoneWord;
    // A name that does not denote a known zone is not rejected here; programs can ask isValid of
    // the result.
    addStatic(ZoneType, "", {{Z, 0}, {S, 0}}, [](JSContext* c) { returnBox(c, zoneNamed(c, 0)); });
    // Offset and abbreviation both take a DateTime, because a zone can have different ones at
    // different moments, for example in summer and in winter.
    addInstance(ZoneType, "offset", {{I, 0}, {D, 0}},
        [](JSContext* c) { returnInt(c, boxedSelf<Zone>(c).offsetAt(boxedArgument<DateTime>(c, 0))); });
    addInstance(ZoneType, "abbreviation", {{S, 0}, {D, 0}},
        [](JSContext* c) { returnString(c, boxedSelf<Zone>(c).abbreviationAt(boxedArgument<DateTime>(c, 0))); });
    addProperty(ZoneType, "isValid", BoolWord, [](JSContext*, uint64_t* r) -> uint64_t {
        const Zone* zone = boxedReceiver<Zone>(r);
        return zone && zone->isValid() ? 1 : 0;
    });
    addProperty(ZoneType, "name", S, [](JSContext* c, uint64_t* r) -> uint64_t {
        const Zone* zone = boxedReceiver<Zone>(r);
        // A null receiver reports the name of a default zone, so the property gives a string in
        // either case.
        return pooledString(c, zone ? zone->name() : Zone().name());
    });
}

#undef KIVO_INT_FIELD
#undef KIVO_INT_READ

} // namespace

// The functions that do the work are local to this file; this and the two functions below are the
// entry points for the rest of the library, one for each type.
void registerDateTimeMembers()
{
    registerDateTime();
}

void registerDateMembers()
{
    registerDate();
}

void registerTimeZoneMembers()
{
    registerZone();
}

} // namespace Ruda::VM::Stdlib
