#include "game/whole_game.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "dict/dict_tools.h"
#include "dict/string_dict.h"
#include "dict/text_hash_index.h"
#include "dict/txt_format.h"
#include "exchange/exchange.h"
#include "exchange/text_bridge.h"
#include "fileio/control_escape.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/kept_copy.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "fileio/run_folder.h"
#include "fileio/worker_pool.h"
#include "formats/layout.h"
#include "formats/package/member_content.h"
#include "formats/package/package_rebuild.h"
#include "game/game_names.h"
#include "inject/inject_result.h"

namespace {

std::string HexOffset(uint64_t offset) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(offset));
  return hex;
}

// The TXT records of one file's entries, each with the remark of its place and CHI empty,
// composed as the dictionary's writer would write them but numbered from 0 in the file; the
// whole run's numbers are put in when the file's place in the run is known.
class RecordComposer final : public LayoutPlaceSink {
 public:
  // For the records of another file: the bytes' room stays, so that composing costs the system
  // no fresh pages once the first files are done.
  void Start(const GameFile& file) {
    prefix_ = PlaceRemark(file, 0);
    prefix_.resize(prefix_.size() - 3);  // "0x0" off: the offset follows the colon
    count = 0;
    size = 0;
    starts_.clear();
  }
  void Place(uint64_t offset, const char* text, uint32_t, uint64_t) override {
    // As the dictionary takes a text: up to its zero byte.
    const size_t engLength = std::strlen(text);
    // As HexOffset writes it, without a formatted print for each of millions of places.
    remark_ = prefix_;
    remark_ += "0x";
    char hex[16];
    int digits = 0;
    do {
      hex[digits++] = "0123456789ABCDEF"[offset & 15];
      offset >>= 4;
    } while (offset != 0);
    while (digits > 0) remark_ += hex[--digits];
    const uint64_t recordSize = TxtRecordSize(count, engLength, 0, remark_.size());
    if (size + recordSize > capacity_) {
      const uint64_t grown = std::max(size + recordSize, 2 * capacity_ + (1 << 16));
      std::unique_ptr<char[]> bigger(new char[grown]);
      if (size != 0) std::memcpy(bigger.get(), bytes_.get(), size);
      bytes_ = std::move(bigger);
      capacity_ = grown;
    }
    starts_.push_back(size);
    PutTxtRecord(bytes_.get() + size, count, text, static_cast<uint32_t>(engLength), "", 0,
                 remark_.data(), static_cast<uint32_t>(remark_.size()));
    size += recordSize;
    ++count;
  }

  // Numbers the records from first on; the run's numbers stay below 10^8, eight digits as the
  // file's own (the writer refuses a body of 4 GB long before).
  void NumberFrom(uint64_t first) {
    for (uint32_t k = 0; k < count; ++k) {
      uint64_t number = first + k;
      char* digits = bytes_.get() + starts_[k] + txt_format::kRecordMarkLength;
      for (int d = 7; d >= 0; --d) {
        digits[d] = static_cast<char>('0' + number % 10);
        number /= 10;
      }
    }
  }
  const char* Bytes() const { return bytes_.get(); }

  uint32_t count = 0;
  uint64_t size = 0;

 private:
  std::string prefix_;
  std::string remark_;
  std::vector<uint64_t> starts_;
  std::unique_ptr<char[]> bytes_;
  uint64_t capacity_ = 0;
};

// Composers handed back once their bytes are written, for the next files.
class ComposerPool {
 public:
  std::unique_ptr<RecordComposer> Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<RecordComposer> composer = std::move(free_.back());
        free_.pop_back();
        return composer;
      }
    }
    return std::make_unique<RecordComposer>();
  }
  void Give(std::unique_ptr<RecordComposer> composer) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(composer));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<RecordComposer>> free_;
};

// The room of every place a walk hands over, kept as the smallest for each text; with places,
// the first place of each text too.
class RoomSink final : public LayoutPlaceSink {
 public:
  RoomSink(const GameFile& file, uint32_t size, std::unordered_map<std::string, uint64_t>* rooms,
           std::unordered_map<std::string, std::string>* places)
      : file_(file), size_(size), rooms_(rooms), places_(places) {}

  void Place(uint64_t offset, const char* text, uint32_t length, uint64_t room) override {
    // The patches never write at or beyond the end of the file.
    if (offset >= size_) return;
    std::string bytes(text, length);
    if (places_ != nullptr) places_->try_emplace(bytes, PlaceRemark(file_, offset));
    const auto [at, fresh] = rooms_->emplace(std::move(bytes), room);
    if (!fresh && room < at->second) at->second = room;
  }

 private:
  const GameFile& file_;
  uint32_t size_;
  std::unordered_map<std::string, uint64_t>* rooms_;
  std::unordered_map<std::string, std::string>* places_;
};

// A refused translation as a row of the fit report.
struct FitRow {
  uint64_t offset;
  uint64_t room;
  std::string source;
  std::string translation;
};

