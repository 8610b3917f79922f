/*
 * Checks the conversions between calendar parts, date values, time_t and text. A value is a double
 * that counts days from 1899-12-30, with the time of day as its fraction. Encode is pinned to
 * fixed numbers first, because the later tests build inputs and expected values with it.
 */
#include "platform/datetime.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mildas::datetime;

TEST(DateTime, encode_countsDaysFromTheEpochWithTimeAsFraction) {
    EXPECT_DOUBLE_EQ(Encode({1899, 12, 30}), 0.0);
    EXPECT_DOUBLE_EQ(Encode({1900, 1, 1}), 2.0);
    EXPECT_DOUBLE_EQ(Encode({2000, 1, 1}), 36526.0);
    EXPECT_DOUBLE_EQ(Encode({2000, 1, 1, 18, 0, 0}), 36526.75);
    // Before the epoch the time still runs forward from midnight.
    EXPECT_DOUBLE_EQ(Encode({1899, 12, 29, 6, 0, 0}), -1.25);
}

TEST(DateTime, decode_invertsEncodeToTheMillisecond) {
    // The samples sit at the edges: the last millisecond of a day, which must not round into the
    // next one, a leap day, dates before the epoch and the year 9999.
    const Parts samples[] = {{2026, 12, 20, 23, 59, 59, 999}, {1999, 2, 28, 0, 0, 0, 0},
                             {2024, 2, 29, 12, 34, 56, 7},    {1899, 12, 29, 6, 0, 0, 0},
                             {1601, 1, 1, 1, 2, 3, 4},        {9999, 12, 31, 23, 59, 0, 0}};
    for (const Parts& p : samples) {
        const Parts d = Decode(Encode(p));
        EXPECT_EQ(d.year, p.year);
        EXPECT_EQ(d.month, p.month);
        EXPECT_EQ(d.day, p.day);
        EXPECT_EQ(d.hour, p.hour);
        EXPECT_EQ(d.minute, p.minute);
        EXPECT_EQ(d.second, p.second);
        EXPECT_EQ(d.millisecond, p.millisecond) << p.year;
    }
}

TEST(DateTime, formats_shortAndText) {
    EXPECT_EQ(FormatShort(Encode({2026, 12, 20, 9, 5, 7})), "26/12/20 09:05");
    EXPECT_EQ(FormatShort(Encode({2000, 1, 2})), "00/01/02 00:00");
    // Seconds are cut off, not rounded; otherwise this would show the next day.
    EXPECT_EQ(FormatShort(Encode({2026, 1, 1, 23, 59, 59, 999})), "26/01/01 23:59");
    // At exact midnight the time is left out, while one second later it appears as 0:00:01.
    EXPECT_EQ(FormatText(Encode({2026, 12, 20})), "2026/12/20");
    EXPECT_EQ(FormatText(Encode({2026, 12, 20, 9, 5, 7})), "2026/12/20 9:05:07");
    EXPECT_EQ(FormatText(Encode({2026, 12, 20, 0, 0, 1})), "2026/12/20 0:00:01");
    // Nonsense values from a damaged file still format to 14 characters.
    EXPECT_EQ(FormatShort(1e300).size(), 14u);
    EXPECT_EQ(FormatShort(-1e300).size(), 14u);
}

TEST(DateTime, timeT_roundTripInLocalTime) {
    // The tests run with TZ=JST-9.
    EXPECT_DOUBLE_EQ(FromTimeT(0), Encode({1970, 1, 1, 9, 0, 0}));
    const std::time_t t = 1'800'000'001;
    EXPECT_EQ(ToTimeT(FromTimeT(t)), t);
    const double now = Now();
    // 2.0 / 86400 is two seconds in days, room for the clock to tick between the two calls.
    EXPECT_LE(std::abs(now - FromTimeT(std::time(nullptr))), 2.0 / 86400);
}

TEST(DateTime, fileLastWrite_isLocalTimeRoundedDownToEvenSeconds) {
    mildas::test::TempDir dir;
    const std::string file = dir.file("f.txt");
    mildas::test::WriteBytes(file, "x");
    for (const std::time_t t : {std::time_t{1'800'000'007}, std::time_t{1'800'000'008}}) {
        // The second entry is the modification time. Its fraction of almost a second must be
        // dropped: 1800000007 gives 1800000006 and 1800000008 stays.
        const timespec times[2] = {{t, 0}, {t, 999'999'999}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        const auto value = FileLastWrite(file);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(ToTimeT(*value), t - t % 2);
    }
    EXPECT_FALSE(FileLastWrite(dir.path().string()).has_value());
    EXPECT_FALSE(FileLastWrite(dir.file("missing")).has_value());
}
