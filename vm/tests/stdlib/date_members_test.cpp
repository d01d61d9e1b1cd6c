// The members of DateTime, DateTime.Date and DateTime.TimeZone, reached
// through the registries as compiled code reaches them.

#include "core/string/kstring.h"
#include "core/time/kdatetime.h"
#include "support/value_type_calls.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

using namespace Ruda::VM;
using namespace TestBytecode;

namespace {

using DateTime = KDateTime;
using Date = KDateTime::Date;
using Zone = KDateTime::TimeZone;
// Type indices of the three types. They select members and properties, and tell callStdlibValue
// and loadStdlibValue which type of value to expect back.
constexpr uint32_t DateTimeType = 16;
constexpr uint32_t DateType = 17;
constexpr uint32_t ZoneType = 18;

uint64_t number(double value)
{
    return std::bit_cast<uint64_t>(value);
}
uint64_t integer(int32_t value)
{
    // The conversion through uint32_t leaves the upper half of the cell zero: -1 becomes
    // 0x00000000FFFFFFFF, with no sign extension.
    return uint32_t(value);
}
// The cell is the address of the caller's value, not a copy. The value has to outlive the call,
// and a property store through the cell changes it in place.
template <class T>
uint64_t cellOf(const T& value)
{
    return reinterpret_cast<uintptr_t>(&value);
}
template <class T>
T valueOf(uint64_t cell)
{
    return *reinterpret_cast<const T*>(uintptr_t(cell));
}

// The overload with the given parameter type words, among the members of a
// type (static when isStatic).
int32_t overload(uint32_t type, bool isStatic, const char* name, std::vector<uint64_t> parameters)
{
    Runtime::instance();
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NativeMember& r = table[int32_t(i)];
        // A static member is matched by its owner type and an instance member by its receiver
        // type, so the same name can be looked up on either side.
        if (r.owner != StdlibOwner::TypeMembers || r.name != name ||
            (isStatic ? r.staticOwnerType : r.receiverType) != type)
            continue;
        // Entry 0 is the result and is skipped; the list ends at the entry whose type word and
        // flags are both zero. The words must match in number and order, so an empty list finds
        // "now" without arguments and {S} finds the one that takes a zone name.
        std::vector<uint64_t> words;
        for (const NativeSignatureEntry* e = r.signature + 1; e->typeWord || e->flags; ++e)
            words.push_back(e->typeWord);
        if (words == parameters)
            return int32_t(i);
    }
    ADD_FAILURE() << name;
    return -1;
}

// Type words of the parameters, each a type index times 16: S is 6 * 16 = 96, D is 16 * 16 = 256,
// Dt is 17 * 16 = 272 and Z is 18 * 16 = 288.
constexpr uint64_t I = 32, F = 80, S = 96, D = 256, Dt = 272, Z = 288;

// Fixes the current time for the life of the object. The override is global, so the destructor
// replaces it with a default KDateTime; an override set earlier is not brought back.
struct DemoTime {
    DemoTime() { KDateTime::setNowOverride(KDateTime::demoDateTime()); }
    ~DemoTime() { KDateTime::setNowOverride(KDateTime()); }
};

TEST(DateMembers, DateTime)
{
    // A constructor is registered as a static member with an empty name. Its seconds are a Float,
    // and 17.5 is split into second 17 and millisecond 500.
    const DateTime t = callStdlibValue<DateTime>(overload(DateTimeType, true, "", {I, I, I, I, I, F}), 16, 0,
        {integer(2017), integer(6), integer(6), integer(11), integer(52), number(17.5)});
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(DateTimeType, "millisecond"), cellOf(t)), 500u);
    const KString pattern("HH:mm:ss.SSS");
    EXPECT_EQ(callStdlibValue<KString>(overload(DateTimeType, false, "format", {S}), 6, cellOf(t), {cellOf(pattern)}),
        KString("11:52:17.500"));
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(DateTimeType, "isValid"), cellOf(t)), 1u);

    // Operators in seconds.
    const DateTime later =
        callStdlibValue<DateTime>(overload(DateTimeType, false, "%operator+", {F}), 16, cellOf(t), {number(1.5)});
    EXPECT_EQ(later.microseconds() - t.microseconds(), 1500000);
    // The receiver is the left operand: t minus a time 1.5 s later is -1.5.
    EXPECT_EQ(
        std::bit_cast<double>(callStdlib(overload(DateTimeType, false, "%operator-", {D}), cellOf(t), {cellOf(later)})),
        -1.5);
    EXPECT_EQ(callStdlib(overload(DateTimeType, false, "%operator<", {D}), cellOf(t), {cellOf(later)}), 1u);
    EXPECT_EQ(callStdlib(overload(DateTimeType, false, "%operator>=", {D}), cellOf(t), {cellOf(later)}), 0u);

    // Writes move the value on.
    DateTime stored = t;
    // The cell points at the copy, so the write lands in stored and t keeps its value. Month 13 of
    // 2017 runs over into January 2018.
    storeStdlibProperty(findTypeProperty(DateTimeType, "month"), cellOf(stored), integer(13));
    EXPECT_EQ(stored.month(), 1);
    EXPECT_EQ(stored.year(), 2018);
    // 1000 ms carry into the seconds: 17 becomes 18 and the millisecond 0.
    storeStdlibProperty(findTypeProperty(DateTimeType, "millisecond"), cellOf(stored), integer(1000));
    EXPECT_EQ(stored.millisecond(), 0);
    EXPECT_EQ(stored.second(), 18);

    const DateTime epoch =
        callStdlibValue<DateTime>(overload(DateTimeType, true, "fromUnixTime", {F}), 16, 0, {number(0)});
    EXPECT_EQ(callStdlibValue<KString>(overload(DateTimeType, false, "toISOString", {}), 6, cellOf(epoch), {}),
        KString("1970-01-01T00:00:00.000Z"));
    // A number of seconds far outside the range of dates gives an invalid DateTime instead of a
    // wrapped one.
    const DateTime far =
        callStdlibValue<DateTime>(overload(DateTimeType, true, "fromUnixTime", {F}), 16, 0, {number(1e300)});
    EXPECT_FALSE(far.isValid());
}

