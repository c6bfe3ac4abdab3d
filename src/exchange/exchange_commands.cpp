#include "exchange/exchange_commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dict/txt_file.h"
#include "exchange/text_bridge.h"
#include "exchange/xliff.h"
#include "fileio/file_lock.h"
#include "fileio/kept_copy.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"

namespace exchange {

const char* Plural(uint32_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

std::string Number(uint32_t index) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", index);
  return text;
}

namespace {

// The time for a PO header; SOURCE_DATE_EPOCH (decimal seconds) stands in for the clock, as it
// does for the TXT header, so that two runs give the same bytes.
std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0' &&
      std::strspn(epoch, "0123456789") == std::strlen(epoch) && std::strlen(epoch) <= 11) {
    now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  }
  const std::tm* utc = std::gmtime(&now);
  char text[32] = "1970-01-01 00:00+0000";
  if (utc != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", utc);
  return text;
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The bridge commands hold every unit of their files at once: a file too large for the machine
// ends in a problem, not an abort. Outputs are replaced whole, so none is half-made.
template <typename Result, typename Work>
Result Guarded(const char* command, Reporter& report, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    report.Invalid("", std::string("not enough memory for ") + command +
                           ": its files hold more units than this machine can hold at once");
    return Result();
  }
}

// Names each damaged record of a dictionary that a command left out, as the injections do.
void ReportDamaged(const char* path, const std::vector<uint32_t>& records, Reporter& report) {
  for (const uint32_t record : records) {
    report.Warning(path, "record " + Number(record) +
                             " left out: a text of it holds a marker line (a line that begins "
                             "\"tarnu_res_\"), so a marker of the record is missing or "
                             "mistyped. Run \"hmrdict check\" on the dictionary");
  }
}

bool Save(const std::string& content, const char* path, Reporter& report) {
  if (content.size() > kDictFileLimit) {
    report.Invalid(path, "it would take " + std::to_string(content.size()) +
                             " bytes, more than the " + std::to_string(kDictFileLimit) +
                             " that these tools read; nothing written");
    return false;
  }
  return dict_tools::WriteWholeFile(path, content.data(), static_cast<uint32_t>(content.size()),
                                    report);
}

// Writes the units of a dictionary as PO, XLIFF or CSV, by the output's extension.
bool SaveUnits(const std::vector<GameUnit>& units, const char* sourceName, const char* path,
               const GameEncoding& encoding, bool copySource, Reporter& report) {
  const Format format = FormatOfPath(path);
  if (format == Format::kPo || format == Format::kXliff) {
    const ExportInfo info{BaseName(sourceName), Timestamp(), copySource};
    return Save(
        format == Format::kPo ? WritePo(units, encoding, info) : WriteXliff(units, encoding, info),
        path, report);
  }
  return Save(WriteCsv(units, encoding), path, report);
}

// Where a merge into a TXT dictionary keeps the translations of texts no longer in the game:
// "m.txt" -> "m.gone.txt".
std::string GonePath(const char* outPath) {
  std::string path = outPath;
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + ".gone.txt";
}

// A unit's text for a problem: cut, its line breaks shown as \r and \n and every other control
// byte as \xHH, so that the problem stays one line (a zero byte would end it).
std::string ShownSource(const std::string& text) {
  std::string source = text.substr(0, 60);
  if (source.size() < text.size()) {
    while (!source.empty() && (static_cast<uint8_t>(source.back()) & 0xC0) == 0x80) {
      source.pop_back();  // not in the middle of a character
    }
    if (!source.empty()) source.pop_back();
    source += "...";
  }
  std::string shown;
  for (const char c : source) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      constexpr char kHex[] = "0123456789ABCDEF";
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    } else {
      shown += c;
    }
  }
  return shown;
}

// Each unit as a problem at its line (a CSV's: its row).
void ReportUnits(const char* path, const std::vector<Problem>& units, const char* lead,
                 ::Problem::Severity severity, Reporter& report) {
  const bool rows = FormatOfPath(path) == Format::kCsv;
  for (const Problem& unit : units) {
    ::Problem problem;
    problem.kind = ::Problem::Kind::kInvalid;
    problem.severity = severity;
    problem.path = path;
    problem.line = unit.line;
    problem.row = rows;
    problem.reason = (unit.id.empty() ? "" : "unit " + unit.id + " ") + "\"" +
                     ShownSource(unit.source) + "\": " + lead + unit.reason;
    report.Report(std::move(problem));
  }
}

