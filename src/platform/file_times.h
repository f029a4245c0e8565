// The three time forms: the system's 64-bit file time (UTC, 100 ns since 1601),
// the 32-bit DOS date-time of the archive format, and TimeStamp, the broken-down
// local time.
#pragma once
#include "platform/base.h"

struct TimeStamp {
  int32_t year;       // 0: the stamp holds no time
  int32_t month;      // 1..12
  int32_t day;        // 1..31
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t fraction;   // 100 ns units past the second, 0..9,999,999
  int32_t weekday;    // 0 = Sunday; filled only from a file time
  int32_t dayOfYear;  // 0-based; filled only from a file time

  bool IsSet() const { return year != 0; }
  void Unset() { year = 0; }

  // From a UTC file time through local time; fills every field.
  void SetFromFileTime(uint64_t fileTime);
  // Local time to UTC file time (0 when the fields are no valid date).
  uint64_t ToFileTime() const;
  // Packs year..second; seconds are stored in two-second units.
  uint32_t ToDos() const;
  // Unpacks; fraction becomes 0, weekday and dayOfYear are left as they were.
  void SetFromDos(uint32_t dosTime);
  // 0 for an unset stamp, else ToFileTime().
  int64_t AsInt64() const;

  bool Equals(const TimeStamp& other) const;
  bool IsLaterThan(const TimeStamp& other) const;
  bool IsLaterOrEqual(const TimeStamp& other) const;
};