class FitLog final : public LogSink {
 public:
  void Refused(const TooLongText& refused) override {
    rows.push_back({refused.offset, refused.room, std::string(refused.text, refused.length),
                    std::string(refused.translation, refused.translationLength)});
  }
  std::vector<FitRow> rows;
};

// "\x{HH}" with two upper-case hex digits at the start of text, as the bridge writes its escapes.
bool IsBridgeEscape(std::string_view text) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  return text.size() >= 6 && text.compare(0, 3, "\\x{") == 0 && hex(text[3]) && hex(text[4]) &&
         text[5] == '}';
}

// A field of the report, one line of a TSV whatever its text holds: tab, CR and LF as \t, \r,
// \n, any other control byte as \xHH, and a backslash as \\, so that every backslash begins an
// escape. The bridge's own escapes (\x{HH}: a byte of no character, or a backslash before "x{")
// stay as they are.
void AppendReportField(std::string* out, std::string_view utf8) {
  for (size_t at = 0; at < utf8.size(); ++at) {
    const char c = utf8[at];
    switch (c) {
      case '\t':
        *out += "\\t";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\\':
        if (IsBridgeEscape(utf8.substr(at))) {
          out->append(utf8.substr(at, 6));
          at += 5;
        } else {
          *out += "\\\\";
        }
        break;
      default:
        if (IsControlByte(c)) {
          AppendControlEscape(out, c);
        } else {
          *out += c;
        }
    }
  }
}

// A game text of the report: UTF-8 through the bridge.
void AppendReportText(std::string* out, const GameEncoding& encoding, const std::string& bytes) {
  AppendReportField(out, text_bridge::ToUtf8(encoding, bytes));
}

// A file as the report rows name it: a member after its package, in UTF-8, its names read in the
// game encoding.
std::string ReportFileName(const GameFile& file, const GameEncoding& encoding) {
  if (!file.shownText.empty()) return file.shownText;
  std::string shown = PathAsShownText(encoding, file.path);
  if (file.isMember) {
    shown += '/';
    shown += text_bridge::NameToUtf8(encoding, file.memberBytes);
  }
  return shown;
}

// The rows of one file's refusals.
void AppendFitRows(std::string* fit, const GameFile& file, const std::vector<FitRow>& rows,
                   const GameEncoding& encoding) {
  if (rows.empty()) return;
  const std::string shown = ReportFileName(file, encoding);
  for (const FitRow& row : rows) {
    AppendReportField(fit, shown);
    *fit += '\t';
    *fit += HexOffset(row.offset);
    *fit += '\t';
    *fit += std::to_string(row.room);
    *fit += '\t';
    *fit += std::to_string(row.translation.size());
    *fit += '\t';
    AppendReportText(fit, encoding, row.source);
    *fit += '\t';
    AppendReportText(fit, encoding, row.translation);
    *fit += '\n';
  }
}

// The fit report of inject-all, written into its file as it grows (a report can reach the size of
// the game's texts, which memory need not hold), and put in place when the run is done. Where
// its temporary file cannot be made, the report is held and written whole at the end, which
// then says why it cannot be written.
class FitReportFile {
 public:
  // Whole pieces of this size are written out as the report grows.
  static constexpr size_t kPiece = size_t{1} << 20;

  FitReportFile(std::string path, std::string* report, const TemporaryFolder* temporaries)
      : path_(std::move(path)), report_(report), temporaries_(temporaries) {
    streaming_ = file_.Open(path_.c_str(), ReplacementFile::Folders::kMake,
                            ReplacementFile::Flush::kBeforeReplacing, temporaries_);
  }
  // After report grew.
  void Grew() {
    if (streaming_ && report_->size() >= kPiece) WriteOut();
  }
  // The whole report in its place; false, reported, when it cannot be. The held report is empty
  // then.
  bool Finish(Reporter& report) {
    if (!streaming_) {
      if (WriteWholeFile(path_.c_str(), report_->data(), static_cast<uint32_t>(report_->size()),
                         ReplacementFile::Flush::kBeforeReplacing, temporaries_) == -1) {
        report.CannotWrite(path_, plat::LastErrorText());
        return false;
      }
      report_->clear();
      return true;
    }
    WriteOut();
    if (error_.empty() && !file_.Commit()) error_ = plat::LastErrorText();
    if (error_.empty()) return true;
    report.CannotWrite(path_, error_);
    return false;
  }

 private:
  void WriteOut() {
    if (error_.empty() &&
        !file_.WriteAt(written_, report_->data(), static_cast<uint32_t>(report_->size()))) {
      error_ = plat::LastErrorText();
    }
    written_ += report_->size();
    report_->clear();
  }

  std::string path_;
  std::string* report_;
  const TemporaryFolder* temporaries_;
  ReplacementFile file_;
  bool streaming_ = false;
  uint64_t written_ = 0;
  std::string error_;  // of the first write that failed
};

