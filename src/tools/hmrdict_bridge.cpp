#include "tools/hmrdict_bridge.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dict/dict_tools.h"
#include "dict/txt_file.h"
#include "exchange/exchange.h"
#include "exchange/text_bridge.h"
#include "exchange/text_checks.h"
#include "exchange/text_codec_names.h"
#include "exchange/translation_merge.h"
#include "fileio/platform.h"
#include "game/game_files.h"
#include "game/project.h"
#include "game/whole_game.h"

namespace hmrdict_cli {

namespace {

using dict_tools::TxtLoad;
using exchange::Format;

const char* Plural(uint32_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

std::string Number(uint32_t index) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", index);
  return text;
}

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

// Loads a TXT dictionary, saying why on err when there is none to work on.
bool LoadDictionary(const char* path, HMRStringDict* dict, std::FILE* err) {
  return !ReportLoadFailure(dict_tools::LoadTxt(path, dict), path, err);
}

// Names each damaged record of a dictionary that a command left out, as the injections do.
void ReportDamaged(const char* path, const std::vector<uint32_t>& records, std::FILE* err) {
  for (const uint32_t record : records) {
    Print(err,
          "hmrdict: %s: record %s left out: a text of it holds a marker line (a line "
          "that begins \"tarnu_res_\"), so a marker of the record is missing or "
          "mistyped. Run \"hmrdict check\" on the dictionary\n",
          path, Number(record).c_str());
  }
}

bool Save(const std::string& content, const char* path, std::FILE* err) {
  if (content.size() > kDictFileLimit) {
    Print(err,
          "hmrdict: cannot write %s: it would take %llu bytes, more than the %u that these "
          "tools read; nothing written\n",
          path, static_cast<unsigned long long>(content.size()), kDictFileLimit);
    return false;
  }
  std::string reason;
  if (!dict_tools::WriteWholeFile(path, content.data(), static_cast<uint32_t>(content.size()),
                                  &reason)) {
    Print(err, "hmrdict: cannot write %s: %s\n", path, reason.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool SaveDictionary(const HMRStringDict& dict, const char* path, FileLock* lock, std::FILE* err) {
  std::string reason;
  if (!dict_tools::WriteTxtFile(dict, path, lock, &reason)) {
    Print(err, "hmrdict: cannot write %s: %s\n", path, reason.c_str());
    return false;
  }
  const uint64_t size = dict.TXTFileSize();
  if (size > kDictFileLimit) {
    // Written all the same, as an extraction does: the user learns now, not at injection time.
    Print(err,
          "hmrdict: warning: %s: now %llu bytes, more than the %u that hmrtext and hmrdict "
          "load, so neither will load it; split the translations into several files and make a "
          "dictionary of each\n",
          path, static_cast<unsigned long long>(size), kDictFileLimit);
  }
  return true;
}

namespace {

// Writes the units of a dictionary as PO or CSV, by the output's extension.
bool SaveUnits(const std::vector<exchange::GameUnit>& units, const char* sourceName,
               const char* path, const GameEncoding& encoding, std::FILE* err) {
  if (exchange::FormatOfPath(path) == Format::kPo) {
    const exchange::ExportInfo info{BaseName(sourceName), Timestamp()};
    return Save(exchange::WritePo(units, encoding, info), path, err);
  }
  return Save(exchange::WriteCsv(units, encoding), path, err);
}

// What a project tells of the game's texts: each text's smallest room, and where a script's
// text lies, for the units whose entries carry no remark (a script's never do).
struct GameFacts {
  std::unordered_map<std::string, uint64_t> rooms;
  std::unordered_map<std::string, std::string> scriptPlaces;
};

bool SaveExchange(const HMRStringDict& dict, const char* sourceName, const char* path,
                  const GameEncoding& encoding, std::FILE* err, const GameFacts* facts = nullptr) {
  std::vector<uint32_t> damaged;
  std::vector<exchange::GameUnit> units = exchange::GroupEntries(dict, &damaged);
  if (facts != nullptr) {
    for (exchange::GameUnit& unit : units) {
      const auto room = facts->rooms.find(unit.source);
      if (room != facts->rooms.end()) unit.room = static_cast<int64_t>(room->second);
      const auto place = facts->scriptPlaces.find(unit.source);
      if (unit.remarks.empty() && place != facts->scriptPlaces.end()) {
        unit.remarks.push_back(place->second);
      }
    }
  }
  ReportDamaged(sourceName, damaged, err);
  return SaveUnits(units, sourceName, path, encoding, err);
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

// A unit's text for a line of the report: cut, its line breaks shown as \n.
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
  for (char c : source) {
    shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  }
  return shown;
}

// Where a unit is: "d.po:12" (a line, as gettext's tools say it) or "d.csv, row 12".
std::string Place(const char* path, uint32_t line) {
  return std::string(path) + (exchange::FormatOfPath(path) == Format::kCsv ? ", row " : ":") +
         std::to_string(line);
}

void PrintUnits(const char* path, const std::vector<exchange::Problem>& units, const char* lead,
                std::FILE* err) {
  for (const exchange::Problem& unit : units) {
    Print(err, "hmrdict: %s: \"%s\": %s%s\n", Place(path, unit.line).c_str(),
          ShownSource(unit.source).c_str(), lead, unit.reason.c_str());
  }
}

// What an import tells of a file's units besides its entries.
struct ReadNotes {
  exchange::ImportNotes units;        // every unit left out, every translation to look at
  std::vector<std::string> texts;     // every game text of the file, in game bytes
  std::vector<exchange::Entry> gone;  // the translations of its obsolete units
};

// The entries a PO or CSV file gives, in game bytes; false, after saying why, when the file
// cannot be read or a unit cannot be converted. The encoding recorded in a PO header serves
// when none was given.
bool ReadExchange(const char* path, const BridgeOptions& options,
                  std::unique_ptr<GameEncoding>* recorded, std::vector<exchange::Entry>* entries,
                  ReadNotes* notes, std::FILE* err) {
  std::string content;
  switch (dict_tools::ReadWholeFile(path, &content)) {
    case dict_tools::FileRead::kOk:
      break;
    case dict_tools::FileRead::kUnreadable:
      Print(err, "hmrdict: cannot read %s: %s\n", path, plat::LastErrorText().c_str());
      return false;
    case dict_tools::FileRead::kTooLarge:
      Print(err, "hmrdict: %s is larger than %u bytes\n", path, kDictFileLimit);
      return false;
  }
  const Format format = exchange::FormatOfPath(path);
  std::string text;
  bool gameEncodingUsed = false;
  std::string decodeError;
  if (!exchange::DecodeFile(content, format, *options.encoding, &text, &gameEncodingUsed,
                            &decodeError)) {
    Print(err, "hmrdict: %s: %s\n", path, decodeError.c_str());
    return false;
  }
  if (gameEncodingUsed) {
    Print(err,
          "hmrdict: %s is not UTF-8 text; read in %s, the game encoding, as a "
          "spreadsheet saves \"CSV (Comma delimited)\"\n",
          path, options.encoding->Name().c_str());
  }
  const exchange::ReadResult read =
      format == Format::kPo ? exchange::ReadPo(text) : exchange::ReadCsv(text);
  if (!read.error.empty()) {
    Print(err, "hmrdict: %s:%u: %s\n", path, read.errorLine, read.error.c_str());
    return false;
  }
  if (format != Format::kPo && !read.units.empty() && !read.hasCheckColumn) {
    Print(err,
          "hmrdict: %s has no \"check\" column, so its sources cannot be "
          "checked: a spreadsheet may have computed or reformatted some of them\n",
          path);
  } else if (read.uncheckedRows != 0) {
    Print(err,
          "hmrdict: %u %s of %s without a check (added by hand?): %s cannot be "
          "checked\n",
          read.uncheckedRows, Plural(read.uncheckedRows, "row", "rows"), path,
          Plural(read.uncheckedRows, "its source", "their sources"));
  }
  const GameEncoding* encoding = options.encoding;
  if (!options.encodingGiven && !read.gameEncoding.empty()) {
    GameEncoding::Refusal refusal = GameEncoding::Refusal::kNone;
    *recorded = GameEncoding::Open(read.gameEncoding, &refusal);
    if (*recorded == nullptr) {
      Print(err, "hmrdict: %s records its game encoding: %s; name one with --encoding\n", path,
            EncodingRefusalText(read.gameEncoding, refusal).c_str());
      return false;
    }
    encoding = recorded->get();
  }
  std::vector<exchange::Problem> problems;
  *entries =
      exchange::ToEntries(read.units, *encoding, options.takeFuzzy, &problems, &notes->units);
  PrintUnits(path, problems, "", err);
  if (!problems.empty()) return false;
  for (const exchange::TextUnit& unit : read.units) {
    std::string bytes;
    if (exchange::GameBytes(*encoding, unit.source, &bytes)) notes->texts.push_back(bytes);
  }
  // Obsolete units are nobody's work in progress: one that does not convert is left alone.
  std::vector<exchange::Problem> ignored;
  notes->gone = exchange::ToEntries(read.gone, *encoding, options.takeFuzzy, &ignored);
  return true;
}

}  // namespace

void Print(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  // Line by line: a line that is not UTF-8 (a game text's bytes) goes out as its bytes.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    const bool whole = end != std::string::npos;
    if (!whole) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!whole || !plat::WriteConsoleText(stream, line + "\r\n", 65001)) {
      if (whole) line += '\n';
      std::fwrite(line.data(), 1, line.size(), stream);
    }
    start = end + 1;
  }
}

bool ReportLoadFailure(dict_tools::TxtLoad result, const char* path, std::FILE* err) {
  switch (result) {
    case TxtLoad::kOk:
      return false;
    case TxtLoad::kUnreadable:
      // The load's own failure is the last: its reason still stands.
      Print(err, "hmrdict: cannot read %s: %s\n", path, plat::LastErrorText().c_str());
      break;
    case TxtLoad::kTooLarge:
      Print(err, "hmrdict: %s is larger than %u bytes; hmrtext does not load it\n", path,
            kDictFileLimit);
      break;
    case TxtLoad::kNoRecords:
      Print(err, "hmrdict: %s holds no dictionary records\n", path);
      break;
    case TxtLoad::kIncomplete:
      Print(err,
            "hmrdict: %s has a record with a missing section marker; the records from "
            "there on cannot be read\n",
            path);
      break;
  }
  return true;
}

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

std::string ShownText(const GameEncoding& encoding, std::string_view bytes) {
  const std::string text = text_bridge::ToUtf8(encoding, bytes);
  std::string shown = "\"";
  size_t characters = 0;
  size_t pos = 0;
  while (pos < text.size() && characters < 60) {
    const size_t start = pos;
    uint32_t c = 0;
    if (!codec_names::NextUtf8(text, &pos, &c)) break;
    ++characters;
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '"') {
      shown += "\\\"";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown.append(text, start, pos - start);
    }
  }
  shown += pos < text.size() ? "\"..." : "\"";
  return shown;
}

// Problems as hmrdict's lines.
class ErrReporter final : public Reporter {
 public:
  explicit ErrReporter(std::FILE* err) : err_(err) {}

