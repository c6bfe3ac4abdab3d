// What the stride and packed layouts share in their walks: each string a text walk finds, passed on
// to the layout's sink with its room.
#pragma once

#include <cstdint>
#include <cstring>

#include "extract/text_place.h"
#include "formats/layout.h"

// roomOf(length, offset) gives the room of a string that begins inside the image of size bytes;
// one that begins in the zero bytes behind it has none.
template <typename RoomOf>
class RoomedPlaces final : public TextPlaceSink {
 public:
  RoomedPlaces(LayoutPlaceSink& sink, uint32_t size, RoomOf roomOf)
      : sink_(sink), size_(size), roomOf_(roomOf) {}
  void Place(uint64_t offset, const char* text) override {
    const auto length = static_cast<uint32_t>(std::strlen(text));
    sink_.Place(offset, text, length, offset < size_ ? roomOf_(length, offset) : 0);
  }

 private:
  LayoutPlaceSink& sink_;
  uint32_t size_;
  RoomOf roomOf_;
};