// The c-format units whose printf arguments differ: left out, a failure, since a wrong
// conversion can crash the game; or kept when asked, to look at.
void ReportFormatErrors(const char* path, const std::vector<Problem>& units, bool kept,
                        Reporter& report) {
  ReportUnits(path, units,
              kept ? "kept, though its printf conversions differ from the game text's: "
                   : "left out, its printf conversions differ from the game text's: ",
              kept ? ::Problem::Severity::kWarning : ::Problem::Severity::kFailure, report);
}

// What an import tells of a file's units besides its entries.
struct ReadNotes {
  ImportNotes units;               // every unit left out, every translation to look at
  std::vector<std::string> texts;  // every game text of the file, in game bytes
  std::vector<Entry> gone;         // the translations of its obsolete units
  // Each unit's source (UTF-8) by its line and, in XLIFF, where several may share a line, its id.
  std::map<std::pair<uint32_t, std::string>, std::string> sourceAt;
  // The line and id of each fuzzy unit with a translation, gone ones too: a translator's drafts;
  // each with its previous text (PO "#| msgid") in game bytes, or empty.
  std::map<std::pair<uint32_t, std::string>, std::string> draftsAt;
  uint32_t unitCount = 0;        // units read, gone ones aside
  uint32_t translatedCount = 0;  // of them, those with a translation
};

// The entries a PO or CSV file gives, in game bytes; false, after reporting why, when the file
// cannot be read or a unit cannot be converted. The encoding recorded in a PO header serves
// when none was given.
// Notes a fuzzy unit with a translation as a draft, with its previous text where it converts.
void AddDraft(const TextUnit& unit, const GameEncoding& encoding, ReadNotes* notes) {
  if (!unit.fuzzy || unit.translation.empty()) return;
  std::string previous;
  if (!unit.previous.empty() && !GameBytes(encoding, unit.previous, &previous)) previous.clear();
  notes->draftsAt.emplace(std::make_pair(unit.line, unit.id), std::move(previous));
}

// The units with fuzzy ones behind the others (each kind in the file's order), so that where a
// final translation and a draft fold into one text the final one is taken.
std::vector<TextUnit> FinalsFirst(const std::vector<TextUnit>& units) {
  std::vector<TextUnit> ordered = units;
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const TextUnit& unit) { return !unit.fuzzy; });
  return ordered;
}

bool AnyFuzzy(const std::vector<TextUnit>& units) {
  return std::any_of(units.begin(), units.end(), [](const TextUnit& unit) { return unit.fuzzy; });
}