 protected:
  void Emit(const Problem& problem) override {
    std::string line = "hmrdict: " + problem.path;
    if (!problem.member.empty()) line += " member " + problem.member;
    line += ": " + problem.reason + "\n";
    Print(err_, "%s", line.c_str());
  }

 private:
  std::FILE* err_;
};

int Export(const char* in, const char* out, const BridgeOptions& options, std::FILE* err) {
  GameFacts facts;
  ErrReporter report(err);
  if (options.project != nullptr) {
    // The project first: a wrong one is a wrong command line, refused before any work.
    Project project;
    std::string error;
    std::vector<GameFile> files;
    if (!ReadProjectFile(options.project, &project, &error)) {
      Print(err, "hmrdict: %s\n", error.c_str());
      return 2;
    }
    GameRun run;
    run.project = &project;
    run.folder = ProjectFolder(options.project);
    run.files = &files;
    run.encoding = options.encoding;
    if (!ListGameFiles(project, run.folder, &files, report, &error)) {
      Print(err, "hmrdict: %s: %s\n", options.project, error.c_str());
      return 2;
    }
    CollectRooms(run, report, &facts.rooms, &facts.scriptPlaces);
  }
  HMRStringDict dict;
  if (!LoadDictionary(in, &dict, err)) return 1;
  if (!SaveExchange(dict, in, out, *options.encoding, err,
                    options.project != nullptr ? &facts : nullptr)) {
    return 1;
  }
  return report.Failures() != 0 ? 1 : 0;
}

int Import(const char* in, const char* out, const BridgeOptions& options, std::FILE* err) {
  std::unique_ptr<GameEncoding> recorded;
  std::vector<exchange::Entry> entries;
  ReadNotes notes;
  if (!ReadExchange(in, options, &recorded, &entries, &notes, err)) return 1;
  PrintUnits(in, notes.units.leftOut, "left out: ", err);
  PrintUnits(in, notes.units.warnings, "", err);
  if (entries.empty()) {
    Print(err, "hmrdict: %s holds no translated unit; nothing written\n", in);
    return 1;
  }
  HMRStringDict dict;
  if (!exchange::BuildDictionary(entries, &dict)) {
    Print(err, "%s", "hmrdict: out of memory\n");
    return 1;
  }
  if (!SaveDictionary(dict, out, options.outputLock, err)) return 1;
  const auto leftOut = static_cast<uint32_t>(notes.units.leftOut.size());
  uint32_t untranslated = 0;
  for (const exchange::Problem& unit : notes.units.leftOut) {
    untranslated += unit.reason == "untranslated";
  }
  const auto warned = static_cast<uint32_t>(notes.units.warnings.size());
  std::string tail;
  if (warned != 0) {
    tail = "; " + std::to_string(warned) + Plural(warned, " translation", " translations") +
           " to look at (above)";
  }
  Print(err, "hmrdict: %zu %s written to %s; %u %s left out (%u untranslated, %u fuzzy)%s\n",
        entries.size(), Plural(static_cast<uint32_t>(entries.size()), "entry", "entries"), out,
        leftOut, Plural(leftOut, "unit", "units"), untranslated, leftOut - untranslated,
        tail.c_str());
  return 0;
}

int Merge(const char* oldPath, const char* newPath, const char* outPath,
          const BridgeOptions& options, std::FILE* report, std::FILE* err) {
  const GameEncoding& encoding = *options.encoding;
  exchange::OldTranslations old;
  if (exchange::FormatOfPath(oldPath) == Format::kTxt) {
    HMRStringDict oldDict;
    if (!LoadDictionary(oldPath, &oldDict, err)) return 1;
    uint32_t conflicts = 0;
    std::vector<uint32_t> damaged;
    old = exchange::OldFromDictionary(oldDict, &conflicts, &damaged);
    ReportDamaged(oldPath, damaged, err);
    if (conflicts != 0) {
      Print(err,
            "hmrdict: %u game %s of %s more than one translation; the first is "
            "carried over (\"hmrdict check\" lists them)\n",
            conflicts, Plural(conflicts, "text has", "texts have"), oldPath);
    }
  } else {
    std::unique_ptr<GameEncoding> recorded;
    std::vector<exchange::Entry> entries;
    ReadNotes notes;
    if (!ReadExchange(oldPath, options, &recorded, &entries, &notes, err)) return 1;
    std::map<std::string, const std::string*> byText;
    for (const exchange::Entry& entry : entries) byText[entry.eng] = &entry.chi;
    for (const std::string& text : notes.texts) {
      old.texts.push_back(text);
      if (const auto found = byText.find(text); found != byText.end()) {
        old.Keep(text, *found->second);
      }
    }
    for (const exchange::Entry& entry : notes.gone) old.Keep(entry.eng, entry.chi);
  }

  HMRStringDict fresh;
  if (!LoadDictionary(newPath, &fresh, err)) return 1;
  const exchange::MergeResult merge = exchange::Merge(old, fresh, encoding);
  ReportDamaged(newPath, merge.damaged, err);

  HMRStringDict result;
  if (!exchange::BuildDictionary(merge.merged, &result)) {
    Print(err, "%s", "hmrdict: out of memory\n");
    return 1;
  }
  const bool toTxt = exchange::FormatOfPath(outPath) == Format::kTxt;
  std::vector<exchange::Entry> kept = exchange::KeptTranslations(old, merge, !toTxt);
  std::string gonePath;
  if (toTxt) {
    if (!SaveDictionary(result, outPath, options.outputLock, err)) return 1;
    if (!kept.empty()) {
      // A TXT dictionary has no fuzzy mark: a resembling text's old translation waits here.
      std::sort(kept.begin(), kept.end(),
                [](const exchange::Entry& a, const exchange::Entry& b) { return a.eng < b.eng; });
      HMRStringDict goneDict;
      gonePath = GonePath(outPath);
      if (!exchange::BuildDictionary(kept, &goneDict)) {
        Print(err, "%s", "hmrdict: out of memory\n");
        return 1;
      }
      if (!SaveDictionary(goneDict, gonePath.c_str(), nullptr, err)) return 1;
    }
  } else if (!SaveUnits(exchange::MergedUnits(result, old, merge, kept), newPath, outPath, encoding,
                        err)) {
    return 1;
  }

  const std::string fuzzyCount =
      merge.fuzzy.empty() ? "" : " Fuzzy: " + std::to_string(merge.fuzzy.size()) + ".";
  Print(report, "Carried over: %zu. New (untranslated): %zu. Gone: %zu.%s\n", merge.carried.size(),
        merge.added.size(), merge.gone.size(), fuzzyCount.c_str());
  for (const std::string& text : merge.added) {
    Print(report, "New: %s\n", ShownText(encoding, text).c_str());
  }
  for (const std::string& text : merge.unmatched) {
    const auto match = merge.fuzzy.find(text);
    if (match == merge.fuzzy.end()) continue;
    Print(report, "Fuzzy: %s, close to %s\n", ShownText(encoding, text).c_str(),
          ShownText(encoding, match->second).c_str());
  }
  for (const std::string& text : merge.gone) {
    Print(report, "Gone: %s\n", ShownText(encoding, text).c_str());
  }
  if (!kept.empty()) {
    const auto count = static_cast<uint32_t>(kept.size());
    if (toTxt) {
      Print(err, "hmrdict: the %u %s of texts no longer in the game %s kept in %s%s\n", count,
            Plural(count, "translation", "translations"), Plural(count, "is", "are"),
            gonePath.c_str(),
            merge.fuzzy.empty() ? ""
                                : " (a TXT dictionary has no fuzzy mark: the translations of "
                                  "the texts marked Fuzzy above are there)");
    } else {
      Print(err, "hmrdict: the %u %s of texts no longer in the game %s kept in %s as gone %s\n",
            count, Plural(count, "translation", "translations"), Plural(count, "is", "are"),
            outPath, Plural(count, "unit", "units"));
    }
  }
  return 0;
}

int Ready(const char* in, const char* out, const BridgeOptions& options, std::FILE* report,
          std::FILE* err) {
  HMRStringDict dict;
  if (!LoadDictionary(in, &dict, err)) return 1;
  const exchange::ReadyResult ready = exchange::Ready(dict);
  ReportDamaged(in, ready.damaged, err);
  for (const exchange::GameUnit& unit : ready.conflicts) {
    Print(report, "Conflict: %s has %zu translations; the first is taken: %s\n",
          ShownText(*options.encoding, unit.source).c_str(), unit.translations.size(),
          ShownText(*options.encoding, unit.translations[0]).c_str());
    for (size_t k = 1; k < unit.translations.size(); ++k) {
      Print(report, "  also: %s\n", ShownText(*options.encoding, unit.translations[k]).c_str());
    }
  }
  if (ready.entries.empty()) {
    Print(err, "hmrdict: %s holds no translated entry; nothing written\n", in);
    return 1;
  }
  HMRStringDict result;
  if (!exchange::BuildDictionary(ready.entries, &result)) {
    Print(err, "%s", "hmrdict: out of memory\n");
    return 1;
  }
  if (!SaveDictionary(result, out, options.outputLock, err)) return 1;
  const auto conflicts = static_cast<uint32_t>(ready.conflicts.size());
  Print(
      err,
      "hmrdict: %zu %s written to %s, one per game text; %u untranslated game %s "
      "left out; %u %s%s\n",
      ready.entries.size(), Plural(static_cast<uint32_t>(ready.entries.size()), "entry", "entries"),
      out, ready.untranslated, Plural(ready.untranslated, "text", "texts"), conflicts,
      Plural(conflicts, "conflict", "conflicts"),
      ready.damaged.empty()
          ? ""
          : ("; " + std::to_string(ready.damaged.size()) + " damaged " +
             Plural(static_cast<uint32_t>(ready.damaged.size()), "record", "records") + " left out")
                .c_str());
  return conflicts == 0 ? 0 : 1;
}

uint32_t PrintEncodingChecks(const HMRStringDict& dict, const std::string& fileBytes,
                             const GameEncoding& encoding, std::FILE* out) {
  uint32_t problems = 0;
  uint64_t firstLfOnly = 0;
  const uint32_t lfOnly = text_checks::CountLfOnlyMarkers(fileBytes, &firstLfOnly);
  if (lfOnly != 0) {
    ++problems;
    Print(out,
          "Problem: %u marker %s in LF alone instead of CR LF (the first: line %llu; an "
          "editor changed the line breaks); hmrtext does not read such records. Save the "
          "file with CR LF line breaks.\n",
          lfOnly, Plural(lfOnly, "line ends", "lines end"),
          static_cast<unsigned long long>(firstLfOnly));
  }

  const text_checks::TranslationReport report = text_checks::CheckTranslations(dict, encoding);
  const DictItem* items = dict.ItemTable();
  auto list = [&](const text_checks::Findings& findings, const std::string& what, bool showEng) {
    if (findings.count == 0) return;
    ++problems;
    Print(out, "Problem: %u %s %s (texts shown as UTF-8):\n", findings.count,
          Plural(findings.count, "translation", "translations"), what.c_str());
    for (const text_checks::Findings::Example& example : findings.examples) {
      const DictItem& item = items[example.record];
      const std::string_view shown = showEng ? std::string_view(item.eng, item.engLength)
                                             : std::string_view(item.chi, item.chiLength);
      Print(out, "  record %s: %s%s%s\n", Number(example.record).c_str(),
            ShownText(encoding, shown).c_str(), example.detail.empty() ? "" : ": ",
            example.detail.c_str());
    }
    if (findings.count > findings.examples.size()) {
      Print(out, "  ... and %zu more\n", findings.count - findings.examples.size());
    }
  };
  const std::string name = encoding.Name();
  list(report.notInEncoding,
       "not valid " + name +
           " text; the game shows them garbled (\\x{HH} marks a byte that is "
           "no character)",
       false);
  list(report.looksLikeUtf8,
       "look like UTF-8 text, which the game shows garbled; translate in UTF-8 through \"hmrdict "
       "export\" and \"hmrdict import\", which convert to " +
           name,
       false);
  list(report.replacementChar,
       "hold the bytes EF BF BD (U+FFFD, which an editor puts where it could not read a "
       "character): the text that stood there is lost",
       false);
  list(report.questionRuns,
       "hold a run of '?' that the game text has not, as a conversion leaves where it lost "
       "characters",
       false);
  list(report.tokens,
       "lose or add format tokens of their game text (%d, %s, \\n, {0}, <...>); game texts "
       "shown",
       true);
  return problems;
}

}  // namespace hmrdict_cli
