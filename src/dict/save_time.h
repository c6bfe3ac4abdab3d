// The time a TXT dictionary's header line is stamped with, in UTC.
#pragma once

struct SaveTime {
  int year, month, day, hour, minute, second;
};

// SOURCE_DATE_EPOCH when it holds decimal seconds up to the end of year 9999, so that two runs
// give the same bytes; the system's clock otherwise.
SaveTime TimeOfSaving();