// finalsFirst: with takeFuzzy, a final translation is taken before a fuzzy one of the same text.
bool ReadExchange(const char* path, const CommandOptions& options, std::vector<Entry>* entries,
                  ReadNotes* notes, Reporter& report, bool pastProblems = false,
                  bool finalsFirst = false) {
  std::string content;
  if (!dict_tools::ReadWholeFile(path, &content, report)) return false;
  const Format format = FormatOfPath(path);
  std::string text;
  bool gameEncodingUsed = false;
  std::string decodeError;
  if (!DecodeFile(content, format, *options.encoding, &text, &gameEncodingUsed, &decodeError)) {
    report.Invalid(path, decodeError);
    return false;
  }
  if (gameEncodingUsed) {
    report.Warning(path, "not UTF-8 text; read in " + options.encoding->Name() +
                             ", the game encoding, as a spreadsheet saves \"CSV (Comma "
                             "delimited)\"");
  }
  const ReadResult read = ReadUnits(format, text);
  if (!read.error.empty()) {
    ::Problem problem;
    problem.kind = ::Problem::Kind::kInvalid;
    problem.path = path;
    problem.line = read.errorLine;
    problem.reason = read.error;
    report.Report(std::move(problem));
    return false;
  }
  if (format == Format::kCsv && !read.units.empty() && !read.hasCheckColumn) {
    report.Warning(path,
                   "no \"check\" column, so its sources cannot be checked: a spreadsheet may "
                   "have computed or reformatted some of them");
  } else if (read.uncheckedRows != 0) {
    report.Warning(
        path, std::to_string(read.uncheckedRows) + Plural(read.uncheckedRows, " row", " rows") +
                  " without a check (added by hand?): " +
                  Plural(read.uncheckedRows, "its source", "their sources") + " cannot be checked");
  }
  const GameEncoding* encoding = options.encoding;
  std::unique_ptr<GameEncoding> recorded;
  if (!options.encodingGiven && !read.gameEncoding.empty()) {
    GameEncoding::Refusal refusal = GameEncoding::Refusal::kNone;
    recorded = GameEncoding::Open(read.gameEncoding, &refusal);
    if (recorded == nullptr) {
      report.Invalid(
          path, "the game encoding it records: " + EncodingRefusalText(read.gameEncoding, refusal) +
                    "; name one with --encoding");
      return false;
    }
    encoding = recorded.get();
  }
  std::vector<Problem> problems;
  const bool reorder = finalsFirst && options.takeFuzzy;
  std::vector<TextUnit> ordered;
  if (reorder && AnyFuzzy(read.units)) ordered = FinalsFirst(read.units);
  *entries = ToEntries(ordered.empty() ? read.units : ordered, *encoding, options.takeFuzzy,
                       &problems, &notes->units, options.keepFormatErrors);
  ReportUnits(path, problems, "", ::Problem::Severity::kFailure, report);
  if (!problems.empty() && !pastProblems) return false;
  notes->unitCount = static_cast<uint32_t>(read.units.size());
  for (const TextUnit& unit : read.units) {
    notes->sourceAt.emplace(std::make_pair(unit.line, unit.id), unit.source);
    notes->translatedCount += !unit.translation.empty();
    AddDraft(unit, *encoding, notes);
    std::string bytes;
    if (GameBytes(*encoding, unit.source, &bytes)) notes->texts.push_back(bytes);
  }
  // Obsolete units are nobody's work in progress: one that does not convert is left alone.
  std::vector<Problem> ignored;
  ordered.clear();
  if (reorder && AnyFuzzy(read.gone)) ordered = FinalsFirst(read.gone);
  notes->gone =
      ToEntries(ordered.empty() ? read.gone : ordered, *encoding, options.takeFuzzy, &ignored);
  for (const TextUnit& unit : read.gone) AddDraft(unit, *encoding, notes);
  return true;
}

// A dictionary of the entries saved at path; false after reporting why not.
bool SaveEntries(const std::vector<Entry>& entries, const char* source, const char* path,
                 FileLock* lock, Reporter& report) {
  HMRStringDict dict;
  if (!BuildDictionary(entries, &dict)) {
    report.Invalid(source, "not enough memory for its entries");
    return false;
  }
  return dict_tools::SaveDictionary(dict, path, lock, report);
}

// The translations of OLD, read from a TXT dictionary or from a PO or CSV file.
// held: the lock the run holds on a TXT OLD, as LoadTxtInput takes it.
bool ReadOld(const char* oldPath, const CommandOptions& options, OldTranslations* old,
             Reporter& report, const FileLock* held = nullptr) {
  if (FormatOfPath(oldPath) == Format::kTxt) {
    HMRStringDict oldDict;
    if (!dict_tools::LoadTxtInput(oldPath, &oldDict, report, held)) return false;
    uint32_t conflicts = 0;
    std::vector<uint32_t> damaged;
    *old = OldFromDictionary(oldDict, &conflicts, &damaged);
    ReportDamaged(oldPath, damaged, report);
    if (conflicts != 0) {
      report.Warning(oldPath, std::to_string(conflicts) +
                                  Plural(conflicts, " game text has", " game texts have") +
                                  " more than one translation; the first is carried over "
                                  "(\"hmrdict check\" lists them)");
    }
    return true;
  }
  std::vector<Entry> entries;
  ReadNotes notes;
  // No translation is lost in a merge: one whose printf conversions differ is carried and named,
  // a fuzzy one is carried as the draft it is.
  CommandOptions keeping = options;
  keeping.keepFormatErrors = true;
  keeping.takeFuzzy = true;
  if (!ReadExchange(oldPath, keeping, &entries, &notes, report, false, true)) return false;
  ReportFormatErrors(oldPath, notes.units.formatErrors, true, report);
  auto keep = [&](const std::string& text, const Entry& entry) {
    const auto draft = notes.draftsAt.find(std::make_pair(entry.line, entry.id));
    old->Keep(text, entry.chi, draft != notes.draftsAt.end());
    if (draft != notes.draftsAt.end() && !draft->second.empty()) {
      old->previousOf.emplace(text, draft->second);
    }
  };
  // The entries hold each text as the import writes it, as the injection looks it up (outer
  // blanks cut); the units' texts are as the file spells them.
  std::map<std::string, const Entry*, std::less<>> byText;
  for (const Entry& entry : entries) byText.emplace(entry.eng, &entry);
  for (const std::string& text : notes.texts) {
    old->texts.push_back(text);
    auto found = byText.find(text);
    if (found == byText.end()) found = byText.find(LookupText(text));
    if (found != byText.end()) keep(text, *found->second);
  }
  for (const Entry& entry : notes.gone) keep(entry.eng, entry);
  return true;
}

