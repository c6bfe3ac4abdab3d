#include "dict/dict_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "fileio/file_access.h"
#include "fileio/replacement_file.h"

// Reaches the entries of a dictionary to reorder them without copying any text.
struct DictToolsAccess {
  // The caller may reorder the entries: the lookups' cached view of them is dropped first.
  static DictItem* Items(HMRStringDict* dict) {
    dict->EntriesChanged();
    return dict->itemTable;
  }
};

namespace dict_tools {

namespace {

constexpr uint32_t kMaxExamples = 10;

bool EngBefore(const DictItem& a, const DictItem& b) {
  return CompareKeys(a.eng, b.eng) == 2;
}

bool HasOuterBlank(const char* text) {
  const size_t length = std::strlen(text);
  return length != 0 && (text[0] == ' ' || text[length - 1] == ' ');
}

bool SameChi(const DictItem& a, const DictItem& b) {
  return a.chiLength == b.chiLength && std::memcmp(a.chi, b.chi, a.chiLength) == 0;
}

// A text for the report: control bytes, quotes and backslashes escaped, other bytes (the game's
// double-byte text among them) as they are; long texts cut.
std::string Shown(const char* text) {
  std::string shown = "\"";
  size_t length = std::strlen(text);
  const bool cut = length > 60;
  if (cut) length = 60;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '"' || c == '\\') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  shown += cut ? "\"..." : "\"";
  return shown;
}

std::string Number(uint32_t index) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", index);
  return text;
}

