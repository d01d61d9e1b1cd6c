/*
 * Checks date and time values from construction through formatting, parsing and zone changes,
 * mostly against fixed expected text and fields. A value is an instant counted in microseconds,
 * shown through a time zone, and whatever does not fit the count becomes invalid instead of
 * wrapping. Dates without a time go through the same range and calendar checks. Two pieces of
 * process-wide state matter: the override for the current time, which its test clears again, and
 * the local zone, which is tested in a child process.
 */
#include "core/tests/support/string_bytes.h"
#include "core/time/kdatetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string s(const KString& text)
{
    return KivoTest::stdText(text);
}

// The zone is built on first use and then shared by the tests, which therefore must not depend on
// owning it.
const KDateTime::TimeZone& berlin()
{
    static const KDateTime::TimeZone zone("Europe/Berlin");
    return zone;
}

} // namespace

TEST(DateTime, CalendarFieldsNormaliseAndResolve)
{
    const KDateTime::TimeZone utc = KDateTime::TimeZone::utc();
    // Month 13 of 2017 carries into January 2018.
    const KDateTime carry(2017, 13, 1, 0, 0, 0, utc);
    EXPECT_EQ(carry.year(), 2018);
    EXPECT_EQ(carry.month(), 1);
    EXPECT_EQ(carry.day(), 1);
    KDateTime march(2017, 3, 15, 10, 0, 0, utc);
    // Day 0 is the day before the 1st, so March steps back to 28 February.
    march.setDay(0);
    EXPECT_EQ(march.month(), 2);
    EXPECT_EQ(march.day(), 28);
    KDateTime january(2017, 1, 31, 0, 0, 0, utc);
    // The day is kept while the month changes: 31 February 2017 is three days past the 28th, which
    // makes it 3 March.
    january.setMonth(2);
    EXPECT_EQ(january.month(), 3);
    EXPECT_EQ(january.day(), 3);

    ASSERT_TRUE(berlin().isValid());
    // 2021-03-28: clocks go from 02:00 to 03:00; 2021-10-31: from 03:00 back to 02:00.
    EXPECT_EQ(KDateTime(2021, 3, 28, 12, 0, 0, berlin()).hour(), 12);
    // 02:30 does not exist on this day. It resolves to the end of the gap, 03:00, and the 30
    // minutes are not carried over.
    const KDateTime gap(2021, 3, 28, 2, 30, 0, berlin());
    EXPECT_EQ(gap.hour(), 3);
    EXPECT_EQ(gap.minute(), 0);
    const KDateTime repeated(2021, 10, 31, 2, 30, 0, berlin());
    EXPECT_EQ(repeated.toUTC().hour(), 0); // the earlier instant, still +02:00
    EXPECT_EQ(repeated.timeZone().abbreviationAt(repeated).toStdString(), "CEST");

    // Fields round down, not towards zero: -1500 microseconds lies in millisecond -2, which is 998
    // of the last second of 1969.
    const KDateTime before = KDateTime::fromMicroseconds(-1500);
    EXPECT_EQ(before.year(), 1969);
    EXPECT_EQ(before.second(), 59);
    EXPECT_EQ(before.millisecond(), 998);
    EXPECT_EQ(s(before.format("SSS")), "998");

    const KDateTime invalid;
    EXPECT_FALSE(invalid.isValid());
    // An invalid value still answers field queries, reading as the epoch, so a plausible year is
    // no proof of validity.
    EXPECT_EQ(invalid.year(), 1970);
    KDateTime set;
    // Setting a field on an invalid value starts from the epoch and makes it valid: 5 ms gives
    // 5000 microseconds.
    set.setMillisecond(5);
    EXPECT_TRUE(set.isValid());
    EXPECT_EQ(set.microseconds(), 5000);
}

