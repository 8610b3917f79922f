/*
 * Converts between calendar parts, POSIX times and the double day count, and formats that count as
 * text. Times from the system pass through FromTm into Encode, while ToTimeT and both formatters
 * start from Decode. Encode and Decode share a pair of integer routines that count days from 1970,
 * shifted by EpochDays. The time zone enters only through localtime_r and mktime, so the day
 * arithmetic itself knows no offset or daylight saving.
 */
#include "platform/datetime.h"

#include "platform/bounded.h"

#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <time.h>

namespace mildas::datetime {

namespace {

constexpr long long MsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d) noexcept {
    // January and February count as the end of the previous year, which puts the leap day last in
    // a year starting in March.
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are shifted to round down: year -1
    // gives era -1 and yoe 399, not era 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

constexpr void CivilFromDays(long long z, int& y, int& m, int& d) noexcept {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // On the last day of an era, doe 146096, this is (146096 - 100 + 4 - 1) / 365 = 399; without
    // the final term it would be 400, a year too far.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

// This is -25569: era 4, yoe 299 and doy 304 give doe 109511, and 584388 + 109511 - 719468 =
// -25569.
constexpr long long EpochDays = DaysFromCivil(1899, 12, 30);

Parts FromTm(const std::tm& tm, int millisecond) noexcept {
    return Parts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                 tm.tm_min,         tm.tm_sec,     millisecond};
}

} // namespace

// 1899-12-29 06:00 is day -1 and becomes -1.25. Adding the fraction would give -0.75, which Decode
// reads as 18:00 on 1899-12-30.
DateTime Encode(const Parts& p) noexcept {
    const long long days =
        DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) -
        EpochDays;
    const double time =
        static_cast<double>(((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.millisecond) /
        static_cast<double>(MsPerDay);
    // Before the epoch the fraction still counts forward from midnight, so
    // it is subtracted from the (negative) day number.
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

Parts Decode(DateTime value) noexcept {
    // Must precede the cast to long long, which is undefined for NaN, infinity and values out of
    // its range.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6) {
        return Parts{}; // outside years 0..9999: shown as the epoch
    }
    long long days = static_cast<long long>(std::trunc(value));
    long long ms = std::llround(std::fabs(value - static_cast<double>(days)) * MsPerDay);
    if (ms >= MsPerDay) {
        days += value >= 0 ? 1 : -1;
        ms -= MsPerDay;
    }
    Parts p;
    CivilFromDays(days + EpochDays, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3'600'000);
    p.minute = static_cast<int>(ms / 60'000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    return p;
}

DateTime FromTimeT(std::time_t t) noexcept {
    std::tm tm{};
    localtime_r(&t, &tm);
    return Encode(FromTm(tm, 0));
}

std::time_t ToTimeT(DateTime value) noexcept {
    const Parts p = Decode(value);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    // A negative value makes mktime work out from the zone's rules whether daylight saving
    // applies; 0 would force standard time.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

DateTime Now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return Encode(FromTm(tm, static_cast<int>(ts.tv_nsec / 1'000'000)));
}

std::string FormatShort(DateTime value) {
    // Formatted by hand: every list line carries two of these.
    const Parts p = Decode(value);
    // Starts as spaces so that position 8, between date and time, needs no write.
    std::string out(14, ' ');
    auto two = [&out](std::size_t at, int v) {
        out[at] = static_cast<char>('0' + v / 10 % 10);
        out[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, p.year % 100);
    out[2] = '/';
    two(3, p.month);
    out[5] = '/';
    two(6, p.day);
    two(9, p.hour);
    out[11] = ':';
    two(12, p.minute);
    return out;
}

std::string FormatText(DateTime value) {
    const Parts p = Decode(value);
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", p.year, p.month, p.day);
    // Milliseconds count too: half a second past midnight is printed as 0:00:00.
    if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0) {
        std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), " %d:%02d:%02d", p.hour,
                      p.minute, p.second);
    }
    return buf;
}

// The lambda holds its own copy of the path because a call that outlasts its bound keeps running
// after this function has returned.
std::optional<DateTime> FileLastWrite(const std::string& nativePath) {
    // A folder that does not answer has no file for the window's thread.
    return files::Answered<std::optional<DateTime>>(
        [nativePath]() -> std::optional<DateTime> {
            struct stat st {};
            if (stat(nativePath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
                return std::nullopt;
            }
            std::tm tm{};
            localtime_r(&st.st_mtime, &tm);
            tm.tm_sec &= ~1; // the file time keeps seconds in steps of two
            return Encode(FromTm(tm, 0));
        },
        std::nullopt);
}

} // namespace mildas::datetime