TEST(DateMembers, NowFollowsTheDemoTime)
{
    const DemoTime demo;
    // The second round shows that reading the time does not use up the override.
    for (int i = 0; i < 2; ++i) {
        const DateTime now = callStdlibValue<DateTime>(overload(DateTimeType, true, "now", {}), 16, 0, {});
        EXPECT_EQ(now.year(), 2017);
        EXPECT_EQ(now.hour(), 11);
        EXPECT_EQ(now.minute(), 52);
        const Date today = callStdlibValue<Date>(overload(DateType, true, "today", {}), 17, 0, {});
        EXPECT_EQ(today.day(), 6);
        EXPECT_EQ(today.month(), 6);
    }
    // An unknown zone name is no error for "now", which still returns a valid time. The zone made
    // from that name reports itself invalid, yet carries the name of UTC.
    const KString nowhere("Nowhere/Unknown");
    const DateTime utc = callStdlibValue<DateTime>(overload(DateTimeType, true, "now", {S}), 16, 0, {cellOf(nowhere)});
    EXPECT_TRUE(utc.isValid());
    const Zone zone = callStdlibValue<Zone>(overload(ZoneType, true, "", {S}), 18, 0, {cellOf(nowhere)});
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(ZoneType, "isValid"), cellOf(zone)), 0u);
    EXPECT_EQ(loadStdlibValue<KString>(findTypeProperty(ZoneType, "name"), 6, cellOf(zone)), Zone::utc().name());
}

TEST(DateMembers, DateAndZone)
{
    // 2020 is a leap year, so February ends on the 29th and day 30 runs over to 1 March.
    const Date d =
        callStdlibValue<Date>(overload(DateType, true, "", {I, I, I}), 17, 0, {integer(2020), integer(2), integer(30)});
    EXPECT_EQ(d.month(), 3);
    EXPECT_EQ(d.day(), 1);
    const Date before =
        callStdlibValue<Date>(overload(DateType, false, "%operator-", {I}), 17, cellOf(d), {integer(1)});
    EXPECT_EQ(before.day(), 29);
    // The parameter type picks the overload: a Date minus an Int is a Date, and a Date minus a
    // Date is a whole number of days.
    EXPECT_EQ(callStdlib(overload(DateType, false, "%operator-", {Dt}), cellOf(d), {cellOf(before)}), 1u);
    EXPECT_EQ(callStdlib(overload(DateType, false, "%operator>", {Dt}), cellOf(d), {cellOf(before)}), 1u);
    // 31 days of January, 29 of February and 1 of March make 61.
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(DateType, "dayOfYear"), cellOf(d)), 61u);

    const KString berlin("Europe/Berlin");
    const Zone zone = callStdlibValue<Zone>(overload(ZoneType, true, "", {S}), 18, 0, {cellOf(berlin)});
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(ZoneType, "isValid"), cellOf(zone)), 1u);
    const DateTime summer = DateTime(2020, 7, 1, 12, 0, 0, Zone::utc());
    // The Int result lies in the low 32 bits of the cell, so it is narrowed before the comparison.
    // Berlin is two hours ahead of UTC in July, which is 7200 seconds.
    EXPECT_EQ(int32_t(callStdlib(overload(ZoneType, false, "offset", {D}), cellOf(zone), {cellOf(summer)})), 7200);
    // The hour and minute are local to the zone passed in, so they read back unchanged, and the
    // result keeps that zone.
    const DateTime noon = callStdlibValue<DateTime>(overload(DateType, false, "time", {I, I, F, Z}), 16, cellOf(d),
        {integer(12), integer(30), number(0), cellOf(zone)});
    EXPECT_EQ(noon.hour(), 12);
    EXPECT_EQ(noon.minute(), 30);
    EXPECT_EQ(loadStdlibValue<Zone>(findTypeProperty(DateTimeType, "timeZone"), 18, cellOf(noon)).name(), berlin);
}

} // namespace
