#pragma once
// Date-time values: days since 1899-12-30 00:00 local time as a double, the
// time of day as the fraction.

#include <ctime>
#include <optional>
#include <string>

namespace mildas::datetime {

using DateTime = double;

struct Parts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Civil date and time to a date-time value (no range check beyond the calendar).
DateTime Encode(const Parts& p) noexcept;
// A date-time value to its civil parts, rounded to the nearest millisecond.
Parts Decode(DateTime value) noexcept;

// Conversions between a POSIX time and the local date-time value.
DateTime FromTimeT(std::time_t t) noexcept;
std::time_t ToTimeT(DateTime value) noexcept;

// The current local date and time.
DateTime Now() noexcept;

// "yy/mm/dd hh:mm", exactly 14 characters for years 0..9999.
std::string FormatShort(DateTime value);
// "yyyy/MM/dd", then " H:mm:ss" unless the time is 00:00:00.
std::string FormatText(DateTime value);

// A file's last-write time as local time, seconds rounded down to even;
// nothing for a directory, a missing file or a failing stat, and on the
// window's thread for a folder that does not answer (files::Answered).
std::optional<DateTime> FileLastWrite(const std::string& nativePath);

} // namespace mildas::datetime
