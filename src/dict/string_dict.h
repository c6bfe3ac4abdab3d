// The string dictionary: entries of three byte texts (ENG, CHI, Remark00) kept in one text arena
// and one item block, with the TXT and binary file forms, ordered lookups, sorted insertion and a
// piecewise matcher.
// Rooms: storage in string_dict.cpp, lookups in dict_lookup.cpp, the TXT form in
// dict_txt_read.cpp and dict_txt_write.cpp, the binary form in dict_bin.cpp, sorted insertion,
// sorting and the matcher in dict_sorted.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fileio/memory_block.h"

// One entry. Texts are zero-terminated bytes in the game's encoding; the lengths are the
// authority (bytes, without terminator). Entries never own their texts.
namespace dict_internal {
class RecordMarkCounter;
struct MarkParts;
}  // namespace dict_internal
class TextHashIndex;
class LookupScratch;

struct DictItem {
  char* eng;
  char* chi;
  char* remark;
  uint32_t engLength;
  uint32_t chiLength;
  uint32_t remarkLength;
  // Whether a text holds a marker line (EntryHoldsMarkerLine), as the TXT loader found while it
  // cut the texts out: once at the load instead of at every use. kMarkerLinesUnknown (0) where
  // the entry was made or changed otherwise.
  uint8_t markerLines;
};
inline constexpr uint8_t kMarkerLinesUnknown = 0;
inline constexpr uint8_t kNoMarkerLine = 1;
inline constexpr uint8_t kHoldsMarkerLine = 2;

// What adding a dictionary to a TXT file came to.
struct TxtAppend {
  enum class Status {
    kAppended,
    kCannotOpen,      // the file cannot be opened or made
    kNotADictionary,  // a file with bytes that does not begin with the header line: untouched
    kCutOff,          // a dictionary whose last append was cut off: untouched
    kWriteFailed,     // a write failed; the file is back at its old length
    kCutBackFailed,   // a write failed and the file could not be cut back
    kOutOfMemory,     // nothing written
  };
  Status status = Status::kAppended;
  uint64_t oldSize = 0;  // the file's length before
  uint64_t newSize = 0;  // and after
  std::string reason;    // the system's words for a failure
};

// The TXT writer's pieces, for writers that stream records without a dictionary: the header line
// and its two empty lines with the time of saving (its length returned), and the record of
// number index (its size; its bytes at out, the end returned). A null text with a length of 0
// is written as empty.
int FormatTxtHeader(char (&header)[160]);
uint64_t TxtRecordSize(uint32_t index, uint64_t engLength, uint64_t chiLength,
                       uint64_t remarkLength);
char* PutTxtRecord(char* out, uint32_t index, const char* eng, uint32_t engLength, const char* chi,
                   uint32_t chiLength, const char* remark, uint32_t remarkLength);

// How the storage grows. The item table grows by kDictItemGrowth entries at a time. Every text
// placed in the arena takes kDictTextPadding bytes besides its own: its terminator and three
// spare zero bytes. A growth of the arena for a CHI or Remark00 text or an inserted entry takes
// kDictArenaGrowth bytes more than it needs, so that the next small texts find room.
inline constexpr uint32_t kDictItemGrowth = 10000;
inline constexpr uint32_t kDictTextPadding = 4;
inline constexpr uint32_t kDictArenaGrowth = uint32_t{1} << 20;

inline constexpr uint32_t kDictFileLimit = 200000000;  // largest TXT or binary file loaded

class HMRStringDict {
 public:
  HMRStringDict();
  ~HMRStringDict();
  HMRStringDict(const HMRStringDict&) = delete;
  HMRStringDict& operator=(const HMRStringDict&) = delete;

  // Building in memory. AppendItem puts an empty entry at position (kAtEnd or any index past the
  // last entry: at the end) and gives the new count; the setters take an index past the last
  // entry (kAtEnd) for the last one.
  static constexpr uint32_t kAtEnd = UINT32_MAX;
  uint32_t AppendItem(uint32_t position);
  int SetENG(uint32_t index, const char* text);
  int SetCHI(uint32_t index, const char* text);
  int SetRemark(uint32_t index, const char* text);
  uint32_t GetTextSize() const { return textSize; }