// A game string not in the dictionary.
struct UntranslatedRow {
  uint64_t offset;
  std::string text;
};

// What the patch of a file leaves untranslated and what it writes, found over the file's walk
// before the patch with the same lookups: the strings not in the dictionary, empty ones aside
// (an empty field is not untranslated), and the entries whose translations go in.
class AuditSink final : public LayoutPlaceSink {
 public:
  // Without listRows and keepWritten nothing is looked up: the strings are only counted.
  AuditSink(const HMRStringDict& dict, uint32_t size, bool listRows, bool keepWritten)
      : dict_(dict),
        size_(size),
        listRows_(listRows),
        keepWritten_(keepWritten),
        lookUp_(listRows || keepWritten) {}
  ~AuditSink() override = default;
  AuditSink(const AuditSink&) = delete;
  AuditSink& operator=(const AuditSink&) = delete;

  void Place(uint64_t offset, const char* text, uint32_t length, uint64_t room) override {
    ++places;
    if (offset >= size_) {  // past the end: no patch writes there
      ++beyond;
      return;
    }
    uint32_t trimmed = 0;
    TextHashIndex::Trim(text, length, &trimmed);
    if (trimmed == 0) {
      ++empty;
      return;
    }
    if (!lookUp_) return;
    pending_.push_back(Pending{offset, text, length, room});
    if (pending_.size() == kBatch) Flush();
  }
  // Looks up what is still pending; once the walk is done.
  void Flush() {
    if (pending_.empty()) return;
    keys_.resize(pending_.size());
    lengths_.resize(pending_.size());
    found_.resize(pending_.size());
    for (size_t k = 0; k < pending_.size(); ++k) {
      keys_[k] = pending_[k].text;
      lengths_[k] = pending_[k].length;
    }
    dict_.FindItems(keys_.data(), lengths_.data(), static_cast<uint32_t>(pending_.size()),
                    found_.data(), &scratch_);
    const DictItem* items = dict_.ItemTable();
    for (size_t k = 0; k < pending_.size(); ++k) {
      const DictItem* item = found_[k];
      if (item == nullptr) {
        ++untranslated;
        if (listRows_)
          rows.push_back({pending_[k].offset, std::string(pending_[k].text, pending_[k].length)});
      } else if (keepWritten_ && item->chiLength != 0 && item->chiLength <= pending_[k].room) {
        written.push_back(static_cast<uint32_t>(item - items));
      }
    }
    pending_.clear();
  }

  bool LookedUp() const { return lookUp_; }

  uint32_t places = 0;        // every place the walk gave
  uint32_t beyond = 0;        // of them, those at or past the end of the file
  uint32_t empty = 0;         // the empty strings (blanks alone) inside the file
  uint32_t untranslated = 0;  // looked up: not in the dictionary
  std::vector<UntranslatedRow> rows;
  std::vector<uint32_t> written;  // entry numbers, each as often as written

 private:
  static constexpr size_t kBatch = 256;
  struct Pending {
    uint64_t offset;
    const char* text;
    uint32_t length;
    uint64_t room;
  };
  const HMRStringDict& dict_;
  uint32_t size_;
  bool listRows_;
  bool keepWritten_;
  bool lookUp_;
  std::vector<Pending> pending_;
  std::vector<const char*> keys_;
  std::vector<uint32_t> lengths_;
  std::vector<DictItem*> found_;
  LookupScratch scratch_;
};

// The rows of one file's untranslated strings.
void AppendUntranslatedRows(std::string* out, const GameFile& file,
                            const std::vector<UntranslatedRow>& rows,
                            const GameEncoding& encoding) {
  if (rows.empty()) return;
  const std::string shown = ReportFileName(file, encoding);
  for (const UntranslatedRow& row : rows) {
    AppendReportField(out, shown);
    *out += '\t';
    *out += HexOffset(row.offset);
    *out += '\t';
    AppendReportText(out, encoding, row.text);
    *out += '\n';
  }
}

// What one worker made of one file.
struct InjectJob {
  GameFileOutcome outcome;
  CollectingReporter problems;
  std::vector<FitRow> rows;
  std::vector<UntranslatedRow> untranslatedRows;
  std::vector<uint32_t> writtenEntries;  // as often as written
  std::vector<uint32_t> damagedEntries;
  std::vector<uint32_t> utf8Entries;
  // A member's patched content until its package is rebuilt: in memory, or in a temporary file.
  FileImage patched;
  std::string patchedFile;
  uint32_t patchedFileSize = 0;
};

// Where a patched member waits for the rebuild of its package: a file in the run's folder.
std::string WaitingMemberPath(const RunFolder& runFolder, size_t index) {
  return runFolder.PathOf("member-" + std::to_string(index) + ".tmp");
}

