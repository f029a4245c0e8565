// The three time forms and their conversions.
#include <gtest/gtest.h>

#include "platform/file_times.h"
#include "platform/os.h"

namespace {

// Packs a date the way the shifts lay it out: years since 1980 from bit 25, month from bit 21, day
// from bit 16, hour from bit 11, minute from bit 5 and the halved second in the low five bits, so
// 58 seconds is stored as 29.
uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return (uint32_t(year - 1980) << 25) | (uint32_t(month) << 21) | (uint32_t(day) << 16) |
         (uint32_t(hour) << 11) | (uint32_t(minute) << 5) | uint32_t(second / 2);
}

TEST(PlatformFileTimes, DosFormRoundTripsAndCountsTwoSecondUnits) {
  TimeStamp t = {};
  t.SetFromDos(Dos(2024, 2, 29, 23, 59, 58));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(t.fraction, 0);
  EXPECT_EQ(t.ToDos(), Dos(2024, 2, 29, 23, 59, 58));
  t.second = 59;  // odd seconds are lost in the DOS form
  // Integer division turns 59 into 29, the same unit that 58 gives, so the packed value does not
  // change.
  EXPECT_EQ(t.ToDos(), Dos(2024, 2, 29, 23, 59, 58));
}

TEST(PlatformFileTimes, DosZeroIsASetStampWithMonthAndDayZero) {
  TimeStamp t = {};
  // Nonzero values are set first so the test can see that SetFromDos leaves these two fields
  // alone.
  t.weekday = 5;
  t.dayOfYear = 77;
  t.SetFromDos(0);
  EXPECT_EQ(t.year, 1980);
  EXPECT_EQ(t.month, 0);
  EXPECT_EQ(t.day, 0);
  EXPECT_TRUE(t.IsSet());
  EXPECT_EQ(t.weekday, 5);  // left as it was
  EXPECT_EQ(t.dayOfYear, 77);
  EXPECT_EQ(t.ToFileTime(), 0u);  // no valid date: no file time
}

TEST(PlatformFileTimes, FileTimeRoundTripKeepsHundredNanoseconds) {
  // 2021-06-15 12:34:56.1234567 UTC and a winter time, to cross both offsets.
  const uint64_t times[] = {132682064961234567ull, 132536160000000001ull};
  // The fraction must equal the remainder modulo 10,000,000 hundred-nanosecond units (1234567 for
  // the first value), and both ToFileTime and AsInt64 must give the value back unchanged.
  for (uint64_t fileTime : times) {
    TimeStamp t = {};
    t.SetFromFileTime(fileTime);
    EXPECT_TRUE(t.IsSet());
    EXPECT_GE(t.fraction, 0);
    EXPECT_LT(t.fraction, 10000000);
    EXPECT_EQ(t.fraction, static_cast<int32_t>(fileTime % 10000000));
    EXPECT_EQ(t.ToFileTime(), fileTime);
    EXPECT_EQ(t.AsInt64(), static_cast<int64_t>(fileTime));
  }
}

TEST(PlatformFileTimes, WeekdayAndDayOfYear) {
  struct Case {
    int year, month, day, weekday, dayOfYear;
  };
  // The cases count dayOfYear from 0 for 1 January: 31 + 29 days come before 1 March 2024, which
  // gives 60, and 31 December of leap year 2000 gives 365. Weekday counts from 0 for Sunday.
  const Case cases[] = {{2024, 3, 1, 5, 60},   // leap year: 1 March is day 60
                        {2023, 3, 1, 3, 59},
                        {2000, 12, 31, 0, 365},
                        {1900 + 200, 3, 1, 1, 59}};  // 2100 is no leap year
  for (const Case& c : cases) {
    OsSystemTime st = {};
    st.year = static_cast<uint16_t>(c.year);
    st.month = static_cast<uint16_t>(c.month);
    st.day = static_cast<uint16_t>(c.day);
    st.hour = 12;
    uint64_t local = 0;
    ASSERT_TRUE(OsSystemTimeToFileTime(&st, &local));
    uint64_t utc = 0;
    ASSERT_TRUE(OsLocalFileTimeToFileTime(local, &utc));
    TimeStamp t = {};
    t.SetFromFileTime(utc);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.weekday, c.weekday) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(t.dayOfYear, c.dayOfYear) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(PlatformFileTimes, ComparisonsUseTheFullTime) {
  TimeStamp a = {};
  a.SetFromDos(Dos(2020, 1, 1, 0, 0, 0));
  TimeStamp b = a;
  EXPECT_TRUE(a.Equals(b));
  EXPECT_TRUE(a.IsLaterOrEqual(b));
  EXPECT_FALSE(a.IsLaterThan(b));
  // A single hundred-nanosecond unit of fraction is enough to make b later, so the comparisons
  // look below the second.
  b.fraction = 1;
  EXPECT_FALSE(a.Equals(b));
  EXPECT_TRUE(b.IsLaterThan(a));
  // A zeroed stamp gives 0 from AsInt64, so any set stamp compares as later than it.
  TimeStamp unset = {};
  EXPECT_EQ(unset.AsInt64(), 0);
  EXPECT_TRUE(a.IsLaterThan(unset));
}

TEST(PlatformFileTimes, SystemTimeValidation) {
  OsSystemTime bad = {};
  bad.year = 2023;
  bad.month = 13;
  bad.day = 1;
  uint64_t out = 0;
  EXPECT_FALSE(OsSystemTimeToFileTime(&bad, &out));
  OsSystemTime st;
  // File time 0 is the start of the count.
  ASSERT_TRUE(OsFileTimeToSystemTime(0, &st));
  EXPECT_EQ(st.year, 1601);
  EXPECT_EQ(st.dayOfWeek, 1);  // a Monday
}

}  // namespace
