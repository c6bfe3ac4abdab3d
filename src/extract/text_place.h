// Where the walks of the extraction layouts hand each string they find: its file offset and its
// text. The numbered commands put the strings into a dictionary with their remarks; the
// whole-game commands with the place they were found at.
#pragma once

#include <cstdint>

class TextPlaceSink {
 public:
  virtual ~TextPlaceSink() = default;
  // text is zero-terminated inside the image (or a constant "" for a place beyond it).
  virtual void Place(uint64_t offset, const char* text) = 0;
};