TEST(DateTime, FormatPatterns)
{
    const KDateTime::TimeZone utc = KDateTime::TimeZone::utc();
    const KDateTime t(2017, 6, 6, 11, 52, 17.25, utc);
    struct Case {
        const char* pattern;
        const char* out;
    };
    // Tokens are taken from the left, longest first, and letters that form no token are copied.
    // "YYY" is YY then a plain Y, and "SSSS" is SSS (250) then S (2). Quotes enclose literal text,
    // a doubled quote inside them gives one apostrophe, and an unclosed quote runs to the end. 6
    // June is day 151 + 6 = 157 of 2017.
    const Case cases[] = {
        {"ddd, MMM Do YYYY", "Tue, Jun 6th 2017"},
        {"'at' HH:mm", "at 11:52"},
        {"'it''s' h a", "it's 11 am"},
        {"YYY", "17Y"},
        {"SSSS", "2502"},
        {"DDo", "06o"},
        {"DDDo DDDD", "157th 157"},
        {"dddd dd d do E", "Tuesday Tu 2 2nd 2"},
        {"MMMM MM Mo Q Qo", "June 06 6th 2 2nd"},
        {"W Wo WW GGGG", "23 23rd 23 2017"},
        {"A aa hh", "AM a.m. 11"},
        {"Z ZZ", "+00:00 +0000"},
        {"X x", "1496749937 1496749937250"},
        {"'open", "open"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(t.format(c.pattern)), c.out) << c.pattern;

    EXPECT_EQ(s(KDateTime(5, 1, 1, 0, 0, 0, utc).format("YY")), "05");
    // The sign stands in front of the two padded digits, so year -3 gives three characters.
    EXPECT_EQ(s(KDateTime(-3, 1, 1, 0, 0, 0, utc).format("YY")), "-03");
    const KDateTime::TimeZone kolkata("Asia/Kolkata");
    const KDateTime india = t.toTimeZone(kolkata);
    EXPECT_EQ(s(india.format("Z ZZ")), "+05:30 +0530");
    EXPECT_EQ(s(KDateTime(2017, 6, 6, 0, 0, 0, utc).format("h A")), "12 AM");
    // A date has no time of day, so the time tokens stay in the output as plain text.
    EXPECT_EQ(s(KDateTime::Date(2017, 6, 6).format("YYYY-MM-DD HH:mm")), "2017-06-06 HH:mm");
    EXPECT_EQ(s(KDateTime::Date(2017, 6, 6).toString()), "Tue Jun 6 2017");
    EXPECT_EQ(s(KDateTime::ordinalSuffix(111)), "st");
    EXPECT_EQ(s(KDateTime::ordinalSuffix(12)), "th");
    EXPECT_EQ(s(KDateTime::ordinalSuffix(22)), "nd");
}

TEST(DateTime, IsoText)
{
    const KDateTime::TimeZone utc = KDateTime::TimeZone::utc();
    const KDateTime t(2017, 6, 6, 9, 52, 17, utc);
    EXPECT_EQ(s(t.toISOString()), "2017-06-06T09:52:17.000Z");
    EXPECT_EQ(s(t.toTimeZone(berlin()).toISOString()), "2017-06-06T11:52:17.000+02:00");
    // The Z suffix belongs to the utc() zone. A named zone prints a numeric offset even when that
    // is zero.
    EXPECT_EQ(s(t.toTimeZone(KDateTime::TimeZone("Etc/UTC")).toISOString()), "2017-06-06T09:52:17.000+00:00");

    EXPECT_FALSE(KDateTime::parseISOString("").isValid());
    const KDateTime year = KDateTime::parseISOString("2020");
    EXPECT_TRUE(year.isValid());
    EXPECT_EQ(s(year.toISOString()), "2020-01-01T00:00:00.000Z");
    const KDateTime full = KDateTime::parseISOString("2020-05-06T07:08:09.25+02:00");
    ASSERT_TRUE(full.isValid());
    EXPECT_EQ(full.hour(), 7);
    EXPECT_EQ(full.second(), 9);
    EXPECT_EQ(full.millisecond(), 250);
    EXPECT_EQ(full.timeZone().offsetAt(full), 7200);
    EXPECT_EQ(s(full.toISOString()), "2020-05-06T07:08:09.250+02:00");
    // A negative offset is added to reach UTC: 07:08 plus 1:30 is 08:38.
    EXPECT_EQ(KDateTime::parseISOString("2020-05-06T07:08:09-01:30").toUTC().hour(), 8);
    EXPECT_EQ(s(KDateTime::parseISOString("2020-05-06T07:08:09Z").toISOString()), "2020-05-06T07:08:09.000Z");
    // Digits beyond the precision held are accepted and do not make the text invalid.
    EXPECT_EQ(KDateTime::parseISOString("2020-05-06T07:08:09.1234567891Z").millisecond(), 123);

    // A space may stand for the T, and blanks may follow the date.
    struct Good {
        const char* text;
        const char* iso;
    };
    // Text without an offset is read as UTC, which is why the first row comes back with a Z.
    const Good good[] = {
        {"2020-05-06 07:08:09", "2020-05-06T07:08:09.000Z"},
        {"2020-05-06 07:08:09.5-01:00", "2020-05-06T07:08:09.500-01:00"},
        {"2020-05-06T07:08:09Z \t\r\n", "2020-05-06T07:08:09.000Z"},
        {"2020-05-06 ", "2020-05-06T00:00:00.000Z"},
        {"2020 ", "2020-01-01T00:00:00.000Z"},
        {"2020-05-06T07:08:09+02:00  ", "2020-05-06T07:08:09.000+02:00"},
    };
    for (const Good& g : good) {
        const KDateTime t = KDateTime::parseISOString(g.text);
        EXPECT_TRUE(t.isValid()) << g.text;
        EXPECT_EQ(s(t.toISOString()), g.iso) << g.text;
    }

    // Text that is not a date at all, that has other text left over, or whose
    // year lies beyond what a value holds, is invalid.
    for (const char* bad : {"hello", "-05", " ", "2020-05-06T07:08:09Zjunk", "99999999999",
             "2020-05-06T07:08:09+02:00x", "2020-05-06 junk", "2020-05-06  07:08", "999999999", "294248"})
        EXPECT_FALSE(KDateTime::parseISOString(bad).isValid()) << bad;
}

TEST(DateTime, InstantsBeyondTheCountAreInvalid)
{
    const KDateTime::TimeZone utc = KDateTime::TimeZone::utc();
    // The microsecond count spans -290308-12-21T19:59:05Z to 294247-01-10T04:00:54Z.
    const KDateTime last(294247, 1, 10, 4, 0, 54, utc);
    ASSERT_TRUE(last.isValid());
    EXPECT_EQ(last.year(), 294247);
    // The lowest count falls inside second 05, at about 05.224, so 06 is the first whole second
    // that fits and 05 itself is rejected below.
    const KDateTime first(-290308, 12, 21, 19, 59, 6, utc);
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.year(), -290308);
    // INT64_MAX / 1000 milliseconds becomes a count ending in 775000, under the limit's 775807.
    // One millisecond more ends in 776000 and overflows, as a case below checks.
    EXPECT_TRUE(KDateTime::fromMilliseconds(INT64_MAX / 1000).isValid());
    EXPECT_TRUE(KDateTime::fromMilliseconds(INT64_MIN / 1000).isValid());

    KDateTime moved = last;
    moved.setYear(2000000000);
    KDateTime later = last;
    later.setMillisecond(999); // past the last microsecond by a few hundred milliseconds
    // These are the outermost days whose midnight still fits, so a single step outwards from
    // either must turn it invalid.
    KDateTime::Date lastDay(294247, 1, 10);
    KDateTime::Date firstDay(-290308, 12, 22);
    ASSERT_TRUE(lastDay.isValid());
    ASSERT_TRUE(firstDay.isValid());
    lastDay.addDays(1);
    firstDay.subtractDays(1);
    // Each entry leaves the range by another route: constructor, conversion from another unit,
    // setter or arithmetic. The count reaches about 9.22e12 seconds either way, so 1e13 and -1e14
    // both lie outside. NaN has no place on the count and is invalid too.
    const KDateTime beyond[] = {
        KDateTime(2000000000, 1, 1, 0, 0, 0, utc),
        KDateTime(-2000000000, 1, 1, 0, 0, 0, utc),
        KDateTime(294247, 1, 10, 4, 0, 55, utc),
        KDateTime(-290308, 12, 21, 19, 59, 5, utc),
        KDateTime(294247, 1, 10, 4, 0, 54, KDateTime::TimeZone("America/New_York")), // the offset moves it out
        KDateTime(2020, 2000000000, 1, 0, 0, 0, utc), // months carry into the year
        KDateTime::fromMilliseconds(INT64_MAX),
        KDateTime::fromMilliseconds(INT64_MIN),
        KDateTime::fromMilliseconds(INT64_MAX / 1000 + 1),
        KDateTime::fromTimeT(std::numeric_limits<time_t>::max()),
        KDateTime::fromSeconds(1e300),
        KDateTime::fromSeconds(std::nan("")),
        KDateTime::fromSeconds(0).addedSeconds(-1e14),
        moved,
        later,
        last.withTime(23, 0, 0),
        KDateTime::fromSeconds(0).addedSeconds(1e13),
    };
    for (size_t i = 0; i < std::size(beyond); ++i)
        EXPECT_FALSE(beyond[i].isValid()) << "case " << i << ": " << beyond[i].microseconds();
    EXPECT_FALSE(KDateTime::Date(3000000000LL, 1, 1).isValid());
    // Cut to 32 bits this year would become -1, which is in range, so the check has to see the
    // full 64-bit value.
    EXPECT_FALSE(KDateTime::Date(INT64_MAX, 12, 31).isValid());
    EXPECT_FALSE(lastDay.isValid());
    EXPECT_FALSE(firstDay.isValid());
    KDateTime::Date far(2020, 1, 1);
    // INT32_MAX days is about 5.9 million years, far past the last year that fits.
    far.addDays(INT32_MAX);
    EXPECT_FALSE(far.isValid());
}