  // TXT form. SaveToTXTFileA appends the dictionary (header, records, trailer) to the file as
  // one step: while other appends to it wait, and either every byte or none (see LockedAppend);
  // the bytes written, or -1.
  int32_t SaveToTXTFileA(const char* path) const;
  // SaveToTXTFileA for the extraction commands: refuses a file that holds something other than
  // complete dictionaries (see JudgeTxtFile), and says what happened.
  TxtAppend AppendToTXTFile(const char* path) const;
  // The number of bytes SaveToTXTFileA writes, in 64 bits.
  uint64_t TXTFileSize() const;
  uint32_t LoadFromTXTFileA(const char* name);
  // Of the last TXT file or text loaded: the number (from 1) of the first line that begins with
  // "tarnu_res_" and ends in LF alone, without CR (an editor's doing: the records around it are
  // not read, or not whole); 0 when there is none before the first zero byte.
  uint32_t LfOnlyMarkerLine() const { return lfOnlyMarkerLine; }
  // Of the last TXT file or text loaded: a zero byte ends the reading (the format's rule), so the
  // records behind it are not read. Where it lies (-1: there is none) and how many record marks
  // follow it.
  int64_t ZeroByteOffset() const { return zeroByteOffset; }
  uint32_t RecordsBehindZeroByte() const { return recordsBehindZeroByte; }
  uint32_t LoadFromTXTString(const char* text);
  uint32_t ReloadTXTFile();

  // Binary form.
  uint32_t LoadFromBINFileA(const char* name);

  // Ordered lookups; entries must be in ascending CompareKeys order of their ENG texts. Where
  // they strictly ascend, FindItem and FindItems find that one equal entry through a hash index
  // of the texts instead of the search, which takes several times as long.
  DictItem* FindItem(const char* key) const;
  // FindItem for each of count keys, found[k] for keys[k]; faster than one call per key, since
  // the searches wait on memory side by side.
  void FindItems(const char* const* keys, uint32_t count, DictItem** found) const;
  // The same for keys whose lengths (up to their zero) are known: the index need not measure them.
  // A caller that looks up many keys call after call passes scratch (TextHashIndex::FindItems).
  void FindItems(const char* const* keys, const uint32_t* lengths, uint32_t count, DictItem** found,
                 LookupScratch* scratch = nullptr) const;
  // FindItems always through the ordered search, for comparing the two.
  void FindItemsBySearch(const char* const* keys, uint32_t count, DictItem** found) const;
  static constexpr uint32_t kLookupBatch = 32;
  // Builds what the lookups need ahead of them. Once it returns true and until the dictionary
  // changes, lookups only read the dictionary, so several threads may look up at once.
  bool PrepareLookups() const;
  uint32_t FindIndex(const char* key) const;
  DictItem* FindById(uint32_t id) const;

  // Sorted insertion and the piecewise matcher.
  DictItem* InsertSorted(const char* eng, const char* chi, const char* remark);
  int MatchNext(const char* piece, char* output, uint32_t outputSize);

  // Orders the entries by CompareKeys of their ENG texts, keeping equal texts in their order.
  // Texts stay where they are; only the entries move. False when no working memory can be had.
  bool SortByEng();
  // True when every ENG text is in CompareKeys order after the one before it (equal ones too):
  // the order the lookups need. One pass over the texts.
  bool EngTextsAscending() const;
  // SortByEng, then of equal ENG texts only the first (in the order before) is kept, so a lookup
  // finds that one. formerIndex receives, for each entry left, its index before the call. False,
  // with nothing changed, when no working memory can be had.
  bool SortByEngKeepingFirst(std::vector<uint32_t>* formerIndex);

  // Read access.
  uint32_t ItemCount() const { return itemCount; }
  const DictItem* ItemTable() const { return itemTable; }
  const DictItem& Item(uint32_t index) const { return itemTable[index]; }

 private:
  // Tests look at the storage's figures and the matcher's place through it
  // (tests/support/dict_probe.h); no caller needs them.
  friend struct DictProbe;

  // The shared, read-only empty text that unset texts point at.
  static char* EmptyText();

