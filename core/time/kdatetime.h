#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <ctime>
#include <iosfwd>

namespace cctz {
class time_zone;
}

// A point in time: microseconds since 1970 UTC, a validity flag and the zone
// in which the instant reads as a calendar date and clock time. Equality,
// order and hash use the instant alone.
class KDateTime {
public:
    class Date;
    class TimeZone;

    KDateTime() = default;
    KDateTime(int year, int month, int day, int hour, int minute, double second);
    KDateTime(int year, int month, int day);
    KDateTime(int year, int month, int day, int hour, int minute, double second, const TimeZone& zone);
    KDateTime(int year, int month, int day, const TimeZone& zone);
    KDateTime(int year, int month, int day, int hour, int minute, double second, const KString& zoneName);
    KDateTime(int year, int month, int day, const KString& zoneName);

    static KDateTime currentDateTime();
    static KDateTime now();
    static KDateTime demoDateTime();
    // A valid value is answered by now() until an invalid one clears it.
    static void setNowOverride(const KDateTime& value);
    // Counts beyond what 64-bit microseconds hold (about 290,000 years either
    // side of 1970) give an invalid value, as do calendar fields beyond them.
    static KDateTime fromSeconds(double seconds);
    static KDateTime fromMilliseconds(int64_t milliseconds);
    static KDateTime fromMicroseconds(int64_t microseconds);
    static KDateTime fromTimeT(time_t seconds);
    // ISO 8601 text, with T or a space between date and time; invalid when
    // empty, without a digit of the year, with a field too large, beyond the
    // years a value holds, or with text other than blanks left over.
    static KDateTime parseISOString(const KString& text);
    // The three date layouts of HTTP, read as UTC.
    static KDateTime parseHttpDate(const KString& text, bool* ok = nullptr);

    bool isValid() const { return m_valid; }
    int64_t microseconds() const { return m_time; }
    TimeZone timeZone() const;
    int64_t year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int millisecond() const;
    int dayOfWeek() const;
    int isoDayOfWeek() const;
    int dayOfYear() const;
    int weekNumber() const;
    int64_t weekYear() const;
    Date date() const;
    double toSeconds() const;
    int64_t toMilliseconds() const;
    double secondsSince(const KDateTime& other) const;
    // Whole days from this value to other, truncated toward zero; the rest in
    // microseconds when asked.
    int64_t daysTo(const KDateTime& other, int64_t* remainder = nullptr) const;

    void setYear(int year);
    void setMonth(int month);
    void setDay(int day);
    void setHour(int hour);
    void setMinute(int minute);
    void setSecond(int second);
    void setMillisecond(int millisecond);
    void setTime(int hour, int minute, double second);
    KDateTime withTime(int hour, int minute, double second) const;
    void setDate(const Date& date);
    void setSeconds(double seconds);
    void addSeconds(double seconds);
    void subtractSeconds(double seconds);
    KDateTime addedSeconds(double seconds) const;
    KDateTime subtractedSeconds(double seconds) const;
    KDateTime toUTC() const;
    KDateTime toLocal() const;
    KDateTime toTimeZone(const TimeZone& zone) const;

    KString format(const KString& pattern) const;
    KString toISOString() const;
    KString toString() const;

    friend bool operator==(const KDateTime& a, const KDateTime& b) { return a.m_time == b.m_time; }
    friend bool operator!=(const KDateTime& a, const KDateTime& b) { return a.m_time != b.m_time; }
    friend bool operator<(const KDateTime& a, const KDateTime& b) { return a.m_time < b.m_time; }
    friend bool operator<=(const KDateTime& a, const KDateTime& b) { return a.m_time <= b.m_time; }
    friend bool operator>(const KDateTime& a, const KDateTime& b) { return a.m_time > b.m_time; }
    friend bool operator>=(const KDateTime& a, const KDateTime& b) { return a.m_time >= b.m_time; }
    uint64_t hash() const { return static_cast<uint64_t>(m_time); }

    // Calendar utilities.
    static bool isLeapYear(int64_t year);
    static int isoWeeksInYear(int64_t year);
    static int64_t isoWeekYear(int64_t year, int month, int day);
    static KString ordinalSuffix(int64_t n);

    class TimeZone {
    public:
        TimeZone() = default; // UTC, not valid
        explicit TimeZone(const KString& name);
        static TimeZone utc();
        static TimeZone local();
        bool isValid() const { return m_valid; }
        KString name() const;
        int offsetAt(const KDateTime& when) const;
        KString abbreviationAt(const KDateTime& when) const;
        uint32_t hash() const { return name().hash(); }
        // Whether the zone the value names is UTC or one this process loaded:
        // bytes from outside (compiled data) may name anything.
        bool namesKnownZone() const;
        friend bool operator==(const TimeZone& a, const TimeZone& b);
        friend bool operator!=(const TimeZone& a, const TimeZone& b) { return !(a == b); }

    private:
        friend class KDateTime;
        bool m_valid = false;
        const cctz::time_zone* m_zone = nullptr; // null: UTC
    };

    // A calendar date: midnight UTC of the day.
    class Date {
    public:
        Date() = default;
        Date(int64_t year, int month, int day);
        explicit Date(const KDateTime& dateTime);
        static Date today();
        static Date today(const TimeZone& zone);
        static Date today(const KString& zoneName);
        static Date currentDate();

        bool isValid() const { return m_valid; }
        int64_t microseconds() const { return m_time; }
        int64_t year() const;
        int month() const;
        int day() const;
        int dayOfWeek() const;
        int isoDayOfWeek() const;
        int dayOfYear() const;
        int weekNumber() const;
        void setYear(int64_t year);
        void setMonth(int month);
        void setDay(int day);
        KDateTime toDateTime(int hour = 0, int minute = 0, double second = 0) const;
        KDateTime toDateTime(const TimeZone& zone, int hour = 0, int minute = 0, double second = 0) const;
        void addDays(int n);
        void subtractDays(int n);
        Date addedDays(int n) const;
        Date subtractedDays(int n) const;
        int64_t daysSince(const Date& other, int64_t* remainder = nullptr) const;
        KString format(const KString& pattern) const;
        KString toString() const;

        friend bool operator==(const Date& a, const Date& b) { return a.m_time == b.m_time; }
        friend bool operator!=(const Date& a, const Date& b) { return a.m_time != b.m_time; }
        friend bool operator<(const Date& a, const Date& b) { return a.m_time < b.m_time; }
        friend bool operator<=(const Date& a, const Date& b) { return a.m_time <= b.m_time; }
        friend bool operator>(const Date& a, const Date& b) { return a.m_time > b.m_time; }
        friend bool operator>=(const Date& a, const Date& b) { return a.m_time >= b.m_time; }

    private:
        KDateTime asDateTime() const;
        bool m_valid = false;
        int64_t m_time = 0;
    };

private:
    struct Fields;
    Fields fields() const;
    // Sets the instant of the calendar fields in the value's zone; false, with
    // time 0, when it lies beyond what the microsecond count holds.
    [[nodiscard]] bool resolve(const Fields& fields, int64_t fractionMicros);
    KString formatWith(const KString& pattern, bool dateOnly) const;

    bool m_valid = false;
    const cctz::time_zone* m_zone = nullptr; // null: UTC
    int64_t m_time = 0;

public:
    // Whether the zone the value names is UTC or one this process loaded.
    bool namesKnownZone() const;
};

std::ostream& operator<<(std::ostream& stream, const KDateTime& value);
std::ostream& operator<<(std::ostream& stream, const KDateTime::Date& value);
std::ostream& operator<<(std::ostream& stream, const KDateTime::TimeZone& zone);