// The translations kept in a gone file ("m.gone.txt") into *entries, when a file is there (*there).
// False, after reporting why, when one is there that cannot be read whole: a merge that went on
// would replace what it keeps.
bool ReadGone(const std::string& path, const FileLock* held, std::vector<Entry>* entries,
              bool* there, Reporter& report) {
  plat::FileId id;
  *there = plat::GetFileId(path.c_str(), &id);
  if (!*there) return true;
  HMRStringDict dict;
  if (!dict_tools::LoadTxtInput(path.c_str(), &dict, report, held)) return false;
  std::vector<uint32_t> damaged;
  for (const GameUnit& unit : GroupEntries(dict, &damaged)) {
    for (const std::string& translation : unit.translations) {
      entries->push_back(Entry{unit.source, translation, ""});
    }
  }
  if (!damaged.empty()) {
    report.Invalid(path.c_str(), "record " + Number(damaged[0]) +
                                     " holds a marker line (a line that begins \"tarnu_res_\"); "
                                     "the merge would lose it, so nothing is written. Run "
                                     "\"hmrdict check\" on it");
    return false;
  }
  return true;
}

// Entries sorted by their texts, one of each text and translation.
std::vector<Entry> SortedDistinct(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.eng < b.eng; });
  std::vector<Entry> distinct;
  std::set<std::pair<std::string, std::string>> seen;
  for (Entry& entry : entries) {
    if (seen.emplace(entry.eng, entry.chi).second) distinct.push_back(std::move(entry));
  }
  return distinct;
}

}  // namespace

std::string EncodingRefusalText(const std::string& name, GameEncoding::Refusal refusal) {
  switch (refusal) {
    case GameEncoding::Refusal::kNotBytewise:
      return "encoding '" + name +
             "' is refused: its bytes depend on the text before them or hold zero bytes "
             "(ISO-2022, UTF-7, UTF-16, UTF-32), so a text cannot be converted a character at "
             "a time";
    case GameEncoding::Refusal::kNotAsciiCompatible:
      return "encoding '" + name +
             "' is refused as not ASCII-compatible: some of its bytes below 0x80 are not their "
             "ASCII characters, and the dictionary's markers, the \\x{HH} escapes and the "
             "format tokens need them to be";
    case GameEncoding::Refusal::kNone:
    case GameEncoding::Refusal::kUnknown:
      break;
  }
  return "unknown encoding '" + name +
         "' (a code page such as 936 or 932, or a name the system converts)";
}

CheckResult CheckDictionary(const char* path, const GameEncoding& encoding, HMRStringDict* dict,
                            Reporter& report) {
  CheckResult result;
  // Judged first: that waits for an append in progress, which the load would see half done; the
  // lock is held until the file is read, so that none starts in between.
  TxtFileState state = TxtFileState::kUnreadable;
  FileLock lock;
  JudgeTxtFileAt(path, &state, &lock);
  const dict_tools::TxtLoad load = dict_tools::ReadTxt(path, dict, report);
  if (load == dict_tools::TxtLoad::kUnreadable || load == dict_tools::TxtLoad::kTooLarge) {
    return result;
  }
  if (!dict_tools::CheckEntries(*dict, &result.report)) {
    report.Invalid(path, "not enough memory to check it");
    return result;
  }
  result.report.incomplete = load == dict_tools::TxtLoad::kIncomplete;
  result.report.cutOff = state == TxtFileState::kCutOff;
  std::string fileBytes;
  if (!dict_tools::ReadWholeFile(path, &fileBytes, report)) return result;
  lock.Release();
  result.lfOnlyMarkers = text_checks::CountLfOnlyMarkers(fileBytes, &result.firstLfOnlyLine);
  result.translations = text_checks::CheckTranslations(*dict, encoding);
  result.read = true;
  return result;
}

std::unordered_map<std::string, uint64_t> LookupRooms(const GameFacts& facts) {
  std::unordered_map<std::string, uint64_t> rooms;
  for (const auto& [text, room] : facts.rooms) {
    const auto [at, fresh] = rooms.emplace(LookupText(text), room);
    if (!fresh && room < at->second) at->second = room;
  }
  return rooms;
}

