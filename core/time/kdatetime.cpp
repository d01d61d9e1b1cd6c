/*
 * Keeps an instant as microseconds since 1970 UTC plus a pointer to a zone, and turns it into
 * calendar fields and text and back through cctz. Reading goes through fields(), which splits the
 * count in the value's zone. Constructors, field setters and parsers fill a Fields and hand it to
 * resolve(), which carries out-of-range numbers and writes the count. A Date holds the UTC
 * midnight of its day and borrows KDateTime's reading and formatting through asDateTime(). A null
 * zone pointer means UTC throughout, and a result that does not fit 64 bits leaves time 0 with the
 * valid flag cleared. The zone tables, the cached local zone and the override of now() are shared
 * by the whole process, behind mutexes or an atomic.
 */
#include "core/time/kdatetime.h"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;

using Seconds = cctz::time_point<cctz::seconds>;
using Micros = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Indexed by month - 1. monthAt() matches these same strings when it reads HTTP dates, so they
// must stay the English abbreviations even if the displayed names change.
const char* const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September",
    "October", "November", "December"};
// Indexed by ISO weekday - 1 (Monday first).
const char* const kDayMin[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
// parseHttpDate() compares against this table and the long one below, so both serve input as well
// as output.
const char* const kDayShort[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kDayLong[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Division that rounds toward negative infinity, where C++ rounds toward zero. One microsecond
// before 1970 is -1: plain division by 1000000 gives second 0, this gives -1, which leaves a
// fraction of 999999. Instants before 1970 need this for their fraction to stay non-negative.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Zones are loaded once per name and kept for the life of the process, so a
// value can hold a plain pointer to its zone.
std::mutex& zonesMutex()
{
    // Allocated and never deleted, so that code running during static destruction can still lock
    // it.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// The zones loaded so far, by address (under zonesMutex).
std::set<const cctz::time_zone*>& loadedZones()
{
    static auto* zones = new std::set<const cctz::time_zone*>;
    return *zones;
}

// Returns the one permanent copy kept for this zone's name, so that equal names share a pointer.
// The lock covers both the map and the address set, which keeps the two in step.
const cctz::time_zone* internZone(const cctz::time_zone& zone)
{
    static auto* zones = new std::map<std::string, const cctz::time_zone*>;
    std::lock_guard<std::mutex> lock(zonesMutex());
    // The lookup adds a null entry for a new name, and the reference lets the code below fill that
    // entry in place.
    const cctz::time_zone*& slot = (*zones)[zone.name()];
    if (!slot) {
        slot = new cctz::time_zone(zone);
        loadedZones().insert(slot);
    }
    return slot;
}

// Looks the address up without following it, so the question can be asked of a pointer whose
// target is in doubt. Null passes because it stands for UTC.
bool isLoadedZone(const cctz::time_zone* zone)
{
    if (!zone)
        return true;
    std::lock_guard<std::mutex> lock(zonesMutex());
    return loadedZones().count(zone) != 0;
}

// This object is not entered in the zone tables: values in UTC hold a null pointer, and zoneOf()
// maps null to this zone when a lookup needs a real one.
const cctz::time_zone& utcZone()
{
    static const cctz::time_zone* utc = new cctz::time_zone(cctz::utc_time_zone());
    return *utc;
}

const cctz::time_zone& zoneOf(const cctz::time_zone* zone)
{
    return zone ? *zone : utcZone();
}

// Goes by name, so a zone loaded as "UTC" counts as well as null. A zone with offset zero but
// another name does not, and toISOString() then writes a numeric offset instead of Z.
bool isUtc(const cctz::time_zone* zone)
{
    return !zone || zone->name() == "UTC";
}

// Takes what follows the zone directory: "/usr/share/zoneinfo/Europe/Paris" gives "Europe/Paris",
// the 9 being the length of "zoneinfo/". An empty result tells the caller that the path names no
// zone there.
std::string zoneNameFromPath(const std::string& path)
{
    const size_t at = path.find("zoneinfo/");
    return at == std::string::npos ? std::string() : path.substr(at + 9);
}

// The local zone's name: TZ, else the zone file /etc/localtime links to,
// else /etc/timezone, else the file itself.
std::string localZoneName()
{
    // A TZ that is set decides alone, even when it is empty: the files below are read only when
    // the variable is absent.
    if (const char* tz = std::getenv("TZ")) {
        std::string name = tz;
        // POSIX allows a colon before the name; it is not part of it.
        if (!name.empty() && name[0] == ':')
            name.erase(0, 1);
        if (name.empty())
            return "UTC";
        if (name[0] == '/') {
            const std::string fromPath = zoneNameFromPath(name);
            // A zone file outside a zoneinfo directory has no short name, so its full path serves
            // as the name.
            return fromPath.empty() ? name : fromPath;
        }
        return name;
    }
    char target[4096];
    // readlink() writes no terminating zero, so one byte is held back for it. When the file is not
    // a link the call returns -1 and the next source is tried.
    const ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        const std::string fromLink = zoneNameFromPath(target);
        if (!fromLink.empty())
            return fromLink;
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (std::getline(file, line) && !line.empty())
        return line;
    return "localtime";
}

// Null until the first call of localZone(). Once set it is not replaced, so a later change of TZ
// or of the system's zone goes unnoticed by this process.
std::atomic<const cctz::time_zone*> g_localZone{nullptr};

// Works without a lock: threads that arrive together may each load the zone, but the first to
// publish its pointer wins and the others return that one.
const cctz::time_zone* localZone()
{
    const cctz::time_zone* zone = g_localZone.load(std::memory_order_acquire);
    if (zone)
        return zone;
    cctz::time_zone loaded;
    // A name that cannot be loaded falls back to UTC, so callers get a usable zone in every case.
    if (!cctz::load_time_zone(localZoneName(), &loaded))
        loaded = cctz::utc_time_zone();
    const cctz::time_zone* mine = internZone(loaded);
    const cctz::time_zone* expected = nullptr;
    // A failed exchange stores the pointer already published in expected, which is why expected is
    // the right value to return.
    if (!g_localZone.compare_exchange_strong(expected, mine, std::memory_order_acq_rel))
        return expected;
    return mine;
}

// Guards g_nowOverride, which setNowOverride() may replace while another thread copies it in
// now().
std::mutex g_nowMutex;
std::unique_ptr<KDateTime> g_nowOverride;

// The width counts digits and leaves out the sign: -5 with width 2 becomes "-05". Zeros are added
// but digits are not cut, so a longer number is written whole.
void appendNumber(std::string& out, int64_t value, int width = 0)
{
    // Negating as unsigned keeps the lowest 64-bit value defined, whose magnitude has no signed
    // counterpart.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    if (value < 0)
        out.push_back('-');
    for (int i = static_cast<int>(digits.size()); i < width; ++i)
        out.push_back('0');
    out += digits;
}

// Seconds as microseconds, truncated; false when the result does not fit the
// 64-bit count (or is not a number).
bool truncatedMicros(double seconds, int64_t& micros)
{
    const double value = seconds * 1e6;
    // 2^63 is exact as a double; every double below it converts.
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0)) {
        // NaN fails both comparisons, so the negated test sends it here too. The cast below is
        // undefined for such values and must not be reached with them.
        micros = 0;
        return false;
    }
    micros = static_cast<int64_t>(value);
    return true;
}

// For callers with no use for the failure, which then get 0. They pass the part of a second above
// its floor, which is far inside the range.
int64_t truncatedMicros(double seconds)
{
    int64_t micros = 0;
    truncatedMicros(seconds, micros);
    return micros;
}

// whole * unit + extra, false when it overflows 64 bits.
bool scaledMicros(int64_t whole, int64_t unit, int64_t extra, int64_t& micros)
{
    // extra comes by value, so a caller may pass the same variable as extra and as result, as
    // addDays() does with m_time. On overflow that variable ends at 0, not at its old value.
    int64_t scaled = 0;
    if (__builtin_mul_overflow(whole, unit, &scaled) || __builtin_add_overflow(scaled, extra, &micros)) {
        micros = 0;
        return false;
    }
    return true;
}

// Years this far out are beyond any instant the microsecond count holds
// (about 290,000 years either side of 1970); refusing them before the civil
// arithmetic keeps that arithmetic within 64 bits, whatever months and days
// carry into the year.
constexpr int64_t kYearLimit = 1000000000;

} // namespace

// A calendar reading in some zone. fields() fills all of it within normal ranges. resolve() reads
// just the year down to the second and accepts numbers outside their range; offset (seconds east
// of UTC), weekday and yearday have no effect there.
struct KDateTime::Fields {
    int64_t year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offset = 0;
    int weekday = 0; // ISO: Monday 1 to Sunday 7
    int yearday = 1;
};

// ---- Construction ----------------------------------------------------------

KDateTime::KDateTime(int year, int month, int day, int hour, int minute, double second)
    : KDateTime(year, month, day, hour, minute, second, TimeZone::local())
{
}

KDateTime::KDateTime(int year, int month, int day) : KDateTime(year, month, day, 0, 0, 0.0, TimeZone::local())
{
}

// Splits the seconds at their floor, so the fraction added later is not negative: 59.75 becomes 59
// and 750000 microseconds, -0.5 becomes -1 and 500000. resolve() then carries the -1 into the
// minute before.
KDateTime::KDateTime(int year, int month, int day, int hour, int minute, double second, const TimeZone& zone)
    : m_valid(true), m_zone(zone.m_zone)
{
    const double whole = std::floor(second);
    Fields f;
    f.year = year;
    f.month = month;
    f.day = day;
    f.hour = hour;
    f.minute = minute;
    // The bound keeps the cast inside int. A second beyond it, or one that is not finite, counts
    // as 0 and does not by itself make the value invalid.
    f.second = std::isfinite(whole) && std::fabs(whole) < 2e9 ? static_cast<int>(whole) : 0;
    m_valid = resolve(f, std::isfinite(whole) ? truncatedMicros(second - whole) : 0);
}

KDateTime::KDateTime(int year, int month, int day, const TimeZone& zone) : KDateTime(year, month, day, 0, 0, 0.0, zone)
{
}

// A name that cannot be loaded gives a TimeZone with a null pointer, so the fields are then read
// as UTC.
KDateTime::KDateTime(int year, int month, int day, int hour, int minute, double second, const KString& zoneName)
    : KDateTime(year, month, day, hour, minute, second, TimeZone(zoneName))
{
}

KDateTime::KDateTime(int year, int month, int day, const KString& zoneName)
    : KDateTime(year, month, day, 0, 0, 0.0, TimeZone(zoneName))
{
}

// Reads the system clock and ignores the override, unlike now(). The value is built as UTC, and
// setting the zone afterwards changes how it reads, not the instant.
KDateTime KDateTime::currentDateTime()
{
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    KDateTime value = fromMicroseconds(now.time_since_epoch().count());
    value.m_zone = localZone();
    return value;
}

KDateTime KDateTime::now()
{
    {
        // The override is copied out under the lock, and the lock is released before the clock and
        // the local zone are consulted.
        std::lock_guard<std::mutex> lock(g_nowMutex);
        if (g_nowOverride)
            return *g_nowOverride;
    }
    return currentDateTime();
}

// The clock reading is fixed but belongs to the local zone, so the instant differs between
// machines in different zones.
KDateTime KDateTime::demoDateTime()
{
    return KDateTime(2017, 6, 6, 11, 52, 17);
}

// Holds now() at one instant until the next call; time does not run on from it. An invalid value
// removes the override.
void KDateTime::setNowOverride(const KDateTime& value)
{
    std::lock_guard<std::mutex> lock(g_nowMutex);
    if (value.isValid())
        g_nowOverride = std::make_unique<KDateTime>(value);
    else
        g_nowOverride.reset();
}

KDateTime KDateTime::fromSeconds(double seconds)
{
    // Starts from a valid UTC value so that only the time and the flag remain to be set. If the
    // conversion fails, it has already put the time at 0 and the flag becomes false.
    KDateTime value = fromMicroseconds(0);
    value.m_valid = truncatedMicros(seconds, value.m_time);
    return value;
}

KDateTime KDateTime::fromMilliseconds(int64_t milliseconds)
{
    KDateTime value = fromMicroseconds(0);
    value.m_valid = scaledMicros(milliseconds, 1000, 0, value.m_time);
    return value;
}

KDateTime KDateTime::fromMicroseconds(int64_t microseconds)
{
    KDateTime value;
    value.m_valid = true;
    value.m_time = microseconds;
    return value;
}

KDateTime KDateTime::fromTimeT(time_t seconds)
{
    KDateTime value = fromMicroseconds(0);
    value.m_valid = scaledMicros(static_cast<int64_t>(seconds), kMicrosPerSecond, 0, value.m_time);
    return value;
}

// ---- Fields ----------------------------------------------------------------

KDateTime::Fields KDateTime::fields() const
{
    // The lookup takes whole seconds, and they have to be floored: with truncation, half a second
    // before 1970 would read as 00:00:00 on 1 January instead of 23:59:59 on 31 December.
    const Seconds tp{cctz::seconds(floorDiv(m_time, kMicrosPerSecond))};
    const cctz::time_zone::absolute_lookup al = zoneOf(m_zone).lookup(tp);
    Fields f;
    f.year = al.cs.year();
    f.month = al.cs.month();
    f.day = al.cs.day();
    f.hour = al.cs.hour();
    f.minute = al.cs.minute();
    f.second = al.cs.second();
    f.offset = al.offset;
    const cctz::civil_day day(al.cs);
    // cctz counts weekdays from Monday as 0, ISO from Monday as 1.
    f.weekday = static_cast<int>(cctz::get_weekday(day)) + 1;
    f.yearday = cctz::get_yearday(day);
    return f;
}

// The inverse of fields(), in the zone already held by m_zone, which must therefore be set before
// the call. The civil type carries out-of-range numbers: month 13 is January of the next year, 31
// February 2017 is 3 March. It writes m_time but leaves m_valid to the caller.
bool KDateTime::resolve(const Fields& f, int64_t fractionMicros)
{
    if (f.year > kYearLimit || f.year < -kYearLimit) {
        m_time = 0;
        return false;
    }
    const cctz::civil_second cs(f.year, f.month, f.day, f.hour, f.minute, f.second);
    const cctz::time_zone::civil_lookup cl = zoneOf(m_zone).lookup(cs);
    // A clock time skipped when clocks go forward becomes the moment of the change: 02:30 in a
    // jump from 02:00 to 03:00 reads back as 03:00. A time that occurs twice takes the first
    // occurrence, and for an ordinary time pre is the one answer.
    const Seconds tp = cl.kind == cctz::time_zone::civil_lookup::SKIPPED ? cl.trans : cl.pre;
    return scaledMicros(tp.time_since_epoch().count(), kMicrosPerSecond, fractionMicros, m_time);
}

// The result is marked valid even when this value is not, since its pointer is null or a zone in
// either case.
KDateTime::TimeZone KDateTime::timeZone() const
{
    TimeZone zone;
    zone.m_valid = true;
    zone.m_zone = m_zone;
    return zone;
}

// This getter and those below each do a complete zone lookup; code that needs several fields
// should call fields() once.
int64_t KDateTime::year() const
{
    return fields().year;
}
int KDateTime::month() const
{
    return fields().month;
}
int KDateTime::day() const
{
    return fields().day;
}
int KDateTime::hour() const
{
    return fields().hour;
}
int KDateTime::minute() const
{
    return fields().minute;
}
int KDateTime::second() const
{
    return fields().second;
}

int KDateTime::millisecond() const
{
    // Measured from the floored second, so the result stays within 0 to 999 before 1970 too: a
    // time of -1 gives 999.
    return static_cast<int>((m_time - floorDiv(m_time, kMicrosPerSecond) * kMicrosPerSecond) / 1000);
}

int KDateTime::dayOfWeek() const
{
    // Turns the ISO number into one that starts the week with Sunday as 0; Monday to Saturday keep
    // 1 to 6.
    return fields().weekday % 7;
}
int KDateTime::isoDayOfWeek() const
{
    return fields().weekday;
}
int KDateTime::dayOfYear() const
{
    return fields().yearday;
}

namespace {
// Finds the ISO week and the year that week belongs to, which around New Year may be the year
// before or after. The difference b is the same for all days of one Monday-to-Sunday week within a
// year, so its value alone settles the case.
void isoWeek(int64_t year, int yearday, int weekday, int& week, int64_t& weekYear)
{
    const int b = yearday - weekday;
    // The week's Thursday falls in the year before. 1 January 2021 was a Friday: 1 - 5 = -4, so it
    // belongs to the last week of 2020, which is week 53.
    if (b <= -4) {
        week = KDateTime::isoWeeksInYear(year - 1);
        weekYear = year - 1;
    } else if (b >= 361) {
        // The last days of December are in week 53 if the year has one, otherwise in week 1 of the
        // next year. Monday 31 December 2018 gives 365 - 1 = 364 in a year of 52 weeks, hence week
        // 1 of 2019; Thursday 31 December 2020 gives 362 and week 53.
        if (KDateTime::isoWeeksInYear(year) == 52) {
            week = 1;
            weekYear = year + 1;
        } else {
            week = 53;
            weekYear = year;
        }
    } else {
        // Tuesday 6 June 2017 is day 157: b is 155 and 165 / 7 gives week 23. The smallest b here,
        // -3, gives week 1.
        week = (b + 10) / 7;
        weekYear = year;
    }
}
} // namespace

int KDateTime::weekNumber() const
{
    const Fields f = fields();
    int week = 0;
    int64_t weekYear = 0;
    isoWeek(f.year, f.yearday, f.weekday, week, weekYear);
    return week;
}

// The year to show beside weekNumber(); year() can differ from it in the days around New Year.
int64_t KDateTime::weekYear() const
{
    const Fields f = fields();
    int week = 0;
    int64_t weekYear = 0;
    isoWeek(f.year, f.yearday, f.weekday, week, weekYear);
    return weekYear;
}

KDateTime::Date KDateTime::date() const
{
    return Date(*this);
}

double KDateTime::toSeconds() const
{
    return static_cast<double>(m_time) / 1e6;
}

int64_t KDateTime::toMilliseconds() const
{
    // Truncates toward zero, while millisecond() counts from the floored second, so before 1970
    // the two need not agree on the last digits.
    return m_time / 1000;
}

double KDateTime::secondsSince(const KDateTime& other) const
{
    // Each side becomes a double before the subtraction, so two instants far apart cannot overflow
    // the 64-bit count.
    return static_cast<double>(m_time) / 1e6 - static_cast<double>(other.m_time) / 1e6;
}

// Counts from this value to the other, in spans of 24 hours and not in calendar days. The
// remainder is in microseconds and has the sign of the difference: 36 hours ahead gives 1 and
// 43200000000, 36 hours back gives both negated.
int64_t KDateTime::daysTo(const KDateTime& other, int64_t* remainder) const
{
    const int64_t diff = other.m_time - m_time;
    if (remainder)
        *remainder = diff % kMicrosPerDay;
    return diff / kMicrosPerDay;
}

// ---- Changing --------------------------------------------------------------

namespace {
// The microseconds above the floored second, 0 to 999999. Setters pass them to resolve(), which
// would otherwise lose them because Fields stops at whole seconds.
int64_t fractionOf(int64_t time)
{
    return time - floorDiv(time, kMicrosPerSecond) * kMicrosPerSecond;
}
} // namespace

// Each setter reads all fields, replaces one and resolves again, so a number out of range, or a
// day the new month lacks, carries on: setMonth(2) on 31 January 2017 gives 3 March. The flag
// takes the result of resolve(), so a successful call also makes an invalid value valid. The
// fraction is taken before resolve() overwrites m_time.
#define KIVO_DATETIME_SETTER(name, field)                                                                              \
    void KDateTime::name(int value)                                                                                    \
    {                                                                                                                  \
        Fields f = fields();                                                                                           \
        f.field = value;                                                                                               \
        m_valid = resolve(f, fractionOf(m_time));                                                                      \
    }
KIVO_DATETIME_SETTER(setYear, year)
KIVO_DATETIME_SETTER(setMonth, month)
KIVO_DATETIME_SETTER(setDay, day)
KIVO_DATETIME_SETTER(setHour, hour)
KIVO_DATETIME_SETTER(setMinute, minute)
KIVO_DATETIME_SETTER(setSecond, second)
#undef KIVO_DATETIME_SETTER

void KDateTime::setMillisecond(int millisecond)
{
    // Replaces everything below the second, microseconds included. A number outside 0 to 999 moves
    // the second: 1500 lands half a second into the next one. No zone lookup is needed, as the
    // whole seconds are kept.
    m_valid = scaledMicros(floorDiv(m_time, kMicrosPerSecond), kMicrosPerSecond, int64_t(millisecond) * 1000, m_time);
}

void KDateTime::setTime(int hour, int minute, double second)
{
    Fields f = fields();
    const double whole = std::floor(second);
    f.hour = hour;
    f.minute = minute;
    f.second = std::isfinite(whole) && std::fabs(whole) < 2e9 ? static_cast<int>(whole) : 0;
    // Clears the flag on failure but does not set it on success, so an invalid value stays invalid
    // here, unlike after the single-field setters.
    if (!resolve(f, std::isfinite(whole) ? truncatedMicros(second - whole) : 0))
        m_valid = false;
}

KDateTime KDateTime::withTime(int hour, int minute, double second) const
{
    KDateTime copy = *this;
    copy.setTime(hour, minute, second);
    return copy;
}

// Takes the calendar day from the Date and not its instant, which is a UTC midnight. The clock
// time stays as it reads in this value's own zone.
void KDateTime::setDate(const Date& date)
{
    Fields f = fields();
    f.year = date.year();
    f.month = date.month();
    f.day = date.day();
    m_valid = resolve(f, fractionOf(m_time));
}

void KDateTime::setSeconds(double seconds)
{
    // Replaces the instant and keeps the zone.
    m_valid = truncatedMicros(seconds, m_time);
}

// Adds elapsed time, not clock time: 86400 seconds across a clock change lands on a different
// local hour. The flag follows the new result alone.
void KDateTime::addSeconds(double seconds)
{
    m_valid = truncatedMicros(static_cast<double>(m_time) / 1e6 + seconds, m_time);
}

void KDateTime::subtractSeconds(double seconds)
{
    m_valid = truncatedMicros(static_cast<double>(m_time) / 1e6 - seconds, m_time);
}

KDateTime KDateTime::addedSeconds(double seconds) const
{
    KDateTime copy = *this;
    copy.addSeconds(seconds);
    return copy;
}

KDateTime KDateTime::subtractedSeconds(double seconds) const
{
    KDateTime copy = *this;
    copy.subtractSeconds(seconds);
    return copy;
}

// Like the two conversions below, this swaps the zone pointer and leaves the instant and the flag
// as they are.
KDateTime KDateTime::toUTC() const
{
    KDateTime copy = *this;
    copy.m_zone = nullptr;
    return copy;
}

KDateTime KDateTime::toLocal() const
{
    KDateTime copy = *this;
    copy.m_zone = localZone();
    return copy;
}

KDateTime KDateTime::toTimeZone(const TimeZone& zone) const
{
    KDateTime copy = *this;
    // A TimeZone whose name could not be loaded carries null here, so the result reads as UTC.
    copy.m_zone = zone.m_zone;
    return copy;
}

// ---- Text ------------------------------------------------------------------

KString KDateTime::format(const KString& pattern) const
{
    return formatWith(pattern, false);
}

// Walks the pattern by runs of one letter. Each case writes its text and sets used to the units it
// consumed, so what is left of a longer run is taken up as a new one: DDDDD is read as DDDD and
// then D. dateOnly is set for a Date, which has no clock or zone to show.
KString KDateTime::formatWith(const KString& pattern, bool dateOnly) const
{
    const Fields f = fields();
    int week = 0;
    int64_t weekYear = 0;
    isoWeek(f.year, f.yearday, f.weekday, week, weekYear);
    const int ms = millisecond();
    std::u16string out;
    auto put = [&out](const std::string& text) {
        // Widens byte by byte, so the text handed in must be ASCII, as the names, digits and
        // suffixes used here are.
        for (char c : text)
            out.push_back(static_cast<unsigned char>(c));
    };
    auto number = [&put](int64_t value, int width = 0) {
        std::string s;
        appendNumber(s, value, width);
        put(s);
    };
    auto ordinal = [&put, &number](int64_t value) {
        number(value);
        put(KDateTime::ordinalSuffix(value).toStdString());
    };
    // Serves both the calendar year and the week year, and returns how many letters it used. Three
    // letters are read as two plus one, and a single letter is copied as text: YYY in 2017 gives
    // "17Y".
    auto years = [&](int64_t year, int run, char letter) {
        if (run >= 4) {
            number(year);
            return 4;
        }
        if (run >= 2) {
            const int64_t low = year % 100;
            // The remainder of a negative year is negative; the sign is written first so that the
            // two digits are padded on their own, and -5 gives "-05".
            if (low < 0)
                out.push_back(u'-');
            number(low < 0 ? -low : low, 2);
            return 2;
        }
        out.push_back(static_cast<char16_t>(letter));
        return 1;
    };

    const int n = pattern.length();
    int i = 0;
    while (i < n) {
        const uint16_t c = pattern.at(i).ucs;
        // Quoted text is copied without interpretation, and a doubled quote inside it stands for
        // one: 'o''clock' gives o'clock. A quote left open runs to the end of the pattern.
        if (c == '\'') {
            int j = i + 1;
            while (j < n) {
                const uint16_t q = pattern.at(j).ucs;
                if (q == '\'') {
                    if (j + 1 < n && pattern.at(j + 1).ucs == '\'') {
                        out.push_back(u'\'');
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                out.push_back(static_cast<char16_t>(q));
                ++j;
            }
            i = j;
            continue;
        }
        int run = 1;
        while (i + run < n && pattern.at(i + run).ucs == c)
            ++run;
        // An o directly after the run asks for the ordinal form. The cases that honour it count
        // the o in used; elsewhere it is copied as text on the next round.
        const bool nextIsO = i + run < n && pattern.at(i + run).ucs == 'o';
        // For a Date the clock and zone letters stand for themselves and are copied one at a time.
        // The test for c below 128 comes first because the cast to char would map wider units onto
        // other letters.
        if (dateOnly && c < 128 && std::string("AHSXZahmsx").find(static_cast<char>(c)) != std::string::npos) {
            out.push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        int used = 1;
        switch (c) {
        case 'Y':
            used = years(f.year, run, 'Y');
            break;
        case 'G':
            used = years(weekYear, run, 'G');
            break;
        case 'Q':
            if (nextIsO && run == 1) {
                ordinal((f.month - 1) / 3 + 1);
                used = 2;
            } else {
                number((f.month - 1) / 3 + 1);
            }
            break;
        case 'M':
            if (run >= 4) {
                put(kMonthLong[f.month - 1]);
                used = 4;
            } else if (run == 3) {
                put(kMonthShort[f.month - 1]);
                used = 3;
            } else if (run == 2) {
                number(f.month, 2);
                used = 2;
            } else if (nextIsO) {
                ordinal(f.month);
                used = 2;
            } else {
                number(f.month);
            }
            break;
        case 'D':
            if (run >= 4) {
                number(f.yearday, 3);
                used = 4;
            } else if (run == 3) {
                // Three letters give the day of the year, so with the o four units are consumed.
                if (nextIsO) {
                    ordinal(f.yearday);
                    used = 4;
                } else {
                    number(f.yearday);
                    used = 3;
                }
            } else if (run == 2) {
                number(f.day, 2);
                used = 2;
            } else if (nextIsO) {
                ordinal(f.day);
                used = 2;
            } else {
                number(f.day);
            }
            break;
        case 'd':
            if (run >= 4) {
                put(kDayLong[f.weekday - 1]);
                used = 4;
            } else if (run == 3) {
                put(kDayShort[f.weekday - 1]);
                used = 3;
            } else if (run == 2) {
                put(kDayMin[f.weekday - 1]);
                used = 2;
            } else if (nextIsO) {
                // Here Sunday is 0, as in dayOfWeek(); E below writes the ISO number, where Sunday
                // is 7.
                ordinal(f.weekday % 7);
                used = 2;
            } else {
                number(f.weekday % 7);
            }
            break;
        case 'E':
            number(f.weekday);
            break;
        case 'W':
            if (run >= 2) {
                number(week, 2);
                used = 2;
            } else if (nextIsO) {
                ordinal(week);
                used = 2;
            } else {
                number(week);
            }
            break;
        case 'H':
            used = run >= 2 ? 2 : 1;
            // The count of letters used doubles as the width: HH pads 9 to "09", H leaves "9".
            number(f.hour, used);
            break;
        case 'h': {
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            const int h12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
            used = run >= 2 ? 2 : 1;
            number(h12, used);
            break;
        }
        case 'm':
            used = run >= 2 ? 2 : 1;
            number(f.minute, used);
            break;
        case 's':
            used = run >= 2 ? 2 : 1;
            number(f.second, used);
            break;
        case 'S':
            if (run >= 3) {
                number(ms, 3);
                used = 3;
            } else if (run == 2) {
                // Digits are cut, not rounded: 987 milliseconds give 98 here and 9 for a single S.
                number(ms / 10, 2);
                used = 2;
            } else {
                number(ms / 100);
            }
            break;
        case 'A':
            put(f.hour < 12 ? "AM" : "PM");
            break;
        case 'a':
            if (run >= 2) {
                put(f.hour < 12 ? "a.m." : "p.m.");
                used = 2;
            } else {
                put(f.hour < 12 ? "am" : "pm");
            }
            break;
        case 'Z': {
            const int offset = f.offset;
            const int magnitude = offset < 0 ? -offset : offset;
            // The output stops at minutes, so an offset of less than a minute west shows as +00:00
            // and not with a minus. An offset of -12600 seconds gives "-03:30", or "-0330" for ZZ.
            out.push_back(offset < -59 ? u'-' : u'+');
            number(magnitude / 3600, 2);
            if (run < 2)
                out.push_back(u':');
            number((magnitude / 60) % 60, 2);
            used = run >= 2 ? 2 : 1;
            break;
        }
        case 'X':
            // X and x write the instant itself, in seconds and milliseconds since 1970, so the
            // value's zone makes no difference to them.
            number(m_time / kMicrosPerSecond);
            break;
        case 'x':
            number(m_time / 1000);
            break;
        default:
            out.push_back(static_cast<char16_t>(c));
            break;
        }
        // used may be smaller than run, so the position moves by what was written and not by the
        // whole run.
        i += used;
    }
    return KString::fromUtf16(out.data(), static_cast<int>(out.size())).toNarrowIfAscii();
}

KString KDateTime::toISOString() const
{
    const Micros tp{std::chrono::microseconds(m_time)};
    // Both patterns write three digits of fraction. UTC ends in Z, other zones in their offset at
    // this instant with a colon, a form parseISOString() reads back.
    const char* pattern = isUtc(m_zone) ? "%Y-%m-%dT%H:%M:%E3SZ" : "%Y-%m-%dT%H:%M:%E3S%Ez";
    return KString::fromUtf8(cctz::format(pattern, tp, zoneOf(m_zone)));
}

KString KDateTime::toString() const
{
    return format(KString::fromLiteral("ddd MMM D HH:mm:ss YYYY"));
}

// ---- Parsing ---------------------------------------------------------------

KDateTime KDateTime::parseISOString(const KString& text)
{
    if (text.isEmpty())
        return KDateTime();
    // In order: year, month, day, hour, minute, second, fraction, offset hours, offset minutes.
    // state is the index of the field being filled, so a digit goes to field[state] and an
    // accepted separator moves state on.
    int64_t field[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    int64_t divisor = 1;
    int fractionDigits = 0;
    int sign = 1;
    bool hasOffset = false;
    bool yearDigit = false;
    bool ended = false;
    int state = 0;
    const int n = text.length();
    int i = 0;
    // In the switch, continue accepts the separator and goes on to the next unit, while break
    // falls through to the break after it and ends the loop with i still on the refused unit.
    for (; i < n && !ended; ++i) {
        const uint16_t c = text.at(i).ucs;
        if (c >= '0' && c <= '9') {
            if (state == 6) {
                // Digits beyond the ninth are below any resolution kept.
                if (fractionDigits < 9) {
                    // The digits gather as a whole number with its divisor: ".25" leaves 25 and
                    // 100, which the end of the parse scales to 25 * 1000000 / 100 = 250000
                    // microseconds.
                    field[6] = field[6] * 10 + (c - '0');
                    divisor *= 10;
                    ++fractionDigits;
                }
                continue;
            }
            field[state] = field[state] * 10 + (c - '0');
            // Tested after each digit, so the next multiplication by ten stays within 64 bits and
            // the later casts of single fields to int fit.
            if (field[state] > INT32_MAX)
                return KDateTime();
            if (state == 0)
                yearDigit = true;
            continue;
        }
        switch (state) {
        case 0:
            // A minus before any digit is taken as this separator; yearDigit then stays false and
            // the text is refused, so negative years are not read.
            if (c == '-') {
                state = 1;
                continue;
            }
            break;
        case 1:
            if (c == '-') {
                state = 2;
                continue;
            }
            break;
        // RFC 3339 lets a space stand for the T between date and time.
        case 2:
            if (c == 'T' || c == ' ') {
                state = 3;
                continue;
            }
            break;
        case 3:
            if (c == ':') {
                state = 4;
                continue;
            }
            break;
        case 4:
            if (c == ':') {
                state = 5;
                continue;
            }
            break;
        // A zone suffix is accepted after the seconds or their fraction and nowhere earlier:
        // "2017-06-06T11:52Z" stops at the Z and is refused as leftover text.
        case 5:
        case 6:
            if (c == '.' && state == 5) {
                state = 6;
                continue;
            }
            if (c == '+') {
                state = 7;
                hasOffset = true;
                continue;
            }
            if (c == '-') {
                sign = -1;
                state = 7;
                hasOffset = true;
                continue;
            }
            if (c == 'Z') {
                // The loop still steps past the Z before it stops, so the check for leftovers
                // begins after it. hasOffset stays false, which makes the zone UTC.
                ended = true;
                continue;
            }
            break;
        case 7:
            if (c == ':') {
                state = 8;
                continue;
            }
            break;
        default:
            break;
        }
        break; // a unit that no state takes
    }
    // What no state took may only be blanks: other text left over, or text
    // without a digit of the year, is not a date.
    for (; i < n; ++i) {
        const uint16_t c = text.at(i).ucs;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return KDateTime();
    }
    if (!yearDigit)
        return KDateTime();

    // The sign covers hours and minutes together: -03:30 is -(3 * 60 + 30) * 60 = -12600 seconds.
    const int offsetSeconds = static_cast<int>(sign * (field[7] * 60 + field[8]) * 60);
    KDateTime value;
    value.m_valid = true;
    // Text without an offset is read as UTC, not as local time.
    value.m_zone = hasOffset ? internZone(cctz::fixed_time_zone(cctz::seconds(offsetSeconds))) : nullptr;
    Fields f;
    f.year = field[0];
    // Parts may be missing from the end: "2017-06" means 1 June 2017 at midnight. An explicit 00
    // for month or day is also read as 1.
    f.month = field[1] == 0 ? 1 : static_cast<int>(field[1]);
    f.day = field[2] == 0 ? 1 : static_cast<int>(field[2]);
    f.hour = static_cast<int>(field[3]);
    f.minute = static_cast<int>(field[4]);
    f.second = static_cast<int>(field[5]);
    value.m_valid = value.resolve(f, fractionDigits ? field[6] * kMicrosPerSecond / divisor : 0);
    return value;
}

namespace {

// Needs exactly count digits and does not check the text's length, so callers compare the length
// first. value is overwritten even when the result is false.
bool digitsAt(const KString& text, int at, int count, int& value)
{
    value = 0;
    for (int k = 0; k < count; ++k) {
        const uint16_t c = text.at(at + k).ucs;
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Checks the length itself and stops at the text's end. Upper and lower case are distinct.
bool literalAt(const KString& text, int at, const char* literal)
{
    for (int k = 0; literal[k]; ++k) {
        if (at + k >= text.length() || text.at(at + k).ucs != static_cast<unsigned char>(literal[k]))
            return false;
    }
    return true;
}

// Returns 1 to 12, or 0 for no match, which lets callers store the month and test it in one
// expression.
int monthAt(const KString& text, int at)
{
    for (int m = 0; m < 12; ++m) {
        if (literalAt(text, at, kMonthShort[m]))
            return m + 1;
    }
    return 0;
}

// Reads "HH:MM:SS" at the position.
bool clockAt(const KString& text, int at, int& hour, int& minute, int& second)
{
    return digitsAt(text, at, 2, hour) && text.at(at + 2).ucs == ':' && digitsAt(text, at + 3, 2, minute) &&
        text.at(at + 5).ucs == ':' && digitsAt(text, at + 6, 2, second);
}

} // namespace

// Reads the three HTTP forms: "Tue, 06 Jun 2017 11:52:17 GMT", "Tuesday, 06-Jun-17 11:52:17 GMT"
// and "Tue Jun  6 11:52:17 2017". The comma and the length of the day name choose the form. The
// day name must be a real one but is not compared with the date.
KDateTime KDateTime::parseHttpDate(const KString& text, bool* ok)
{
    if (ok)
        *ok = false;
    const int n = text.length();
    int i = 0;
    bool comma = false;
    // Finds the end of the day name. Other characters are passed over here and make the comparison
    // with the names fail.
    for (; i < n; ++i) {
        const uint16_t c = text.at(i).ucs;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            continue;
        if (c == ',') {
            comma = true;
            break;
        }
        if (c == ' ')
            break;
    }
    if (i >= n)
        return KDateTime();
    const KString dayName = text.left(i);
    bool isShort = false;
    bool isLong = false;
    for (int d = 0; d < 7; ++d) {
        isShort = isShort || dayName.equalsLiteral(kDayShort[d]);
        isLong = isLong || dayName.equalsLiteral(kDayLong[d]);
    }
    if (!isShort && !isLong)
        return KDateTime();

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (comma) {
        if (i + 1 >= n || text.at(i + 1).ucs != ' ')
            return KDateTime();
        const KString rest = text.mid(i + 2);
        if (isShort) {
            // The length test has to come first, because the reads after it use fixed positions:
            // two digits of day, three letters of month, four of year, the clock and GMT add up to
            // 24 with their separators.
            if (rest.length() != 24 || !digitsAt(rest, 0, 2, day) || rest.at(2).ucs != ' ' ||
                !(month = monthAt(rest, 3)) || rest.at(6).ucs != ' ' || !digitsAt(rest, 7, 4, year) ||
                rest.at(11).ucs != ' ' || !clockAt(rest, 12, hour, minute, second) || rest.at(20).ucs != ' ' ||
                !literalAt(rest, 21, "GMT"))
                return KDateTime();
        } else {
            int yy = 0;
            if (rest.length() != 22 || !digitsAt(rest, 0, 2, day) || rest.at(2).ucs != '-' ||
                !(month = monthAt(rest, 3)) || rest.at(6).ucs != '-' || !digitsAt(rest, 7, 2, yy) ||
                rest.at(9).ucs != ' ' || !clockAt(rest, 10, hour, minute, second) || rest.at(18).ucs != ' ' ||
                !literalAt(rest, 19, "GMT"))
                return KDateTime();
            // Takes the real clock and not now(), so an override does not change how a two-digit
            // year is read.
            const int current = static_cast<int>(currentDateTime().year());
            // Puts the two digits in the current century and goes back a hundred years if that
            // lies more than 50 ahead. With 2024 as the current year, 30 gives 2030, while 94
            // gives 2094, past 2074, and so 1994.
            year = current - current % 100 + yy;
            if (year > current + 50)
                year -= 100;
        }
    } else {
        if (!isShort)
            return KDateTime();
        const KString rest = text.mid(i + 1);
        if (rest.length() != 20 || !(month = monthAt(rest, 0)) || rest.at(3).ucs != ' ')
            return KDateTime();
        // This form pads a one-digit day with a space, so the digit sits one place further on.
        if (rest.at(4).ucs == ' ') {
            if (!digitsAt(rest, 5, 1, day))
                return KDateTime();
        } else if (!digitsAt(rest, 4, 2, day)) {
            return KDateTime();
        }
        if (rest.at(6).ucs != ' ' || !clockAt(rest, 7, hour, minute, second) || rest.at(15).ucs != ' ' ||
            !digitsAt(rest, 16, 4, year))
            return KDateTime();
    }
    // Reports that the text had one of the forms. The numbers are not held to their ranges here;
    // the constructor below carries them, so hour 25 moves into the next day.
    if (ok)
        *ok = true;
    return KDateTime(year, month, day, hour, minute, second, TimeZone::utc());
}

// ---- Calendar utilities ----------------------------------------------------

bool KDateTime::isLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int KDateTime::isoWeeksInYear(int64_t year)
{
    // Gives the weekday of 31 December of year y, Sunday being 0. For 2020: 2020 + 505 - 20 + 5 =
    // 2510, and 2510 % 7 = 4, a Thursday. The correction below keeps the result within 0 to 6 for
    // negative years.
    auto p = [](int64_t y) {
        const int64_t v = (y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400)) % 7;
        return v < 0 ? v + 7 : v;
    };
    // A year has 53 ISO weeks when it ends on a Thursday, or starts on one because the year before
    // ended on a Wednesday.
    return (p(year) == 4 || p(year - 1) == 3) ? 53 : 52;
}

int64_t KDateTime::isoWeekYear(int64_t year, int month, int day)
{
    // The civil day carries numbers out of range first, so the week is worked out for the day they
    // really mean, with that day's year.
    const cctz::civil_day d(year, month, day);
    int week = 0;
    int64_t weekYear = 0;
    isoWeek(d.year(), cctz::get_yearday(d), static_cast<int>(cctz::get_weekday(d)) + 1, week, weekYear);
    return weekYear;
}

KString KDateTime::ordinalSuffix(int64_t n)
{
    if (n >= 10 && n < 20)
        return KString::fromLiteral("th");
    switch (n % 10) {
    case 1:
        return KString::fromLiteral("st");
    case 2:
        return KString::fromLiteral("nd");
    case 3:
        return KString::fromLiteral("rd");
    default:
        return KString::fromLiteral("th");
    }
}

// ---- TimeZone --------------------------------------------------------------

KDateTime::TimeZone::TimeZone(const KString& name)
{
    cctz::time_zone zone;
    m_valid = cctz::load_time_zone(name.toUtf8().toStdString(), &zone);
    // After a failed load the pointer is null, the same as for UTC, so m_valid alone tells the two
    // apart.
    m_zone = m_valid ? internZone(zone) : nullptr;
}

KDateTime::TimeZone KDateTime::TimeZone::utc()
{
    TimeZone zone;
    zone.m_valid = true;
    return zone;
}

KDateTime::TimeZone KDateTime::TimeZone::local()
{
    TimeZone zone;
    zone.m_valid = true;
    zone.m_zone = localZone();
    return zone;
}

KString KDateTime::TimeZone::name() const
{
    return KString::fromUtf8(zoneOf(m_zone).name());
}

// Seconds east of UTC in this zone at the instant of when, whose own zone plays no part. The
// instant is needed because the offset changes with daylight saving time.
int KDateTime::TimeZone::offsetAt(const KDateTime& when) const
{
    const Seconds tp{cctz::seconds(floorDiv(when.m_time, kMicrosPerSecond))};
    return zoneOf(m_zone).lookup(tp).offset;
}

KString KDateTime::TimeZone::abbreviationAt(const KDateTime& when) const
{
    const Seconds tp{cctz::seconds(floorDiv(when.m_time, kMicrosPerSecond))};
    return KString::fromUtf8(std::string(zoneOf(m_zone).lookup(tp).abbr));
}

// Tells whether the pointer is null or in the table of loaded zones. It is no test of validity: a
// zone that failed to load holds null and passes.
bool KDateTime::TimeZone::namesKnownZone() const
{
    return isLoadedZone(m_zone);
}

bool KDateTime::namesKnownZone() const
{
    return isLoadedZone(m_zone);
}

bool operator==(const KDateTime::TimeZone& a, const KDateTime::TimeZone& b)
{
    // Compares the zones behind the pointers, so null and a zone loaded as "UTC" are equal.
    return zoneOf(a.m_zone) == zoneOf(b.m_zone);
}

// ---- Date ------------------------------------------------------------------

KDateTime::Date::Date(int64_t year, int month, int day)
{
    if (year > kYearLimit || year < -kYearLimit)
        return;
    // Carries numbers out of range: Date(2017, 2, 31) is 3 March 2017.
    const cctz::civil_day d(year, month, day);
    // The day's distance from 1 January 1970 becomes a UTC midnight: 6 June 2017 is day 17323,
    // times 86400000000 microseconds. With no zone involved each day has the same length, which
    // addDays() and daysSince() rely on.
    m_valid = scaledMicros(d - cctz::civil_day(1970, 1, 1), kMicrosPerDay, 0, m_time);
}

KDateTime::Date::Date(const KDateTime& dateTime)
{
    // Takes the day as it reads in the value's own zone, so one instant can give different dates
    // in two zones.
    const Fields f = dateTime.fields();
    *this = Date(f.year, f.month, f.day);
}

KDateTime::Date KDateTime::Date::today()
{
    // Goes through now(), so an override moves today as well; currentDate() reads the real clock.
    return Date(KDateTime::now().toLocal());
}

KDateTime::Date KDateTime::Date::today(const TimeZone& zone)
{
    return Date(KDateTime::now().toTimeZone(zone));
}

KDateTime::Date KDateTime::Date::today(const KString& zoneName)
{
    return today(TimeZone(zoneName));
}

KDateTime::Date KDateTime::Date::currentDate()
{
    return Date(KDateTime::currentDateTime());
}

// Leaves the zone at its default and copies the stored midnight, so the fields read back are those
// of the Date. The getters and format() depend on this.
KDateTime KDateTime::Date::asDateTime() const
{
    KDateTime value;
    value.m_valid = m_valid;
    value.m_time = m_time;
    return value;
}

int64_t KDateTime::Date::year() const
{
    return asDateTime().year();
}
int KDateTime::Date::month() const
{
    return asDateTime().month();
}
int KDateTime::Date::day() const
{
    return asDateTime().day();
}
int KDateTime::Date::dayOfWeek() const
{
    return asDateTime().dayOfWeek();
}
int KDateTime::Date::isoDayOfWeek() const
{
    return asDateTime().isoDayOfWeek();
}
int KDateTime::Date::dayOfYear() const
{
    return asDateTime().dayOfYear();
}
int KDateTime::Date::weekNumber() const
{
    return asDateTime().weekNumber();
}

// The setters build a new Date from the old parts and so carry like the constructor: 29 February
// moved to a year without one becomes 1 March.
void KDateTime::Date::setYear(int64_t year)
{
    *this = Date(year, month(), day());
}

void KDateTime::Date::setMonth(int month)
{
    *this = Date(year(), month, day());
}

// Day 0 gives the last day of the month before.
void KDateTime::Date::setDay(int day)
{
    *this = Date(year(), month(), day);
}

KDateTime KDateTime::Date::toDateTime(int hour, int minute, double second) const
{
    return toDateTime(TimeZone::local(), hour, minute, second);
}

KDateTime KDateTime::Date::toDateTime(const TimeZone& zone, int hour, int minute, double second) const
{
    // The calendar day is read first and then resolved with the clock time in the target zone.
    // Converting the stored instant instead could land on the neighbouring day. A time that the
    // zone skips moves to the moment of the change.
    const Fields f = asDateTime().fields();
    KDateTime value;
    value.m_valid = true;
    value.m_zone = zone.m_zone;
    Fields g = f;
    const double whole = std::floor(second);
    g.hour = hour;
    g.minute = minute;
    g.second = std::isfinite(whole) && std::fabs(whole) < 2e9 ? static_cast<int>(whole) : 0;
    value.m_valid = value.resolve(g, std::isfinite(whole) ? truncatedMicros(second - whole) : 0);
    return value;
}

void KDateTime::Date::addDays(int n)
{
    // On overflow the time is already 0 and the date becomes invalid; success leaves the flag
    // alone, so an invalid date stays invalid.
    if (!scaledMicros(int64_t(n), kMicrosPerDay, m_time, m_time))
        m_valid = false;
}

void KDateTime::Date::subtractDays(int n)
{
    // Widened before the negation, as the lowest int has no positive counterpart in 32 bits.
    if (!scaledMicros(-int64_t(n), kMicrosPerDay, m_time, m_time))
        m_valid = false;
}

KDateTime::Date KDateTime::Date::addedDays(int n) const
{
    Date copy = *this;
    copy.addDays(n);
    return copy;
}

KDateTime::Date KDateTime::Date::subtractedDays(int n) const
{
    Date copy = *this;
    copy.subtractDays(n);
    return copy;
}

// Counts from the other date to this one, the opposite direction to KDateTime::daysTo(). Dates
// made from calendar fields are whole days apart, so their remainder is 0.
int64_t KDateTime::Date::daysSince(const Date& other, int64_t* remainder) const
{
    const int64_t diff = m_time - other.m_time;
    if (remainder)
        *remainder = diff % kMicrosPerDay;
    return diff / kMicrosPerDay;
}

KString KDateTime::Date::format(const KString& pattern) const
{
    // The flag makes the clock and zone letters plain text, so the midnight behind the date does
    // not show.
    return asDateTime().formatWith(pattern, true);
}

KString KDateTime::Date::toString() const
{
    return format(KString::fromLiteral("ddd MMM D YYYY"));
}

std::ostream& operator<<(std::ostream& stream, const KDateTime& value)
{
    return stream << value.toString();
}

std::ostream& operator<<(std::ostream& stream, const KDateTime::Date& value)
{
    return stream << value.toString();
}

std::ostream& operator<<(std::ostream& stream, const KDateTime::TimeZone& zone)
{
    return stream << zone.name();
}
