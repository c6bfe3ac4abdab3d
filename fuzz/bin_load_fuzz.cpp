// Binary dictionary loading: every text the loader accepts must lie inside its block.
#include <cstdint>
#include <string>
#include <string_view>

#include "dict/string_dict.h"
#include "fileio/replacement_file.h"
#include "fuzz_support.h"

using namespace fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string path = ScratchDir() + "/dict.bin";
  if (!WriteWholeFileRaw(path, input)) Fail("cannot write the input file");

  HMRStringDict dict;
  const uint32_t loaded = dict.LoadFromBINFileA(path.c_str());
  Check(loaded == dict.ItemCount(), "result and entry count differ");

  // Every byte of every text, so that AddressSanitizer sees one that lies outside the arena.
  unsigned sum = 0;
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
    const DictItem& item = dict.Item(i);
    for (uint32_t k = 0; k < item.engLength; ++k) sum += static_cast<uint8_t>(item.eng[k]);
    for (uint32_t k = 0; k < item.chiLength; ++k) sum += static_cast<uint8_t>(item.chi[k]);
    for (uint32_t k = 0; k < item.remarkLength; ++k) sum += static_cast<uint8_t>(item.remark[k]);
  }
  volatile unsigned keep = sum;
  (void)keep;

  // Lookups read texts up to their terminators, which the zero bytes behind the block supply.
  if (dict.ItemCount() > 0) {
    dict.FindItem(dict.Item(dict.ItemCount() - 1).eng);
    dict.FindById(0x64636261);
  }
  dict.FindItem("abc");

  // Texts may overlap; the TXT writer must size its buffer by what it writes.
  const std::string txt = ScratchDir() + "/dict.txt";
  dict.SaveToTXTFileA(txt.c_str());
  RemoveTree(txt);
  RemoveTree(path);
  return 0;
}
