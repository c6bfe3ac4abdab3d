// Asks the processor to start fetching the cache line at an address the code will read soon.
// Only a hint: it never faults, whatever the address, and does nothing where unsupported.
#pragma once

inline void PrefetchHint(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}