void AddFacts(const GameFacts& facts, std::vector<GameUnit>* units) {
  const std::unordered_map<std::string, uint64_t> folded = LookupRooms(facts);
  for (GameUnit& unit : *units) {
    if (const auto room = facts.rooms.find(unit.source); room != facts.rooms.end()) {
      unit.room = static_cast<int64_t>(room->second);
    } else if (const auto near = folded.find(std::string(LookupText(unit.source)));
               near != folded.end()) {
      unit.room = static_cast<int64_t>(near->second);
    }
    const auto place = facts.scriptPlaces.find(unit.source);
    if (unit.remarks.empty() && place != facts.scriptPlaces.end()) {
      unit.remarks.push_back(place->second);
    }
  }
}

uint32_t ExchangeCheckResult::Problems() const {
  const bool kinds[] = {!tooLong.empty(), !notes.formatErrors.empty(), !notes.conflicts.empty(),
                        !notes.neverFound.empty() || !notInGame.empty(), refused != 0};
  return static_cast<uint32_t>(std::count(std::begin(kinds), std::end(kinds), true));
}

ExchangeCheckResult CheckExchangeFile(const char* path, const CommandOptions& options,
                                      const GameFacts* facts, Reporter& report) {
  return Guarded<ExchangeCheckResult>("check", report, [&] {
    ExchangeCheckResult result;
    CommandOptions taking = options;
    taking.takeFuzzy = true;  // a fuzzy translation is one a translator is about to take
    taking.keepFormatErrors = true;
    std::vector<Entry> entries;
    ReadNotes notes;
    const uint32_t failuresBefore = report.Failures();
    if (!ReadExchange(path, taking, &entries, &notes, report, true)) return result;
    result.refused = report.Failures() - failuresBefore;
    result.read = true;
    result.rows = FormatOfPath(path) == Format::kCsv;
    result.units = notes.unitCount;
    result.translated = notes.translatedCount;
    result.notes = std::move(notes.units);
    if (facts == nullptr) return result;
    result.rooms = true;
    const std::unordered_map<std::string, uint64_t> rooms = LookupRooms(*facts);
    // In the order of the file, as a translator goes through it.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.line < b.line; });
    for (const Entry& entry : entries) {
      const std::string& source = notes.sourceAt[std::make_pair(entry.line, entry.id)];
      const auto room = rooms.find(entry.eng);
      if (room == rooms.end()) {
        result.notInGame.push_back(
            Problem{entry.line, source, "no file of the project holds the game text", entry.id});
      } else if (entry.chi.size() > room->second) {
        result.tooLong.push_back(
            FitFinding{entry.line, source, entry.chi.size(), room->second, entry.id});
      }
    }
    return result;
  });
}

FilledFile LookAtFilled(const char* path, const GameEncoding& encoding,
                        const std::vector<GameUnit>& carried, bool goneCarried) {
  FilledFile filled;
  plat::FileId id;
  if (!plat::GetFileId(path, &id)) return filled;
  filled.exists = true;
  std::string content;
  switch (dict_tools::ReadWholeFile(path, &content, &filled.reason)) {
    case dict_tools::FileRead::kOk:
      break;
    case dict_tools::FileRead::kUnreadable:
      return filled;
    case dict_tools::FileRead::kTooLarge:
      filled.reason = dict_tools::TooLargeReason();
      return filled;
  }
  filled.read = true;
  if (content.empty()) return filled;
  const Format format = FormatOfPath(path);
  std::string text;
  bool gameEncodingUsed = false;
  ReadResult read;
  if (!DecodeFile(content, format, encoding, &text, &gameEncodingUsed, &filled.reason)) {
    filled.read = false;
    return filled;
  }
  read = ReadUnits(format, text);
  if (!read.error.empty()) {
    filled.read = false;
    filled.reason = "line " + std::to_string(read.errorLine) + ": " + read.error;
    return filled;
  }
  std::unordered_map<std::string, const GameUnit*> bySource;
  for (const GameUnit& unit : carried) bySource.emplace(unit.source, &unit);
  // Kept where the new file gives the same game text the same translation; a gone unit's never.
  auto carriedOver = [&](const TextUnit& unit) {
    text_bridge::Refusal refusal;
    constexpr auto kBreaks = text_bridge::Breaks::kCrLfBreaks;
    std::string source;
    std::string translation;
    if (!text_bridge::FromUtf8(encoding, unit.source, &source, &refusal, kBreaks) ||
        !text_bridge::FromUtf8(encoding, unit.translation, &translation, &refusal, kBreaks)) {
      return false;
    }
    const auto found = bySource.find(source);
    if (found == bySource.end()) return false;
    const std::vector<std::string>& translations = found->second->translations;
    return std::find(translations.begin(), translations.end(), translation) != translations.end();
  };
  for (const TextUnit& unit : read.units) {
    if (unit.translation.empty()) continue;
    ++filled.translated;
    filled.lost += !carriedOver(unit);
  }
  for (const TextUnit& unit : read.gone) {
    if (unit.translation.empty()) continue;
    ++filled.translated;
    filled.lost += !goneCarried || !carriedOver(unit);
  }
  return filled;
}

