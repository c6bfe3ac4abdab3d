#include "dict/save_time.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "fileio/platform.h"

namespace {

bool TimeFromEnvironment(SaveTime* out) {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr || *value == '\0') return false;
  uint64_t seconds = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    seconds = seconds * 10 + static_cast<uint64_t>(*c - '0');
    if (seconds > 253402300799ull) return false;  // 9999-12-31 23:59:59
  }
  const auto stamp = static_cast<std::time_t>(seconds);
  std::tm utc{};
#ifdef _WIN32
  if (gmtime_s(&utc, &stamp) != 0) return false;
#else
  if (gmtime_r(&stamp, &utc) == nullptr) return false;
#endif
  *out = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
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