TEST(DateTime, HttpDates)
{
    // The three texts are the same instant in the three date forms of HTTP. The two-digit year 94
    // has to come out as 1994.
    for (const char* text :
        {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
        // The flag starts at the opposite of the expected result, here and in the loop below, so a
        // parser that left it untouched would fail.
        bool ok = false;
        const KDateTime t = KDateTime::parseHttpDate(text, &ok);
        EXPECT_TRUE(ok) << text;
        EXPECT_EQ(s(t.toISOString()), "1994-11-06T08:49:37.000Z") << text;
    }
    // Matching is strict: a one-digit day, a lower-case weekday, a zone other than GMT, or a full
    // weekday name in the third form is each enough to reject the text.
    for (const char* text :
        {"Sun, 6 Nov 1994 08:49:37 GMT", "sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 UTC",
            "Sunday Nov  6 08:49:37 1994", "", "Sun", "Sun, 06 Xyz 1994 08:49:37 GMT"}) {
        bool ok = true;
        EXPECT_FALSE(KDateTime::parseHttpDate(text, &ok).isValid()) << text;
        EXPECT_FALSE(ok) << text;
    }
}

TEST(DateTime, IsoWeeksAndDates)
{
    struct Case {
        int y, m, d, week;
        int64_t weekYear;
    };
    // An ISO week belongs to the year that holds its Thursday. 3 January 2021 is a Sunday whose
    // Thursday was 31 December 2020, hence week 53 of 2020. 30 December 2019 is a Monday whose
    // Thursday is 2 January, hence week 1 of 2020.
    const Case cases[] = {
        {2021, 1, 3, 53, 2020}, {2019, 12, 30, 1, 2020}, {2015, 12, 31, 53, 2015}, {2017, 6, 6, 23, 2017}};
    for (const Case& c : cases) {
        const KDateTime::Date date(c.y, c.m, c.d);
        EXPECT_EQ(date.weekNumber(), c.week) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(KDateTime::isoWeekYear(c.y, c.m, c.d), c.weekYear);
    }
    EXPECT_TRUE(KDateTime::isLeapYear(2000));
    EXPECT_FALSE(KDateTime::isLeapYear(1900));

    KDateTime::Date date(2020, 2, 28);
    date.addDays(1);
    EXPECT_EQ(date.day(), 29);
    EXPECT_EQ(date.addedDays(1).month(), 3);
    // 2020 is a leap year: 31 days of January and 29 of February make 60.
    EXPECT_EQ(KDateTime::Date(2020, 3, 1).daysSince(KDateTime::Date(2020, 1, 1)), 60);
    const KDateTime late(2020, 5, 6, 23, 30, 0, berlin());
    EXPECT_EQ(KDateTime::Date(late).day(), 6); // the day it shows in its own zone
    EXPECT_EQ(late.toUTC().date().day(), 6);
    // 23:30 in Berlin is 21:30 UTC, still the 6th in both. An hour later it is 00:30 on the 7th in
    // Berlin.
    EXPECT_EQ(late.addedSeconds(3600).date().day(), 7);
    const KDateTime onDate = KDateTime::Date(2020, 5, 6).toDateTime(berlin(), 12, 0, 0);
    EXPECT_EQ(onDate.toUTC().hour(), 10);
}

TEST(DateTime, EqualityNowAndZones)
{
    const KDateTime t = KDateTime::fromSeconds(1000.5);
    // Equality and hash depend on the instant and not on the zone it is shown in, so equal values
    // in different zones share a hash.
    EXPECT_TRUE(t == t.toLocal());
    EXPECT_EQ(t.hash(), t.toTimeZone(berlin()).hash());
    EXPECT_EQ(t.toMilliseconds(), 1000500);
    EXPECT_DOUBLE_EQ(t.secondsSince(KDateTime::fromSeconds(1000)), 0.5);
    int64_t rest = 0;
    // The difference of 172805 seconds splits into 2 whole days and 5 seconds, and the rest is
    // given in microseconds.
    EXPECT_EQ(KDateTime::fromSeconds(0).daysTo(KDateTime::fromSeconds(86400 * 2 + 5), &rest), 2);
    EXPECT_EQ(rest, 5000000);

    EXPECT_FALSE(KDateTime::TimeZone("No/Such_Zone").isValid());
    // An unknown name gives a zone that is invalid yet equal to UTC, so comparing with utc() does
    // not reveal a failed lookup.
    EXPECT_TRUE(KDateTime::TimeZone("No/Such_Zone") == KDateTime::TimeZone::utc());
    EXPECT_TRUE(KDateTime::TimeZone("Europe/Berlin") == berlin());
    EXPECT_EQ(s(berlin().name()), "Europe/Berlin");

    const KDateTime demo = KDateTime::demoDateTime();
    KDateTime::setNowOverride(demo);
    EXPECT_TRUE(KDateTime::now() == demo);
    EXPECT_EQ(KDateTime::Date::today().day(), 6);
    // currentDateTime reads the real clock and ignores the override that now() follows.
    EXPECT_FALSE(KDateTime::currentDateTime() == demo);
    // An invalid value clears the override. Without this, later tests in the same process would go
    // on seeing the fixed time.
    KDateTime::setNowOverride(KDateTime());
    EXPECT_FALSE(KDateTime::now() == demo);
}

// Run in a child process of its own with TZ set, since the local zone is
// loaded once per process.
TEST(DateTime, LocalZoneFromTheEnvironment)
{
    // The test plays two parts. The parent finds this variable unset and starts its own program
    // again; the child finds it set, does the real checks and returns before it could fork in
    // turn.
    const char* expected = std::getenv("KIVO_EXPECT_LOCAL_ZONE");
    if (expected) {
        EXPECT_EQ(KDateTime::TimeZone::local().name().toStdString(), expected);
        EXPECT_EQ(KDateTime(2017, 6, 6, 12, 0, 0).toUTC().hour(), 3); // Tokyo is 9 hours ahead
        return;
    }
    const std::string self = "/proc/self/exe";
    char path[4096];
    // readlink does not terminate the path, so one byte is kept free for the zero written below.
    const ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
    ASSERT_GT(n, 0);
    path[n] = '\0';
    const int child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Both variables are set after the fork, so the parent's environment stays unchanged. The
        // expected zone name lacks the leading colon of the TZ value.
        setenv("TZ", ":Asia/Tokyo", 1);
        setenv("KIVO_EXPECT_LOCAL_ZONE", "Asia/Tokyo", 1);
        // Replacing the process image drops any local zone the parent had already loaded. The
        // filter limits the child to this one test.
        execl(path, path, "--gtest_filter=DateTime.LocalZoneFromTheEnvironment", static_cast<char*>(nullptr));
        // Reached when execl fails. Leaving at once keeps the child from running on as a second
        // copy of the parent's test run, and 127 makes the parent's check fail.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A failed check in the child shows up as a non-zero exit status, while a crash by signal is
    // caught by WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