namespace {

// Whether a run may write out over what filled found there: not where it would lose a
// translator's work, unless replace says so, and then only once a copy of it is kept.
bool MayReplaceFilled(const char* out, const FilledFile& filled, const std::string& carryHint,
                      const char* run, ExportReplace* replace, Reporter& report) {
  const bool losesWork = filled.exists && (!filled.read || filled.lost != 0);
  if (!losesWork) return true;
  if (replace == nullptr || !replace->replace) {
    std::string why;
    if (!filled.read) {
      why = "it cannot be read as the file it is named (" + filled.reason +
            "), so whether it holds translations cannot be told";
    } else {
      why = "it holds " + std::to_string(filled.translated) +
            Plural(filled.translated, " translation", " translations") + ", ";
      why += filled.lost != filled.translated ? std::to_string(filled.lost) + " of which"
                                              : Plural(filled.lost, "which", "all of which");
      why += std::string(" the ") + run + " would replace: " + carryHint;
    }
    report.Invalid(out, why + ", or give --replace to replace it, keeping it as " +
                            KeptCopyPath(out, "DATE") + "; nothing written");
    return false;
  }
  std::string reason;
  if (!KeepCopyOf(out, KeptCopyStamp(), &replace->kept, &reason)) {
    report.CannotWrite(out, "no copy of it could be kept beside it (" + reason +
                                "), so it is not replaced; nothing written");
    return false;
  }
  replace->keptTranslations = filled.translated;
  return true;
}

}  // namespace

bool Export(const char* in, const char* out, const GameEncoding& encoding, const GameFacts* facts,
            Reporter& report, bool copySource, ExportReplace* replace) {
  return Guarded<bool>("export", report, [&] {
    HMRStringDict dict;
    if (!dict_tools::LoadTxtInput(in, &dict, report)) return false;
    std::vector<uint32_t> damaged;
    std::vector<GameUnit> units = GroupEntries(dict, &damaged);
    if (facts != nullptr) AddFacts(*facts, &units);
    ReportDamaged(in, damaged, report);
    // A translator's filled file is never replaced unasked by units that lack its translations.
    const FilledFile filled = LookAtFilled(out, encoding, units);
    const std::string hint = std::string("carry ") + Plural(filled.lost, "it", "them") +
                             " into the new texts with \"hmrdict merge " + out + " " + in +
                             " OUT\"";
    if (!MayReplaceFilled(out, filled, hint, "export", replace, report)) return false;
    return SaveUnits(units, in, out, encoding, copySource, report);
  });
}

ImportResult Import(const char* in, const char* out, const CommandOptions& options,
                    Reporter& report) {
  return Guarded<ImportResult>("import", report, [&] {
    ImportResult result;
    FileLock outLock;
    dict_tools::LockForReplacing(out, &outLock);
    std::vector<Entry> entries;
    ReadNotes notes;
    if (!ReadExchange(in, options, &entries, &notes, report)) return result;
    ReportUnits(in, notes.units.leftOut, "left out: ", ::Problem::Severity::kWarning, report);
    ReportUnits(in, notes.units.neverFound, "left out: ", ::Problem::Severity::kWarning, report);
    ReportUnits(in, notes.units.warnings, "", ::Problem::Severity::kWarning, report);
    ReportFormatErrors(in, notes.units.formatErrors, options.keepFormatErrors, report);
    ReportUnits(in, notes.units.conflicts, "conflict: ", ::Problem::Severity::kWarning, report);
    if (entries.empty()) {
      report.Invalid(in, "no translated unit in it; nothing written");
      return result;
    }
    if (!SaveEntries(entries, in, out, &outLock, report)) return result;
    result.written = true;
    result.entries = static_cast<uint32_t>(entries.size());
    result.leftOut = static_cast<uint32_t>(notes.units.leftOut.size());
    for (const Problem& unit : notes.units.leftOut) {
      result.untranslated += unit.reason == "untranslated";
    }
    result.toLookAt = static_cast<uint32_t>(notes.units.warnings.size());
    result.neverFound = static_cast<uint32_t>(notes.units.neverFound.size());
    result.formatErrors = static_cast<uint32_t>(notes.units.formatErrors.size());
    result.conflicts = static_cast<uint32_t>(notes.units.conflicts.size());
    return result;
  });
}

