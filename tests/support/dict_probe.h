// A look inside HMRStringDict for tests: the figures of its storage, the path it keeps and the
// piecewise matcher's place, which no caller of the dictionary needs.
#pragma once

#include <cstdint>

#include "dict/string_dict.h"

struct DictProbe {
  static uint32_t ItemCapacity(const HMRStringDict& d) { return d.itemCapacity; }
  static uint32_t ArenaCapacity(const HMRStringDict& d) { return d.arenaCapacity; }
  static uint32_t ArenaUsed(const HMRStringDict& d) { return d.arenaUsed; }
  static const char* FilePath(const HMRStringDict& d) { return d.filePath.c_str(); }
  static const char* EngCursor(const HMRStringDict& d) { return d.engCursor; }
  static const char* ChiCursor(const HMRStringDict& d) { return d.chiCursor; }
  static const char* EmptyText() { return HMRStringDict::EmptyText(); }
};
