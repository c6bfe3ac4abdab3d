/*
 * Each call decides the time afresh: a usable environment value is split into calendar fields, and
 * anything else falls through to the clock without a message.
 */
#include "dict/save_time.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "fileio/platform.h"

namespace {

// False leaves *out untouched; a sign, blank or decimal point is enough to refuse the value.
bool TimeFromEnvironment(SaveTime* out) {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr || *value == '\0') return false;
  uint64_t total = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    total = total * 10 + static_cast<uint64_t>(*c - '0');
    // Tested after every digit, so total stays below about 2.6e12 and a long digit string cannot
    // wrap around.
    if (total > 253402300799ull) return false;  // 9999-12-31 23:59:59
  }
  // The civil date and time in UTC, by the calendar of <chrono>: the same on every system.
  using namespace std::chrono;
  const sys_seconds stamp{seconds{static_cast<int64_t>(total)}};
  // 90061 gives day 1 (1970-01-02) and leaves 3661 seconds, 01:01:01.
  const sys_days day = floor<days>(stamp);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{stamp - day};
  *out = {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
  return true;
}

}  // namespace

SaveTime TimeOfSaving() {
  SaveTime time{};
  if (TimeFromEnvironment(&time)) return time;
  plat::SystemTime now{};
  plat::GetSystemTime(&now);
  return {now.year, now.month, now.day, now.hour, now.minute, now.second};
}