// Patches one image as the numbered command of its layout does; false when it cannot be
// (reported).
bool PatchImage(const ProjectEntry& entry, FileImage& image, const HMRStringDict& dict,
                const std::string& shownPath, InjectJob& job) {
  FitLog log;
  InjectCounts counts;
  if (!entry.layout->patch(image, entry.values, dict, log, &counts, job.problems, shownPath)) {
    return false;
  }
  GameFileOutcome& outcome = job.outcome;
  outcome.lookedUp = counts.lookedUp;
  outcome.translated = counts.translated;
  outcome.blanked = counts.blanked;
  outcome.notFound = counts.notFound;
  outcome.tooLong = counts.tooLong;
  outcome.damaged = counts.damaged;
  job.damagedEntries = std::move(counts.damagedEntries);
  job.utf8Entries = std::move(counts.utf8Entries);
  job.rows = std::move(log.rows);
  return true;
}

// The warnings of import for the translations a run writes (written[entry] set), one a dictionary
// record in the order of the file.
void ReportWrittenMismatches(const char* dictPath, const HMRStringDict& dict,
                             const std::vector<uint32_t>& fileRecords,
                             const std::vector<uint8_t>& written, const GameEncoding& encoding,
                             Reporter& report) {
  std::vector<std::pair<uint32_t, std::string>> found;  // record in the file, its warning
  const DictItem* items = dict.ItemTable();
  for (uint32_t entry = 0; entry < written.size(); ++entry) {
    if (written[entry] == 0) continue;
    const DictItem& item = items[entry];
    std::string mismatch =
        exchange::TranslationMismatch(encoding, std::string_view(item.eng, item.engLength),
                                      std::string_view(item.chi, item.chiLength));
    if (mismatch.empty()) continue;
    const uint32_t record = fileRecords.empty() ? entry : fileRecords[entry];
    std::string shown = text_bridge::ToUtf8(encoding, std::string_view(item.eng, item.engLength));
    std::string reason = "record ";
    reason += exchange::Number(record);
    reason += " \"";
    AppendReportField(&reason, shown.substr(0, 60));
    reason += shown.size() > 60 ? "...\": " : "\": ";
    reason += mismatch;
    found.emplace_back(record, std::move(reason));
  }
  std::sort(found.begin(), found.end());
  for (auto& [record, reason] : found) report.Warning(dictPath, std::move(reason));
}

void AddTo(GameFileOutcome* sum, const GameFileOutcome& one) {
  sum->entries += one.entries;
  sum->lookedUp += one.lookedUp;
  sum->translated += one.translated;
  sum->blanked += one.blanked;
  sum->notFound += one.notFound;
  sum->empty += one.empty;
  sum->tooLong += one.tooLong;
  sum->damaged += one.damaged;
}

// Hands every string of one file to the sink, by the walk of its layout; false when the file is
// not of that layout (reported).
bool WalkGameFile(const GameRun& run, const GameFile& file, const FileImage& image,
                  LayoutPlaceSink& sink, Reporter& report) {
  const ProjectEntry& entry = EntryOf(run, file);
  return entry.layout->walk(image.data(), image.size, entry.values, sink, report,
                            ShownPath(run, file));
}

}  // namespace

std::string PlaceRemark(const GameFile& file, uint64_t offset) {
  std::string remark = file.remarkText;
  if (remark.empty()) {
    remark = plat::GameTextOfPath(file.path);
    if (file.isMember) {
      remark += '/';
      remark += file.memberBytes;
    }
    remark = ControlsEscaped(remark);
  }
  remark += ':';
  remark += HexOffset(offset);
  return remark;
}

std::string OutputPathOf(const char* outDir, const GameFile& file) {
  return InFolder(outDir, file.path);
}

std::string OutputOverwritingInput(const GameRun& run, const std::vector<std::string>& outputs,
                                   const std::vector<std::string>& otherInputs,
                                   std::string* overwritten) {
  std::vector<std::pair<plat::FileId, std::string>> inputs;
  auto add = [&](const std::string& path) {
    plat::FileId id;
    if (plat::GetFileId(path.c_str(), &id)) inputs.emplace_back(id, path);
  };
  for (const GameFile& file : *run.files) add(InFolder(run.folder, file.path));
  for (const std::string& path : otherInputs) add(path);
  for (const std::string& output : outputs) {
    plat::FileId id;
    if (!plat::GetFileId(output.c_str(), &id)) continue;
    for (const auto& [input, path] : inputs) {
      if (input.device != id.device || input.file != id.file) continue;
      if (overwritten != nullptr) *overwritten = path;
      return output;
    }
  }
  return std::string();
}

bool CollectProjectFacts(const char* projectPath, const GameEncoding* encoding, Reporter& report,
                         exchange::GameFacts* facts, std::string* refusal) {
  Project project;
  if (!ReadProjectFile(projectPath, &project, refusal)) return false;
  std::vector<GameFile> files;
  GameRun run;
  run.project = &project;
  run.folder = ProjectFolder(projectPath);
  run.files = &files;
  run.encoding = encoding;
  std::string error;
  if (!ListGameFiles(project, run.folder, &files, report, &error, encoding)) {
    *refusal = std::string(projectPath) + ": " + error;
    return false;
  }
  CollectRooms(run, report, &facts->rooms, &facts->scriptPlaces);
  return true;
}