MergeOutcome MergeFiles(const char* oldPath, const char* newPath, const char* outPath,
                        const CommandOptions& options, Reporter& report, const GameFacts* facts,
                        ExportReplace* replace) {
  return Guarded<MergeOutcome>("merge", report, [&] {
    MergeOutcome result;
    const bool toTxt = FormatOfPath(outPath) == Format::kTxt;
    // A TXT output keeps the translations of gone texts in a dictionary beside it, which this
    // merge adds to and takes back from: locked with the output, read before either is written.
    const std::string outGone = toTxt ? GonePath(outPath) : std::string();
    // Its inputs are read under their shared locks, taken with the output's before the first read.
    dict_tools::RewriteLocks locks;
    FileLock goneLock;
    if (toTxt) {
      locks.Take(outPath, {FormatOfPath(oldPath) == Format::kTxt ? oldPath : nullptr, newPath});
      dict_tools::LockForReplacing(outGone.c_str(), &goneLock);
    }
    const GameEncoding& encoding = *options.encoding;
    OldTranslations old;
    if (!ReadOld(oldPath, options, &old, report, locks.Covering(oldPath))) return result;
    if (toTxt && !options.takeFuzzy) result.draftsLeftOut = old.LeaveOutDrafts();
    // What was kept before: beside the output, and beside a TXT OLD (a merge into another
    // file). Taken after OLD's own translations, which are newer.
    std::vector<Entry> keptBefore;  // the output's gone file as it is
    std::vector<Entry> keptBesideOld;
    bool outGoneThere = false;
    if (toTxt && !ReadGone(outGone, &goneLock, &keptBefore, &outGoneThere, report)) return result;
    if (FormatOfPath(oldPath) == Format::kTxt && GonePath(oldPath) != outGone) {
      bool there = false;
      if (!ReadGone(GonePath(oldPath), nullptr, &keptBesideOld, &there, report)) return result;
    }
    for (const std::vector<Entry>* list : {&keptBefore, &keptBesideOld}) {
      for (const Entry& entry : *list) old.Keep(entry.eng, entry.chi);
    }
    {
      // The merge copies what it keeps of the fresh texts: their dictionary goes before the
      // output is made.
      HMRStringDict fresh;
      if (!dict_tools::LoadTxtInput(newPath, &fresh, report, locks.Covering(newPath))) {
        return result;
      }
      result.merge = Merge(old, fresh, encoding);
    }
    const MergeResult& merge = result.merge;
    ReportDamaged(newPath, merge.damaged, report);

    std::vector<Entry> kept = KeptTranslations(old, merge);
    HMRStringDict merged;
    if (!toTxt) {
      if (!BuildDictionary(merge.merged, &merged)) {
        report.Invalid(newPath, "not enough memory for its entries");
        return result;
      }
      // The entries are in the dictionary now, and the lookup served KeptTranslations: neither
      // holds memory while the units are made and written.
      decltype(result.merge.merged)().swap(result.merge.merged);
      decltype(result.merge.freshLookup)().swap(result.merge.freshLookup);
      std::vector<GameUnit> units = MergedUnits(merged, old, merge, kept);
      if (facts != nullptr) AddFacts(*facts, &units);
      // An output that is OLD holds what the merge carried; another one may be a translator's.
      plat::FileId outId;
      plat::FileId oldId;
      const bool outIsOld =
          plat::GetFileId(outPath, &outId) && plat::GetFileId(oldPath, &oldId) && outId == oldId;
      if (!outIsOld) {
        const FilledFile filled = LookAtFilled(outPath, encoding, units, true);
        const std::string hint = std::string("merge into another file, or merge ") + outPath +
                                 " itself as OLD to carry " + Plural(filled.lost, "it", "them");
        if (!MayReplaceFilled(outPath, filled, hint, "merge", replace, report)) return result;
      }
      if (!SaveUnits(units, newPath, outPath, encoding, options.copySource, report)) return result;
      result.keptIn = outPath;
      result.keptAsUnits = true;
      result.kept = static_cast<uint32_t>(kept.size());
      result.written = true;
      return result;
    }

    // The injection looks each game string up without its outer blanks: so is it written.
    std::vector<Entry> entries = std::move(result.merge.merged);  // not needed after this
    decltype(result.merge.freshLookup)().swap(result.merge.freshLookup);
    for (Entry& entry : entries) {
      if (!LookupText(entry.eng).empty()) entry.eng = LookupText(entry.eng);
    }
    // A kept translation is found again where the output gives its text that translation.
    std::set<std::string, std::less<>> keptTexts;
    for (const std::vector<Entry>* list : {&keptBefore, &keptBesideOld}) {
      for (const Entry& entry : *list) keptTexts.insert(std::string(LookupText(entry.eng)));
    }
    std::set<std::pair<std::string, std::string>> carriedKept;
    for (const Entry& entry : entries) {
      if (keptTexts.count(entry.eng) != 0) carriedKept.emplace(entry.eng, entry.chi);
    }
    auto foundAgain = [&](const Entry& entry) {
      return carriedKept.count({std::string(LookupText(entry.eng)), entry.chi}) != 0;
    };
    if (!BuildDictionary(entries, &merged)) {
      report.Invalid(newPath, "not enough memory for its entries");
      return result;
    }
    decltype(entries)().swap(entries);
    std::vector<uint32_t> ignored;
    for (GameUnit& unit : GroupEntries(merged, &ignored)) {
      if (unit.translations.size() > 1) result.conflicts.push_back(std::move(unit));
    }
    // The gone file grows by what this merge keeps before the output is replaced (an output
    // that is OLD then no longer holds it), and gives up what the output holds again only
    // once the output is in place: a run stopped anywhere loses nothing.
    const std::vector<Entry> before = SortedDistinct(keptBefore);
    std::vector<Entry> grown = before;
    for (const std::vector<Entry>* list : {&keptBesideOld, &kept}) {
      for (const Entry& entry : *list) {
        if (!foundAgain(entry)) grown.push_back(entry);
      }
    }
    grown = SortedDistinct(std::move(grown));
    if (grown.size() != before.size() &&
        !SaveEntries(grown, oldPath, outGone.c_str(), &goneLock, report)) {
      return result;
    }
    if (!dict_tools::SaveDictionary(merged, outPath, &locks.Out(), report)) return result;
    result.written = true;
    std::vector<Entry> left;
    for (Entry& entry : grown) {
      if (foundAgain(entry)) {
        ++result.takenBack;
      } else {
        left.push_back(std::move(entry));
      }
    }
    if (result.takenBack != 0) {
      goneLock.Release();
      if (left.empty()) {
        if (!plat::RemoveFile(outGone.c_str())) {
          report.CannotWrite(outGone.c_str(), plat::LastErrorText());
          return result;
        }
        result.goneRemoved = true;
      } else {
        dict_tools::LockForReplacing(outGone.c_str(), &goneLock);
        if (!SaveEntries(left, oldPath, outGone.c_str(), &goneLock, report)) return result;
      }
    }
    result.kept = static_cast<uint32_t>(left.size());
    if (result.kept != 0 || result.takenBack != 0) result.keptIn = outGone;
    return result;
  });
}

ReadyOutcome ReadyDictionary(const char* in, const char* out, Reporter& report) {
  return Guarded<ReadyOutcome>("ready", report, [&] {
    ReadyOutcome result;
    dict_tools::RewriteLocks locks;
    locks.Take(out, {in});
    HMRStringDict dict;
    if (!dict_tools::LoadTxtInput(in, &dict, report, locks.Covering(in))) return result;
    ReadyResult ready = exchange::Ready(dict);
    ReportDamaged(in, ready.damaged, report);
    result.conflicts = std::move(ready.conflicts);
    result.untranslated = ready.untranslated;
    result.neverFound = ready.neverFound;
    result.damaged = static_cast<uint32_t>(ready.damaged.size());
    if (ready.entries.empty()) {
      report.Invalid(in, "no translated entry in it; nothing written");
      return result;
    }
    if (!SaveEntries(ready.entries, in, out, &locks.Out(), report)) return result;
    result.entries = static_cast<uint32_t>(ready.entries.size());
    result.written = true;
    return result;
  });
}

}  // namespace exchange
