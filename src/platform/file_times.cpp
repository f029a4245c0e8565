// Conversions between file times, DOS date-times and TimeStamp.
#include "platform/file_times.h"

#include "platform/os.h"

namespace {

// Days in a non-leap year before each month starts, January first; March (index 2) starts after 59
// days.
const int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Gregorian rule: 1900 is no leap year, 2000 is.
bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

}  // namespace

void TimeStamp::SetFromFileTime(uint64_t fileTime) {
  uint64_t local;
  OsSystemTime st;
  // When either conversion fails, a value-initialized TimeStamp zeroes every field, so year is 0
  // and the stamp counts as unset.
  if (!OsFileTimeToLocalFileTime(fileTime, &local) || !OsFileTimeToSystemTime(local, &st)) {
    *this = TimeStamp();
    return;
  }
  year = st.year;
  month = st.month;
  day = st.day;
  hour = st.hour;
  minute = st.minute;
  second = st.second;
  weekday = st.dayOfWeek;
  // Example: 1 March 2024 gives 0 + 59 = 59, then 60 because 2024 is a leap year and the month is
  // past February.
  dayOfYear = day - 1;
  if (InRange(month, 1, 12)) dayOfYear += kDaysBeforeMonth[month - 1];
  if (month > 2 && IsLeapYear(year)) dayOfYear++;
  // The fraction is what the whole-second system time loses: the low halves are
  // subtracted modulo 2^32, which is exact because the difference is < 10^7.
  st.milliseconds = 0;
  uint64_t whole = 0;
  OsSystemTimeToFileTime(&st, &whole);
  fraction = static_cast<int32_t>(static_cast<uint32_t>(local) - static_cast<uint32_t>(whole));
}

uint64_t TimeStamp::ToFileTime() const {
  // Fields outside the SYSTEMTIME ranges cannot name a time.
  if (!InRange(year, 0, 0xFFFF) || !InRange(month, 0, 0xFFFF) || !InRange(day, 0, 0xFFFF) ||
      !InRange(hour, 0, 0xFFFF) || !InRange(minute, 0, 0xFFFF) || !InRange(second, 0, 0xFFFF))
    return 0;
  OsSystemTime st;
  st.year = static_cast<uint16_t>(year);
  st.month = static_cast<uint16_t>(month);
  st.dayOfWeek = 0;
  st.day = static_cast<uint16_t>(day);
  st.hour = static_cast<uint16_t>(hour);
  st.minute = static_cast<uint16_t>(minute);
  st.second = static_cast<uint16_t>(second);
  st.milliseconds = 0;
  uint64_t local;
  if (!OsSystemTimeToFileTime(&st, &local)) return 0;
  // The fraction, in 100 ns units, goes onto the local time before the shift to UTC.
  local += static_cast<uint32_t>(fraction);
  uint64_t utc;
  if (!OsLocalFileTimeToFileTime(local, &utc)) return 0;
  return utc;
}

uint32_t TimeStamp::ToDos() const {
  // Example: 2024-03-01 10:30:45 packs 44 from bit 25, month 3 at bit 21, day 1 at 16, hour 10 at
  // 11, minute 30 at 5 and 22 in the low five bits, so the odd second is lost.
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
         (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
         (static_cast<uint32_t>(minute) << 5) | (static_cast<uint32_t>(second) / 2);
}

void TimeStamp::SetFromDos(uint32_t dosTime) {
  second = static_cast<int32_t>((dosTime & 0x1F) * 2);
  minute = static_cast<int32_t>((dosTime >> 5) & 0x3F);
  hour = static_cast<int32_t>((dosTime >> 11) & 0x1F);
  day = static_cast<int32_t>((dosTime >> 16) & 0x1F);
  month = static_cast<int32_t>((dosTime >> 21) & 0xF);
  year = static_cast<int32_t>(dosTime >> 25) + 1980;
  fraction = 0;
}

int64_t TimeStamp::AsInt64() const {
  // An unset stamp is 0 and so earlier than any set one; a set stamp whose fields ToFileTime
  // rejects is 0 as well.
  if (year == 0) return 0;
  return static_cast<int64_t>(ToFileTime());
}

bool TimeStamp::Equals(const TimeStamp& other) const {
  return year == other.year && month == other.month && day == other.day && hour == other.hour &&
         minute == other.minute && second == other.second && fraction == other.fraction;
}

bool TimeStamp::IsLaterThan(const TimeStamp& other) const { return AsInt64() > other.AsInt64(); }

bool TimeStamp::IsLaterOrEqual(const TimeStamp& other) const {
  // Equality compares the fields, fraction included, not the file times.
  return IsLaterThan(other) || Equals(other);
}