void CollectRooms(const GameRun& run, Reporter& report,
                  std::unordered_map<std::string, uint64_t>* rooms,
                  std::unordered_map<std::string, std::string>* scriptPlaces) {
  const GamePackages packages = LoadPackages(run, report);
  for (const GameFile& file : *run.files) {
    FileImage image;
    if (!LoadGameImage(run, file, packages, &image, report)) continue;
    const bool places = scriptPlaces != nullptr && EntryOf(run, file).layout->exportNamesPlaces;
    RoomSink sink(file, image.size, rooms, places ? scriptPlaces : nullptr);
    WalkGameFile(run, file, image, sink, report);
  }
}

constexpr size_t kExtractWorkers = 4;

namespace {

// Why extract-all leaves the file at txtPath as it is; empty when it may replace it.
std::string ReplaceRefusal(const char* txtPath, const dict_tools::ReplacedWork& work) {
  using What = dict_tools::ReplacedWork::What;
  const std::string kept = "give --replace to replace it, keeping it as " +
                           KeptCopyPath(txtPath, "DATE") + "; nothing written";
  switch (work.what) {
    case What::kNothing:
      break;
    case What::kTranslated:
      return "it holds " + std::to_string(work.translated) +
             (work.translated == 1 ? " translated entry" : " translated entries") +
             ", which a new dictionary would replace: extract into a new file and carry the "
             "translations over with \"hmrdict merge " +
             txtPath + " NEW.txt OUT.txt\", or " + kept;
    case What::kNotADictionary:
      return "not a TXT dictionary (it does not begin with the dictionary header line), so it "
             "is not replaced: name a new file, or " +
             kept;
    case What::kCutOff:
      return "its last dictionary is cut off (it does not end with the trailer line "
             "\"tarnu_res_All_End\"), as a run stopped while adding to it leaves it, and what the "
             "cut record held cannot be told: run \"hmrdict repair\" on it, which keeps the bytes "
             "it cuts, or " +
             kept;
    case What::kUnknown:
      return "whether it holds translations cannot be told (" + work.reason +
             "), so it is not replaced; " + kept;
  }
  return {};
}

}  // namespace

