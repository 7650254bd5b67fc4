// oraclient::datetime: the date and time of day a date column hands out and a date parameter
// takes.
#pragma once

#include <cstdint>

#include "oraclient/oci.h"

namespace oraclient {

// Holds a calendar date and time of day as six plain fields and converts them to and from OCI's
// OCIDate. Values are stored as given, with no range check, and a default object is all zeros, so
// its month 0 and day 0 name no real calendar date.
class datetime {
  public:
    datetime() = default;
    explicit datetime(const OCIDate& date)
        : year_(date.OCIDateYYYY),
          month_(date.OCIDateMM),
          day_(date.OCIDateDD),
          hour_(date.OCIDateTime.OCITimeHH),
          minute_(date.OCIDateTime.OCITimeMI),
          second_(date.OCIDateTime.OCITimeSS) {}
    datetime(int16_t year, uint32_t month, uint8_t day, uint8_t hour = 0, uint8_t minute = 0,
             uint8_t second = 0)
        : year_(year), month_(month), day_(day), hour_(hour), minute_(minute), second_(second) {}

    // Writes the six fields into an OCIDate.
    void to_oci_date(OCIDate& date) const {
        date.OCIDateYYYY = year_;
        // OCIDate keeps the month in one byte, while month_ has 32 bits: 1 to 12 pass unchanged,
        // but 268 would be stored as 12.
        date.OCIDateMM = static_cast<ub1>(month_);
        date.OCIDateDD = day_;
        date.OCIDateTime.OCITimeHH = hour_;
        date.OCIDateTime.OCITimeMI = minute_;
        date.OCIDateTime.OCITimeSS = second_;
    }

    int16_t get_year() const { return year_; }
    uint32_t get_month() const { return month_; }
    uint8_t get_day() const { return day_; }
    uint8_t get_hour() const { return hour_; }
    uint8_t get_minute() const { return minute_; }
    uint8_t get_second() const { return second_; }

  private:
    int16_t year_ = 0;
    uint32_t month_ = 0;
    uint8_t day_ = 0;
    uint8_t hour_ = 0;
    uint8_t minute_ = 0;
    uint8_t second_ = 0;
};

}  // namespace oraclient