  enum class Slot { kEng, kChi, kRemark };
  struct EngPrefix {    // one entry as the lookups see it
    uint64_t bytes[3];  // the first 24 bytes of its ENG text, 8 at a time, big-endian
    const char* eng;    // the text itself
  };
  int SetText(Slot slot, uint32_t index, const char* text);
  void GrowArena(uint64_t newCapacity);  // throws std::bad_alloc, also for sizes beyond 32 bits
  void GrowItems();                      // throws std::bad_alloc
  void Release();
  TxtAppend AppendTXT(const char* path, bool judgeFirst) const;
  uint32_t LoadImage(ByteBlock image, uint32_t size);
  // marks: the image's marks counted in parts, whose records are then read in the same parts.
  uint32_t LoadImage(ByteBlock image, uint32_t size, dict_internal::RecordMarkCounter& counter,
                     const dict_internal::MarkParts* marks);
  // The record marks of an image counted in parts on several threads; false where one pass is to
  // count them.
  static bool CountInParts(const uint8_t* base, uint32_t size, dict_internal::MarkParts* marks);
  // The records of a loaded image read in parts on several threads, straight into the table;
  // false (the image unchanged, the table zero) where that would not read them exactly as the
  // one pass does.
  bool ParseInParts(uint8_t* base, const uint8_t* limit, uint32_t count,
                    const dict_internal::MarkParts& marks);
  // The file at filePath read and its record marks counted in parts on several threads, then
  // loaded; false (nothing read) where one pass is to do it.
  bool LoadInParts(ByteBlock& image, uint32_t size, uint32_t* loaded);
  uint32_t SearchIndex(const char* key, bool* hit) const;
  uint32_t SearchIndexByPrefix(const char* key, bool* hit) const;
  struct PrefixSearch;
  void StartSearch(PrefixSearch* search, const char* key) const;
  bool StepSearch(PrefixSearch* search, const EngPrefix* prefixes, size_t fetchAhead) const;
  const EngPrefix* EngPrefixes() const;
  void PlacePrefixes(uint32_t begin, uint32_t end, size_t node) const;
  const TextHashIndex* HashIndex() const;
  void EntriesChanged() const {
    prefixCount = 0;
    indexState = IndexState::kNotTried;
  }
  void ClearArenaUpTo(uint64_t end);
  static size_t BlockRoom(const void* block, const void* recordedFor, size_t recorded,
                          uint32_t capacity);
  void ResetCursors();

  std::string filePath;  // no fixed limit: long paths are kept whole
  ByteBlock textArena;
  uint32_t textSize;
  CBlock<DictItem> itemBlock;
  uint32_t arenaCapacity;
  uint32_t arenaUsed;
  uint32_t itemCapacity;
  char* engCursor;
  char* chiCursor;
  uint32_t itemCount;
  DictItem* itemTable;
  uint32_t lfOnlyMarkerLine = 0;
  int64_t zeroByteOffset = -1;
  uint32_t recordsBehindZeroByte = 0;

  // The blocks may be larger than the capacities, which follow the dictionary's own growth
  // rules: their sizes, valid while the blocks are the ones recorded here.
  const void* arenaBlockFor = nullptr;
  size_t arenaBlockSize = 0;
  const void* itemBlockFor = nullptr;
  size_t itemBlockCount = 0;

  // Bytes of the arena from here to arenaCapacity read as zero but may not be cleared yet: the
  // arena grows without touching its new pages, and they are cleared just before texts go there.
  uint32_t arenaZeroed;

  // For the lookups: the first 24 bytes of every ENG text as three numbers, so that most steps
  // of a search compare numbers in one compact array instead of two texts far apart in memory,
  // and most searches for a text of fewer than 24 bytes never read a text at all.
  // They are laid out in the order in which the binary search meets them (the entry of the
  // first step at 1, the two entries it may go on to at 2 and 3, and so on), so the first steps
  // share cache lines and the next steps can be fetched ahead. Built by the first lookup after a
  // change; prefixCount 0 means not built, prefixTable the item table it was built for.
  mutable CBlock<EngPrefix> engPrefixes;
  mutable size_t prefixNodes;  // positions in engPrefixes
  mutable uint32_t prefixCount;
  mutable const DictItem* prefixTable;

  // The hash index of the ENG texts, tried by the first lookup after a change: built where they
  // strictly ascend, refused elsewhere (the search is used then).
  enum class IndexState : uint8_t { kNotTried, kBuilt, kRefused };
  mutable std::unique_ptr<TextHashIndex> hashIndex;
  mutable IndexState indexState = IndexState::kNotTried;
  mutable uint32_t indexCount = 0;  // the entries it was tried for
  mutable const DictItem* indexTable = nullptr;
};

// Cuts trailing blanks (0x20) in place and returns a pointer past the leading ones; *lengthOut
// (when given) gets the length from there. Null for a null text.
char* TrimSpaces(char* text, uint32_t* lengthOut);

// Byte order of two texts as unsigned bytes: where a stands against b.
enum class KeyOrder { kEqual, kBefore, kAfter };
KeyOrder CompareKeys(const char* a, const char* b);