GameRunTotals ExtractAll(const GameRun& run, const char* txtPath, Reporter& report,
                         GameRunListener& listener, const ExtractAllOptions& options) {
  GameRunTotals totals;
  // A translator's dictionary is never replaced unasked: refused before any work, and looked at
  // again under the lock before the new file takes its place.
  if (!options.replace) {
    const std::string refusal = ReplaceRefusal(txtPath, dict_tools::LookAtReplaced(txtPath));
    if (!refusal.empty()) {
      report.Invalid(txtPath, refusal);
      return totals;
    }
  }
  const std::vector<GameFile>& files = *run.files;
  const GamePackages packages = LoadPackages(run, report);
  // The files are walked on every core, each into its records; they go into the new dictionary
  // in the project's order as each is done, numbered on from the file before. The new file takes
  // the old one's place once all are in; what goes wrong on the way is told after the files'
  // lines, as when it was written at the end.
  ReplacementFile out;
  std::string failure;
  auto fail = [&] {
    if (failure.empty()) failure = plat::LastErrorText();
  };
  char header[160];
  const auto headerLength = static_cast<uint32_t>(FormatTxtHeader(header));
  uint64_t written = 0;
  auto put = [&](const char* data, uint64_t size) {
    if (!failure.empty()) return;
    if (written + size > UINT32_MAX) {
      failure = "the dictionary would pass 4 GB";
      return;
    }
    if (size != 0 && !out.WriteAt(written, data, static_cast<uint32_t>(size))) fail();
    written += size;
  };
  // The folders' own failure is the reason to give, not the open's that follows it.
  if (!MakeFoldersForFile(txtPath)) {
    fail();
  } else if (out.Open(txtPath, ReplacementFile::Folders::kMustExist)) {
    put(header, headerLength);
  } else {
    fail();
  }

  struct ExtractJob {
    GameFileOutcome outcome;
    CollectingReporter problems;
    std::unique_ptr<RecordComposer> records;
    bool numbered = false;
  };
  // The first record number of each file, known once every file before it is walked: the
  // worker that finds its own file's number puts the numbers in, else the writing thread does.
  std::mutex numbering;
  std::vector<uint32_t> counts(files.size(), 0);
  std::vector<uint8_t> walked(files.size(), 0);
  std::vector<uint64_t> firstNumber(files.size(), 0);
  size_t numberedUpTo = 0;
  uint64_t numberedSum = 0;
  std::vector<ExtractJob> jobs(files.size());
  ComposerPool pool;
  auto walkOne = [&](size_t i) {
    ExtractJob& job = jobs[i];
    const GameFile& file = files[i];
    FileImage image;
    if (LoadGameImage(run, file, packages, &image, job.problems)) {
      job.records = pool.Take();
      job.records->Start(file);
      job.outcome.done = WalkGameFile(run, file, image, *job.records, job.problems);
      job.outcome.entries = job.records->count;
    }
    bool known = false;
    uint64_t first = 0;
    {
      std::lock_guard<std::mutex> lock(numbering);
      counts[i] = job.records ? job.records->count : 0;
      walked[i] = 1;
      for (; numberedUpTo < files.size() && walked[numberedUpTo] != 0; ++numberedUpTo) {
        firstNumber[numberedUpTo] = numberedSum;
        numberedSum += counts[numberedUpTo];
      }
      known = numberedUpTo > i;
      first = firstNumber[i];
    }
    if (known && job.records) {
      job.records->NumberFrom(first);
      job.numbered = true;
    }
  };
  uint64_t numbered = 0;
  auto emit = [&](size_t i) {
    ExtractJob& job = jobs[i];
    for (const Problem& problem : job.problems.problems) report.Report(problem);
    if (job.records) {
      if (!job.numbered) job.records->NumberFrom(numbered);
      numbered += job.records->count;
      put(job.records->Bytes(), job.records->size);
      pool.Give(std::move(job.records));
    }
    if (job.outcome.done) ++totals.files;
    AddTo(&totals.sum, job.outcome);
    listener.FileDone(i, files.size(), files[i], job.outcome);
  };
  // The one thread that writes is the limit: more walkers than a few only contend with it for
  // fresh memory.
  RunOnWorkers(files.size(), walkOne, emit, 2 * size_t{plat::UsableProcessors()}, kExtractWorkers);
  put(txt_format::kTrailer, txt_format::Len(txt_format::kTrailer));
  totals.started = true;
  if (failure.empty() && report.Failures() != 0) {
    // A dictionary without the texts of a file left out would stand in for a whole one.
    report.Invalid(txtPath,
                   "not written, for the problems above: a dictionary without the texts of "
                   "every listed file would pass for a whole one; mend them and run again");
    return totals;
  }
  // Extractions appending to the old file meanwhile wait, then append to the new one.
  FileLock lock;
  dict_tools::LockForReplacing(txtPath, &lock);
  if (failure.empty()) {
    const dict_tools::ReplacedWork work = dict_tools::LookAtReplaced(txtPath, &lock);
    if (!options.replace) {
      if (const std::string refusal = ReplaceRefusal(txtPath, work); !refusal.empty()) {
        report.Invalid(txtPath, refusal);
        return totals;
      }
    } else if (work.what != dict_tools::ReplacedWork::What::kNothing) {
      std::string reason;
      if (!KeepCopyOf(txtPath, KeptCopyStamp(), &totals.kept, &reason)) {
        report.CannotWrite(txtPath, "no copy of it could be kept beside it (" + reason +
                                        "), so it is not replaced; nothing written");
        return totals;
      }
      totals.keptTranslated = work.translated;
    }
  }
  if (failure.empty() && !out.Commit(&lock)) fail();
  if (!failure.empty()) {
    report.CannotWrite(txtPath, failure);
    return totals;
  }
  totals.written = true;
  return totals;
}

bool LoadGameDictionary(const char* dictPath, HMRStringDict& dict, Reporter& report,
                        std::vector<uint32_t>* fileRecords) {
  if (!LoadInjectionDictionary(dictPath, dict, report)) return false;
  if (!SortUnsortedDictionary(dictPath, dict, report, fileRecords)) return false;
  dict.PrepareLookups();  // its hash index among them
  return true;
}

