// Helpers shared by the dictionary's source files; not part of the dictionary's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "fileio/memory_block.h"

namespace dict_internal {

// A private, modifiable copy of a search key. Short keys live on the stack so that a lookup
// costs no allocation; longer ones take a heap block. get() is null when that block cannot be
// had.
class KeyCopy {
 public:
  explicit KeyCopy(const char* key) {
    const size_t size = std::strlen(key) + 1;
    if (size <= sizeof stack_) {
      data_ = stack_;
    } else {
      heap_ = AllocBytes(size);
      data_ = reinterpret_cast<char*>(heap_.get());
    }
    if (data_ != nullptr) std::memcpy(data_, key, size);
  }
  KeyCopy(const KeyCopy&) = delete;
  KeyCopy& operator=(const KeyCopy&) = delete;
  char* get() const { return data_; }

 private:
  char stack_[512];
  ByteBlock heap_;
  char* data_ = nullptr;
};

// The TXT load cuts its records into this many parts read on threads of their own (tests: 1 reads
// them in one pass); 0, the default, chooses by the file's size and the processors.
void SetTxtParseParts(uint32_t parts);

}  // namespace dict_internal