const char* Plural(uint32_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

// ---- Files ---------------------------------------------------------------------------------

enum class TxtLoad { kOk, kUnreadable, kTooLarge, kNoRecords, kIncomplete };

TxtLoad LoadTxt(const char* path, HMRStringDict* dict) {
  FileReadRequest query;
  query.fileName = path;
  const int32_t size = ReadFileRange(query);
  if (size == -1) return TxtLoad::kUnreadable;
  if (size < 0 || static_cast<uint32_t>(size) > kDictFileLimit) return TxtLoad::kTooLarge;
  if (size == 0) return TxtLoad::kNoRecords;
  if (dict->LoadFromTXTFileA(path) != 0) return TxtLoad::kOk;
  return dict->ItemCount() == 0 ? TxtLoad::kNoRecords : TxtLoad::kIncomplete;
}

// Writes a whole new file at path: the writer fills a temporary file in the same folder, which
// then replaces path in one step, so a failed run never leaves a half-written file behind. path
// may name the file the data came from; its folder must exist. The writer returns false on
// failure.
bool WriteReplacing(const char* path, const std::function<bool(ReplacementFile*)>& writer) {
  ReplacementFile file;
  return file.Open(path, ReplacementFile::Folders::kMustExist) && writer(&file) && file.Commit();
}

int64_t FileSize(const char* path) {
  FileReadRequest query;
  query.fileName = path;
  return ReadFileRange(query);
}

// Saves with the dictionary's own writer into an empty file; every byte must have gone out.
bool SaveTxtInto(const HMRStringDict& dict, const char* emptyFile) {
  try {
    const int32_t written = dict.SaveToTXTFileA(emptyFile);
    return written > 0 && FileSize(emptyFile) == written;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// ---- Commands ------------------------------------------------------------------------------

void Usage(std::FILE* stream) {
  std::fputs(
      "Usage: hmrdict COMMAND ARGUMENTS\n"
      "Works on the TXT string dictionaries of hmrtext.\n"
      "\n"
      "  sort IN.txt OUT.txt      order the entries by their ENG texts, as the lookups of the\n"
      "                           injection commands need; OUT.txt is replaced (it may be IN.txt)\n"
      "  check DICT.txt           report what would make injection miss or misbehave\n"
      "  to-bin IN.txt OUT.bin    write the binary form of a TXT dictionary\n"
      "  from-bin IN.bin OUT.txt  write a binary dictionary as a TXT dictionary\n"
      "  --help                   show this text\n"
      "\n"
      "Exit status: 0 on success; 1 on failure, or when check finds a problem; 2 for a wrong\n"
      "command line, or when check cannot read the file.\n",
      stream);
}

bool ReportLoadFailure(TxtLoad result, const char* path, std::FILE* err) {
  switch (result) {
    case TxtLoad::kOk:
      return false;
    case TxtLoad::kUnreadable:
      std::fprintf(err, "hmrdict: cannot read %s\n", path);
      break;
    case TxtLoad::kTooLarge:
      std::fprintf(err, "hmrdict: %s is larger than %u bytes; hmrtext does not load it\n", path,
                   kDictFileLimit);
      break;
    case TxtLoad::kNoRecords:
      std::fprintf(err, "hmrdict: %s holds no dictionary records\n", path);
      break;
    case TxtLoad::kIncomplete:
      std::fprintf(err,
                   "hmrdict: %s has a record with a missing section marker; the records from "
                   "there on cannot be read\n",
                   path);
      break;
  }
  return true;
}

int Sort(const char* in, const char* out, std::FILE* err) {
  HMRStringDict dict;
  if (ReportLoadFailure(LoadTxt(in, &dict), in, err)) return 1;
  if (!SortEntries(&dict)) {
    std::fputs("hmrdict: out of memory\n", err);
    return 1;
  }
  if (!WriteReplacing(out, [&](ReplacementFile* file) {
        return SaveTxtInto(dict, file->HandOverPath().c_str());
      })) {
    std::fprintf(err, "hmrdict: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

int Check(const char* path, std::FILE* out, std::FILE* err) {
  HMRStringDict dict;
  const TxtLoad load = LoadTxt(path, &dict);
  if (load == TxtLoad::kUnreadable || load == TxtLoad::kTooLarge) {
    ReportLoadFailure(load, path, err);
    return 2;
  }
  CheckReport report;
  if (!CheckEntries(dict, &report)) {
    std::fputs("hmrdict: out of memory\n", err);
    return 2;
  }
  report.incomplete = load == TxtLoad::kIncomplete;
  PrintCheckReport(dict, report, path, out);
  return report.Clean() ? 0 : 1;
}

int ToBin(const char* in, const char* out, std::FILE* err) {
  HMRStringDict dict;
  if (ReportLoadFailure(LoadTxt(in, &dict), in, err)) return 1;
  ByteBlock image;
  uint32_t size = 0;
  if (!BuildBinaryImage(dict, &image, &size)) {
    std::fprintf(err, "hmrdict: %s is too large for the binary form\n", in);
    return 1;
  }
  if (size > kDictFileLimit) {
    std::fprintf(err, "hmrdict: the binary form of %s would take %u bytes; at most %u load\n", in,
                 size, kDictFileLimit);
    return 1;
  }
  const bool written = WriteReplacing(
      out, [&](ReplacementFile* file) { return file->WriteAt(0, image.get(), size); });
  if (!written) {
    std::fprintf(err, "hmrdict: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

int FromBin(const char* in, const char* out, std::FILE* err) {
  HMRStringDict dict;
  // A count of 0 loads as 0 as well; only a refused file leaves no item table.
  if (dict.LoadFromBINFileA(in) == 0 && dict.ItemTable() == nullptr) {
    if (FileSize(in) == -1) {
      std::fprintf(err, "hmrdict: cannot read %s\n", in);
    } else {
      std::fprintf(err, "hmrdict: %s is not a binary dictionary, or it is damaged\n", in);
    }
    return 1;
  }
  if (!WriteReplacing(out, [&](ReplacementFile* file) {
        return SaveTxtInto(dict, file->HandOverPath().c_str());
      })) {
    std::fprintf(err, "hmrdict: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

bool SortEntries(HMRStringDict* dict) {
  DictItem* items = DictToolsAccess::Items(dict);
  if (items == nullptr) return true;
  try {
    std::stable_sort(items, items + dict->ItemCount(), EngBefore);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CheckEntries(const HMRStringDict& dict, CheckReport* report) {
  *report = CheckReport();
  const uint32_t count = dict.ItemCount();
  report->entries = count;
  if (count == 0) return true;
  const DictItem* items = dict.ItemTable();

  for (uint32_t i = 0; i < count; ++i) {
    if (items[i].chiLength != 0) ++report->translated;
    if (HasOuterBlank(items[i].eng)) {
      if (report->blankTexts < kMaxExamples) report->blankExamples[report->blankTexts] = i;
      ++report->blankTexts;
    }
    if (i > 0 && CompareKeys(items[i - 1].eng, items[i].eng) == 3) {
      if (report->outOfOrderPairs == 0) report->firstOutOfOrder = i;
      ++report->outOfOrderPairs;
    }
  }

  // Equal ENG texts side by side: an index list in ENG order (stable, so each run starts with
  // its first record in the file).
  try {
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    if (report->outOfOrderPairs != 0) {
      std::stable_sort(order.begin(), order.end(),
                       [items](uint32_t a, uint32_t b) { return EngBefore(items[a], items[b]); });
    }
    for (uint32_t start = 0; start < count;) {
      const DictItem& first = items[order[start]];
      uint32_t end = start + 1;
      bool differs = false;
      while (end < count && CompareKeys(first.eng, items[order[end]].eng) == 1) {
        differs = differs || !SameChi(first, items[order[end]]);
        ++end;
      }
      if (differs) {
        if (report->conflictingTexts < kMaxExamples) {
          report->conflictExamples[report->conflictingTexts] = order[start];
        }
        ++report->conflictingTexts;
      }
      start = end;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void PrintCheckReport(const HMRStringDict& dict, const CheckReport& report, const char* name,
                      std::FILE* out) {
  const DictItem* items = dict.ItemTable();
  std::fprintf(out, "%s: %u %s, %u translated (non-empty CHI), %u not translated.\n", name,
               report.entries, Plural(report.entries, "entry", "entries"), report.translated,
               report.entries - report.translated);
  if (report.entries != report.translated) {
    // Not a miss, but the commonest surprise: a found entry always replaces the game string.
    std::fputs(
        "Note: injection replaces a game string found in the dictionary even when its CHI text "
        "is empty, which blanks that string. Remove entries you do not translate.\n",
        out);
  }
  uint32_t problems = 0;

  if (report.incomplete) {
    ++problems;
    std::fputs(
        "Problem: a record has a missing section marker. hmrtext stops reading there: that "
        "record and all records after it read as empty.\n",
        out);
  } else if (report.entries == 0) {
    ++problems;
    std::fputs("Problem: the file holds no dictionary records, so every lookup misses.\n", out);
  }

  if (report.outOfOrderPairs != 0) {
    ++problems;
    const uint32_t later = report.firstOutOfOrder;
    std::fprintf(out,
                 "Problem: records are out of order, so lookups miss entries that are present. "
                 "First: record %s %s comes after record %s %s. %u of %u neighbouring pairs are "
                 "out of order. Run \"hmrdict sort\" to fix this.\n",
                 Number(later).c_str(), Shown(items[later].eng).c_str(), Number(later - 1).c_str(),
                 Shown(items[later - 1].eng).c_str(), report.outOfOrderPairs, report.entries - 1);
  }

  if (report.blankTexts != 0) {
    ++problems;
    std::fprintf(out,
                 "Problem: %u ENG %s with a blank; no lookup ever finds %s "
                 "(game strings are looked up without their outer blanks):\n",
                 report.blankTexts,
                 Plural(report.blankTexts, "text begins or ends", "texts begin or end"),
                 Plural(report.blankTexts, "it", "them"));
    const uint32_t shown = std::min(report.blankTexts, kMaxExamples);
    for (uint32_t k = 0; k < shown; ++k) {
      const uint32_t i = report.blankExamples[k];
      std::fprintf(out, "  record %s: %s\n", Number(i).c_str(), Shown(items[i].eng).c_str());
    }
    if (report.blankTexts > shown)
      std::fprintf(out, "  ... and %u more\n", report.blankTexts - shown);
  }

  if (report.conflictingTexts != 0) {
    ++problems;
    std::fprintf(out,
                 "Problem: %u ENG %s more than once with different CHI texts; a lookup finds "
                 "any one of them:\n",
                 report.conflictingTexts,
                 Plural(report.conflictingTexts, "text appears", "texts appear"));
    const uint32_t shown = std::min(report.conflictingTexts, kMaxExamples);
    for (uint32_t k = 0; k < shown; ++k) {
      const uint32_t i = report.conflictExamples[k];
      std::fprintf(out, "  %s (first at record %s)\n", Shown(items[i].eng).c_str(),
                   Number(i).c_str());
    }
    if (report.conflictingTexts > shown) {
      std::fprintf(out, "  ... and %u more\n", report.conflictingTexts - shown);
    }
  }

  if (problems == 0) {
    std::fputs("No problems found: every entry can be found by the injection commands.\n", out);
  } else {
    std::fprintf(out, "%u %s found.\n", problems, Plural(problems, "problem", "problems"));
  }
}

bool BuildBinaryImage(const HMRStringDict& dict, ByteBlock* image, uint32_t* size) {
  const uint32_t count = dict.ItemCount();
  const DictItem* items = dict.ItemTable();
  uint64_t blockSize = 0;
  for (uint32_t i = 0; i < count; ++i) {
    blockSize += uint64_t{items[i].engLength} + items[i].chiLength + items[i].remarkLength + 3;
  }
  const uint64_t total = 8 + uint64_t{count} * 24 + blockSize;
  if (total > UINT32_MAX) return false;
  ByteBlock bytes = AllocBytes(static_cast<size_t>(total));
  if (!bytes) return false;

  uint8_t* const start = bytes.get();
  auto put32 = [](uint8_t* at, uint32_t v) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put32(start, 1);
  put32(start + 4, count);
  uint8_t* record = start + 8;
  uint8_t* const block = record + size_t{count} * 24;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const DictItem& item = items[i];
    const char* texts[3] = {item.eng, item.chi, item.remark};
    const uint32_t lengths[3] = {item.engLength, item.chiLength, item.remarkLength};
    for (int t = 0; t < 3; ++t) {
      put32(record + 4 * t, offset);
      put32(record + 12 + 4 * t, lengths[t]);
      if (lengths[t] != 0) std::memcpy(block + offset, texts[t], lengths[t]);
      block[offset + lengths[t]] = 0;
      offset += lengths[t] + 1;
    }
    record += 24;
  }
  *image = std::move(bytes);
  *size = static_cast<uint32_t>(total);
  return true;
}

int RunDictTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(out);
    return 0;
  }
  const std::string command = argc >= 2 ? argv[1] : "";
  const int operands = argc - 2;
  if (command == "sort" && operands == 2) return Sort(argv[2], argv[3], err);
  if (command == "check" && operands == 1) return Check(argv[2], out, err);
  if (command == "to-bin" && operands == 2) return ToBin(argv[2], argv[3], err);
  if (command == "from-bin" && operands == 2) return FromBin(argv[2], argv[3], err);

  if (command.empty()) {
    std::fputs("hmrdict: no command given\n", err);
  } else if (command == "sort" || command == "check" || command == "to-bin" ||
             command == "from-bin") {
    std::fprintf(err, "hmrdict: wrong number of arguments for %s\n", command.c_str());
  } else {
    std::fprintf(err, "hmrdict: unknown command '%s'\n", command.c_str());
  }
  Usage(err);
  return 2;
}

}  // namespace dict_tools