GameRunTotals InjectAll(const GameRun& run, const char* dictPath, const char* outDir,
                        Reporter& report, GameRunListener& listener,
                        const InjectAllOptions& options) {
  GameRunTotals totals;
  HMRStringDict dict;
  std::vector<uint32_t> fileRecords;
  if (!LoadGameDictionary(dictPath, dict, report, &fileRecords)) return totals;
  const std::vector<GameFile>& files = *run.files;
  // One run at a time writes into a folder, and every file it has not put in place yet lies in a
  // folder of its own there, so that a run killed part way leaves nothing among the outputs that
  // the next run does not clear.
  OutputFolderLock lock;
  RunFolder runFolder;
  if (outDir != nullptr) {
    auto waiting = [&] {
      report.Warning(outDir,
                     "another inject-all run is writing into this folder: waiting until "
                     "it is done");
    };
    if (!lock.Acquire(outDir, waiting)) {
      report.CannotWrite(plat::IsDirectory(outDir) ? lock.Path() : std::string(outDir),
                         lock.Reason());
      return totals;
    }
    if (!runFolder.Make(outDir)) {
      report.CannotWrite(runFolder.Path(), runFolder.Reason());
      return totals;
    }
    // What killed runs of earlier versions left beside the outputs and as waiting members.
    std::set<std::string> folders{std::string(outDir)};
    for (const GameFile& file : files) {
      const std::string output = OutputPathOf(outDir, file);
      folders.insert(output.substr(0, output.find_last_of("/\\")));
    }
    for (const std::string& folder : folders) RemoveLeftTemporaryFiles(folder);
  }
  const TemporaryFolder* temporaries = runFolder.Temporaries();
  const GamePackages packages = LoadPackages(run, report);
  totals.started = true;

  std::vector<std::unique_ptr<InjectJob>> jobs(files.size());
  // A patched member waits for its package's rebuild in a file, so that memory holds no more
  // than the files being patched; in memory only when that file cannot be written.
  auto keepMember = [&](size_t i, InjectJob& job, FileImage& image) {
    std::string path = WaitingMemberPath(runFolder, i);
    if (WriteWholeFile(path.c_str(), image.data(), image.size, ReplacementFile::Flush::kNever,
                       temporaries) == -1) {
      job.patched = std::move(image);
      return;
    }
    job.patchedFile = std::move(path);
    job.patchedFileSize = image.size;
  };
  // The walk before the patch, over the same bytes: what stays untranslated and what is written.
  // The walk before the patch, over the same bytes: what stays untranslated and what is written.
  // Where nothing is listed or checked the strings are only counted, and the patch's count of
  // strings not found loses the empty ones when the patch looked them up.
  struct Audit {
    bool walked = false;
    bool lookedUp = false;
    uint32_t places = 0;
    uint32_t beyond = 0;
    uint32_t empty = 0;
    uint32_t untranslated = 0;
  };
  auto audit = [&](const GameFile& file, const FileImage& image, InjectJob& job) {
    Audit result;
    const ProjectEntry& entry = EntryOf(run, file);
    AuditSink sink(dict, image.size, options.listUntranslated, options.translationWarnings);
    CollectingReporter walkProblems;  // the patch reports the same ones
    if (!entry.layout->walk(image.data(), image.size, entry.values, sink, walkProblems,
                            ShownPath(run, file))) {
      return result;
    }
    sink.Flush();
    result = Audit{true, sink.LookedUp(), sink.places, sink.beyond, sink.empty, sink.untranslated};
    job.untranslatedRows = std::move(sink.rows);
    job.writtenEntries = std::move(sink.written);
    return result;
  };
  auto leaveOutEmpty = [](const Audit& walked, GameFileOutcome* outcome) {
    if (!walked.walked) return;
    uint32_t empty = 0;
    if (walked.lookedUp) {
      empty = outcome->notFound > walked.untranslated ? outcome->notFound - walked.untranslated : 0;
    } else if (outcome->lookedUp == walked.places ||
               outcome->lookedUp == walked.places - walked.beyond) {
      // The patch looked up every place (those past the end of the file aside, or not): the
      // empty ones too, which it never finds.
      empty = std::min(walked.empty, outcome->notFound);
    }
    outcome->empty = empty;
    outcome->notFound -= empty;
  };
  auto patchOne = [&](size_t i) {
    auto job = std::make_unique<InjectJob>();
    const GameFile& file = files[i];
    FileImage image;
    Audit audited;
    const bool loaded = LoadGameImage(run, file, packages, &image, job->problems);
    if (loaded) audited = audit(file, image, *job);
    if (loaded && PatchImage(EntryOf(run, file), image, dict, ShownPath(run, file), *job)) {
      leaveOutEmpty(audited, &job->outcome);
      job->outcome.done = true;
      if (file.isMember) {
        if (outDir != nullptr) keepMember(i, *job, image);
      } else if (outDir != nullptr) {
        const std::string output = OutputPathOf(outDir, file);
        if (WriteWholeFile(output.c_str(), image.data(), image.size,
                           ReplacementFile::Flush::kBeforeReplacing, temporaries) == -1) {
          job->problems.CannotWrite(output, plat::LastErrorText());
          job->outcome.done = false;
        }
      }
    }
    jobs[i] = std::move(job);
  };
  std::vector<uint32_t> damaged;
  std::vector<uint32_t> utf8;
  // The fit report grows file by file, in the run's order, as each file is done: the rows of
  // every file are not held at once.
  std::string& fit = totals.fitReport;
  fit = kFitReportHeader;
  std::unique_ptr<FitReportFile> fitFile;
  if (options.reportPath != nullptr) {
    fitFile = std::make_unique<FitReportFile>(options.reportPath, &fit, temporaries);
  } else if (outDir != nullptr) {
    fitFile = std::make_unique<FitReportFile>(InFolder(outDir, kFitReportName), &fit, temporaries);
  }
  std::string untranslatedReport;
  // Which entries had their translations written (the warnings of import are for those).
  std::vector<uint8_t> written(options.translationWarnings ? dict.ItemCount() : 0);
  // What a file came to, told once it is in its place: its problems, its line, and its counts
  // and rows when it was written.
  auto account = [&](size_t i) {
    InjectJob& job = *jobs[i];
    if (job.outcome.done) {
      AppendUntranslatedRows(&untranslatedReport, files[i], job.untranslatedRows, *run.encoding);
      std::vector<UntranslatedRow>().swap(job.untranslatedRows);
      for (const uint32_t entry : job.writtenEntries) written[entry] = 1;
      std::vector<uint32_t>().swap(job.writtenEntries);
    }
    for (const Problem& problem : job.problems.problems) report.Report(problem);
    if (job.outcome.done) {
      ++totals.files;
      AddTo(&totals.sum, job.outcome);
      AppendFitRows(&fit, files[i], job.rows, *run.encoding);
    }
    damaged.insert(damaged.end(), job.damagedEntries.begin(), job.damagedEntries.end());
    utf8.insert(utf8.end(), job.utf8Entries.begin(), job.utf8Entries.end());
    listener.FileDone(i, files.size(), files[i], job.outcome);
    std::vector<FitRow>().swap(job.rows);
    if (fitFile) fitFile->Grew();
  };
  // A package, with its patched members stored and the others carried over, once its last
  // member is patched; a member whose package is not written was not written either.
  struct PackageRun {
    size_t lastMember = 0;
    bool rebuilt = false;
    CollectingReporter problems;  // told after its last member
  };
  std::map<std::string, PackageRun> packageRuns;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].isMember) packageRuns[files[i].path].lastMember = i;
  }
  auto rebuild = [&](const std::string& path, PackageRun& package) {
    package.rebuilt = true;
    std::vector<MemberContent> contents;
    std::vector<size_t> members;
    for (size_t i = 0; i < files.size(); ++i) {
      if (!files[i].isMember || files[i].path != path) continue;
      members.push_back(i);
      const InjectJob& job = *jobs[i];
      if (!job.outcome.done) continue;
      if (job.patchedFile.empty()) {
        contents.push_back({files[i].memberIndex, job.patched.data(), job.patched.size});
      } else {
        contents.push_back(
            {files[i].memberIndex, nullptr, job.patchedFileSize, job.patchedFile.c_str()});
      }
    }
    bool packageWritten = false;
    if (packages.at(path).loaded) {
      std::sort(contents.begin(), contents.end(),
                [](const MemberContent& a, const MemberContent& b) { return a.index < b.index; });
      const std::string source = InFolder(run.folder, path);
      const std::string output = InFolder(outDir, path);
      packageWritten = RebuildPackageWithContents(source.c_str(), contents.data(),
                                                  static_cast<uint32_t>(contents.size()),
                                                  output.c_str(), package.problems, temporaries)
                           .written;
    }
    for (const size_t i : members) {
      InjectJob& job = *jobs[i];
      if (!job.patchedFile.empty()) plat::RemoveFile(job.patchedFile.c_str());
      job.patchedFile.clear();
      job.patched = FileImage();
      if (!packageWritten) job.outcome.done = false;
    }
  };
  // The files are told in the run's order: from a member whose package is still to be written
  // on, they wait for it.
  std::deque<size_t> held;
  auto emit = [&](size_t i) {
    held.push_back(i);
    const bool rebuilds = outDir != nullptr;
    if (rebuilds && files[i].isMember) {
      PackageRun& package = packageRuns.at(files[i].path);
      if (package.lastMember == i) rebuild(files[i].path, package);
    }
    while (!held.empty()) {
      const size_t next = held.front();
      PackageRun* package =
          rebuilds && files[next].isMember ? &packageRuns.at(files[next].path) : nullptr;
      if (package != nullptr && !package->rebuilt) break;
      held.pop_front();
      account(next);
      if (package != nullptr && package->lastMember == next) {
        for (const Problem& problem : package->problems.problems) report.Report(problem);
        package->problems.problems.clear();
      }
    }
  };
  RunOnWorkers(files.size(), patchOne, emit);

  for (std::vector<uint32_t>* entries : {&damaged, &utf8}) {
    std::sort(entries->begin(), entries->end());
    entries->erase(std::unique(entries->begin(), entries->end()), entries->end());
    NumberAsInFile(fileRecords, entries);
  }
  ReportDamagedEntries(dictPath, damaged, report);
  ReportUtf8Translations(dictPath, utf8, report);
  if (options.translationWarnings) {
    ReportWrittenMismatches(dictPath, dict, fileRecords, written, *run.encoding, report);
  }
  if (options.listUntranslated) {
    fit += '\n';
    fit += kUntranslatedHeader;
    fit += untranslatedReport;
    std::string().swap(untranslatedReport);
    if (fitFile) fitFile->Grew();
  }

  if (fitFile) totals.written = fitFile->Finish(report);
  return totals;
}

void AppendFitReportField(std::string* out, std::string_view text) {
  AppendReportField(out, text);
}
