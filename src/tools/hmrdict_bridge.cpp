/*
 * Runs the exchange commands and turns what they return into console reports and exit statuses.
 * Each command builds an ErrorLines, which prints problems as they are reported, passes it to one
 * exchange function and then prints the counts that came back. A status of 2 means the project was
 * refused before that function ran; 1 means a failure or a finding. Output goes through Print, and
 * quoted texts go through ShownText or ShownUtf8 first, which escape and shorten them. The rooms
 * of a project sit in a local GameFacts, whose address is handed on only when a project was named.
 */
#include "tools/hmrdict_bridge.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/text_bridge.h"
#include "exchange/text_checks.h"
#include "exchange/text_codec_names.h"
#include "fileio/platform.h"
#include "game/whole_game.h"

namespace hmrdict_cli {

namespace {

using exchange::Number;
using exchange::Plural;

}  // namespace

// Formats twice: the first pass has no buffer and measures, the second fills a string of exactly
// that length, so a long line is not cut by a fixed buffer. A zero or negative length leaves the
// string empty, and then nothing is written.
void Print(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so the second pass needs a copy taken before it. Each of the
  // two lists must get its own va_end.
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The size + 1 makes room for the terminating zero, which falls on the string's own terminator.
  // Without it the last character would be dropped.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  // Line by line: a line that is not UTF-8 (a game text's bytes) goes out as its bytes.
  for (size_t start = 0; start < text.size();) {
    // "a\nb" goes out in two turns: "a" with whole true, then "b" with whole false, because no
    // line break follows it.
    size_t end = text.find('\n', start);
    const bool whole = end != std::string::npos;
    if (!whole) end = text.size();
    std::string line = text.substr(start, end - start);
    // Just a whole line is offered to the console, with CR LF in place of its LF. When
    // WriteConsoleText returns false, the LF is put back and the bytes go through fwrite; a last
    // piece without a line break goes there directly and gets none added.
    if (!whole || !plat::WriteConsoleText(stream, line + "\r\n", 65001)) {
      if (whole) line += '\n';
      std::fwrite(line.data(), 1, line.size(), stream);
    }
    // Steps over the line break. After a last piece without one, start lands past the size, which
    // ends the loop.
    start = end + 1;
  }
}

// Builds the line from left to right, and each part but the reason may be absent. A kRead problem
// with path d.txt, no line or member and offset 16 gives "cannot read d.txt at offset 0x10: " and
// then the reason.
std::string DescribeProblem(const Problem& problem) {
  std::string line;
  switch (problem.kind) {
    case Problem::Kind::kRead:
      line = "cannot read ";
      break;
    case Problem::Kind::kWrite:
      line = "cannot write ";
      break;
    // No verb here: the line begins with the path, and the reason alone says what is wrong.
    case Problem::Kind::kInvalid:
      break;
  }
  line += problem.path;
  if (problem.line != 0) {
    // As gettext's tools say a line; a spreadsheet shows rows.
    line += (problem.row ? ", row " : ":") + std::to_string(problem.line);
  }
  if (!problem.member.empty()) line += " member " + problem.member;
  // Offset 0 is a real place, the first byte, so a negative offset marks that there is none.
  if (problem.offset >= 0) {
    char offset[32];
    std::snprintf(offset, sizeof offset, " at offset 0x%llX",
                  static_cast<unsigned long long>(problem.offset));
    line += offset;
  }
  // With no verb, path or place before it, the reason stands alone instead of after a stray colon.
  if (!line.empty()) line += ": ";
  return line + problem.reason;
}

// The words go in as an argument, never as the format, so a percent sign in a path is printed as
// it is. The temporary string lives until Print has returned, which keeps its c_str() valid.
void ErrorLines::Emit(const Problem& problem) {
  Print(err_, "hmrdict: %s\n", DescribeProblem(problem).c_str());
}

namespace {

// The rooms of the project's files, when one is named; false, the refusal printed, when the
// project cannot serve: a wrong command line, refused before any work.
bool ProjectFacts(const BridgeOptions& options, Reporter& report, exchange::GameFacts* facts,
                  std::FILE* err) {
  // No project counts as success and leaves facts untouched. The callers then pass a null pointer
  // to the core instead of the address of their empty facts.
  if (options.project == nullptr) return true;
  std::string refusal;
  bool collected = false;
  // Running out of memory while the rooms are collected becomes a refusal like the others, so the
  // command ends with status 2 instead of an exception leaving it.
  try {
    collected =
        CollectProjectFacts(options.project, options.command.encoding, report, facts, &refusal);
  } catch (const std::bad_alloc&) {
    refusal = std::string(options.project) + ": not enough memory for the rooms of its files";
  }
  // The refusal is one line of its own, printed besides whatever the reporter printed during the
  // collecting.
  if (!collected) Print(err, "hmrdict: %s\n", refusal.c_str());
  return collected;
}

// Texts with more than one translation, the first taken, as ready and merge name them.
void PrintConflicts(const std::vector<exchange::GameUnit>& conflicts, const GameEncoding& encoding,
                    std::FILE* report) {
  // Each unit must hold at least one translation, since the first is read without a test. A unit
  // with three gives one Conflict line with the count 3 and two "also" lines, as the inner loop
  // starts at 1.
  for (const exchange::GameUnit& unit : conflicts) {
    Print(report, "Conflict: %s has %llu translations; the first is taken: %s\n",
          ShownText(encoding, unit.source).c_str(),
          static_cast<unsigned long long>(unit.translations.size()),
          ShownText(encoding, unit.translations[0]).c_str());
    for (size_t k = 1; k < unit.translations.size(); ++k) {
      Print(report, "  also: %s\n", ShownText(encoding, unit.translations[k]).c_str());
    }
  }
}

// A unit's place as the tools name it: "f.po:17", "f.csv, row 3".
std::string UnitPlace(const char* path, uint32_t line, bool rows, const std::string& id) {
  // The id is added only when there is one: row 3 of f.csv with the id 12 gives "f.csv, row 3:
  // unit 12". The parentheses keep each choice apart from the + around it, which binds tighter
  // than ?:.
  return std::string(path) + (rows ? ", row " : ":") + std::to_string(line) +
         (id.empty() ? "" : ": unit " + id);
}

}  // namespace

// The project is settled first, so a refused one returns 2 with no output touched. The same
// reporter serves the collecting of the rooms and the export, so failures of both count in the
// status.
int Export(const char* in, const char* out, const BridgeOptions& options, std::FILE* err) {
  ErrorLines report(err);
  exchange::GameFacts facts;
  if (!ProjectFacts(options, report, &facts, err)) return 2;
  // Carries data both ways: the wish to replace goes in, and the name of the kept copy with its
  // number of translations comes back.
  exchange::ExportReplace replace;
  replace.replace = options.replace;
  // The null pointer keeps "no project named" apart from a project whose facts came out empty.
  const bool written = exchange::Export(in, out, *options.command.encoding,
                                        options.project != nullptr ? &facts : nullptr, report,
                                        options.command.copySource, &replace);
  // An empty kept name means there is no copy of an old file to tell of.
  if (written && !replace.kept.empty()) {
    Print(err, "hmrdict: %s replaced; the old file (%u %s) is kept as %s\n", out,
          replace.keptTranslations, Plural(replace.keptTranslations, "translation", "translations"),
          replace.kept.c_str());
  }
  // The status rests on the failures counted by the reporter, not on written, so a failure
  // reported although the output was written gives 1 too.
  return report.Failures() != 0 ? 1 : 0;
}

// Prints its findings on out, kind by kind, and the verdict last; problems with reading files go
// to err through the reporter. A file that was not read gets no summary, since its counts would
// mean nothing.
int CheckExchange(const char* path, const BridgeOptions& options, std::FILE* out, std::FILE* err) {
  ErrorLines report(err);
  exchange::GameFacts facts;
  if (!ProjectFacts(options, report, &facts, err)) return 2;
  const exchange::ExchangeCheckResult check = exchange::CheckExchangeFile(
      path, options.command, options.project != nullptr ? &facts : nullptr, report);
  if (!check.read) return 1;
  const std::string name = options.command.encoding->Name();
  Print(out, "%s: %u %s, %u translated.\n", path, check.units, Plural(check.units, "unit", "units"),
        check.translated);
  // Prints one kind of finding: a heading with the count, then one line per unit. An empty list
  // prints nothing, and the count picks between two whole phrases, because more than the noun
  // changes with the number.
  auto list = [&](const std::vector<exchange::Problem>& units, const char* one, const char* many) {
    if (units.empty()) return;
    const auto count = static_cast<uint32_t>(units.size());
    Print(out, "Problem: %u %s:\n", count, Plural(count, one, many));
    for (const exchange::Problem& unit : units) {
      Print(out, "  %s: %s: %s\n", UnitPlace(path, unit.line, check.rows, unit.id).c_str(),
            ShownUtf8(unit.source).c_str(), unit.reason.c_str());
    }
  };
  // These findings carry a size and a room, so they are printed apart from the list helper above.
  // Sizes are bytes in the game encoding, not in the UTF-8 of the file: "12 bytes in a room of 8".
  if (!check.tooLong.empty()) {
    const auto count = static_cast<uint32_t>(check.tooLong.size());
    Print(out,
          "Problem: %u %s longer than the smallest room of %s game text (bytes in %s); the "
          "injection refuses %s:\n",
          count, Plural(count, "translation is", "translations are"), Plural(count, "its", "their"),
          name.c_str(), Plural(count, "it", "them"));
    for (const exchange::FitFinding& finding : check.tooLong) {
      Print(out, "  %s: %s: %llu %s in a room of %llu\n",
            UnitPlace(path, finding.line, check.rows, finding.id).c_str(),
            ShownUtf8(finding.source).c_str(), static_cast<unsigned long long>(finding.bytes),
            finding.bytes == 1 ? "byte" : "bytes", static_cast<unsigned long long>(finding.room));
    }
  }
  list(check.notes.formatErrors,
       "translation takes other printf arguments than its c-format game text; import leaves it "
       "out (a wrong conversion can crash the game)",
       "translations take other printf arguments than their c-format game texts; import leaves "
       "them out (a wrong conversion can crash the game)");
  list(check.notes.conflicts,
       "translation is not taken: the injection looks its game text up as an earlier unit's, "
       "which has another translation",
       "translations are not taken: the injection looks their game texts up as earlier units', "
       "which have other translations");
  // Two lists end up under one heading: units the notes mark as never found, and texts that are in
  // no game file. They are copied because check is const and the joined list has to be sorted.
  std::vector<exchange::Problem> neverFound = check.notes.neverFound;
  neverFound.insert(neverFound.end(), check.notInGame.begin(), check.notInGame.end());
  // Puts the joined list back into the order of the file's lines. Being stable, the sort leaves
  // units of the same line in the order they were joined, those of the notes first.
  std::stable_sort(
      neverFound.begin(), neverFound.end(),
      [](const exchange::Problem& a, const exchange::Problem& b) { return a.line < b.line; });
  list(neverFound, "translation is never found by the injection",
       "translations are never found by the injection");
  // The total comes from the result itself, while the parentheses below are filled from its lists.
  // A kind of problem counted in Problems() but not below would be missing from the breakdown.
  const uint32_t problems = check.Problems();
  if (problems == 0) {
    // That translations fit their rooms is claimed only when rooms were there to measure against.
    Print(out, "%s\n",
          check.rooms ? "No problems found: every translation can be imported, is found by the "
                        "injection and fits its room."
                      : "No problems found: every translation can be imported and is found by "
                        "the injection.");
  } else {
    std::vector<std::string> counts;
    // Kinds without findings are left out. Two conflicts and one refused unit give "2 conflicts, 1
    // not importable" in the parentheses.
    auto count = [&](size_t n, const char* one, const char* many) {
      if (n != 0) {
        counts.push_back(std::to_string(n) + " " + Plural(static_cast<uint32_t>(n), one, many));
      }
    };
    count(check.tooLong.size(), "too long", "too long");
    count(check.notes.formatErrors.size(), "printf error", "printf errors");
    count(check.notes.conflicts.size(), "conflict", "conflicts");
    // Adds the same two lists that were joined for printing, so this number agrees with the
    // heading above.
    count(check.notes.neverFound.size() + check.notInGame.size(), "never found", "never found");
    count(check.refused, "not importable", "not importable");
    std::string joined;
    for (const std::string& each : counts) joined += (joined.empty() ? "" : ", ") + each;
    Print(out, "%u %s found (%s).\n", problems, Plural(problems, "problem", "problems"),
          joined.c_str());
  }
  // A listed file that could not be read (reported) leaves its rooms unknown: not all checked.
  return problems == 0 && report.Failures() == 0 ? 0 : 1;
}

// Prints one closing line made of counts, with a tail for what needs a look. Translations to look
// at and units never found are told but do not change the status; conflicts do, and so do printf
// errors unless they were kept.
int Import(const char* in, const char* out, const BridgeOptions& options, std::FILE* err) {
  ErrorLines report(err);
  const exchange::ImportResult result = exchange::Import(in, out, options.command, report);
  if (!result.written) return 1;
  // Gathers the optional parts, each with its own "; " in front, so that the line reads right with
  // none, some or all of them. "(above)" points at the lines the reporter printed during the
  // import.
  std::string tail;
  if (result.toLookAt != 0) {
    tail = "; " + std::to_string(result.toLookAt) +
           Plural(result.toLookAt, " translation", " translations") + " to look at (above)";
  }
  // Decides two things: the word "kept" or "left out" in the tail, and whether printf errors make
  // the status 1.
  const bool kept = options.command.keepFormatErrors;
  if (result.formatErrors != 0) {
    tail += "; " + std::to_string(result.formatErrors) +
            Plural(result.formatErrors, " unit", " units") + " with printf errors " +
            (kept ? "kept" : "left out") + " (above)";
  }
  if (result.conflicts != 0) {
    tail += "; " + std::to_string(result.conflicts) +
            Plural(result.conflicts, " conflict", " conflicts") + " (above)";
  }
  const std::string neverFound =
      result.neverFound == 0 ? "" : ", " + std::to_string(result.neverFound) + " never found";
  // Units never found are not part of leftOut, so they are added for the total, and the fuzzy ones
  // are leftOut less the untranslated. With leftOut 5, untranslated 3 and neverFound 2 it says "7
  // units left out (3 untranslated, 2 fuzzy, 2 never found)".
  Print(err, "hmrdict: %u %s written to %s; %u %s left out (%u untranslated, %u fuzzy%s)%s\n",
        result.entries, Plural(result.entries, "entry", "entries"), out,
        result.leftOut + result.neverFound,
        Plural(result.leftOut + result.neverFound, "unit", "units"), result.untranslated,
        result.leftOut - result.untranslated, neverFound.c_str(), tail.c_str());
  // Not all of it is in: a translation was left out for its conversions or its conflict.
  return (result.formatErrors != 0 && !kept) || result.conflicts != 0 ? 1 : 0;
}

// Splits its output: what became of the texts goes to report, what became of the files goes to
// err. The merge is finished before the first count is printed, so one that wrote no output prints
// no counts.
int Merge(const char* oldPath, const char* newPath, const char* outPath,
          const BridgeOptions& options, std::FILE* report, std::FILE* err) {
  ErrorLines problems(err);
  exchange::GameFacts facts;
  if (!ProjectFacts(options, problems, &facts, err)) return 2;
  exchange::ExportReplace replace;
  replace.replace = options.replace;
  const exchange::MergeOutcome outcome =
      exchange::MergeFiles(oldPath, newPath, outPath, options.command, problems,
                           options.project != nullptr ? &facts : nullptr, &replace);
  if (!outcome.written) return 1;
  if (!replace.kept.empty()) {
    Print(err, "hmrdict: %s replaced; the old file (%u %s) is kept as %s\n", outPath,
          replace.keptTranslations, Plural(replace.keptTranslations, "translation", "translations"),
          replace.kept.c_str());
  }
  const GameEncoding& encoding = *options.command.encoding;
  const exchange::MergeResult& merge = outcome.merge;
  // A sentence of its own with its leading blank, or nothing at all, so the summary does not end
  // in "Fuzzy: 0".
  const std::string fuzzyCount =
      merge.fuzzy.empty() ? "" : " Fuzzy: " + std::to_string(merge.fuzzy.size()) + ".";
  // The casts match %llu, since size_t has not the same width on every platform.
  Print(report, "Carried over: %llu. New (untranslated): %llu. Gone: %llu.%s\n",
        static_cast<unsigned long long>(merge.carried.size()),
        static_cast<unsigned long long>(merge.added.size()),
        static_cast<unsigned long long>(merge.gone.size()), fuzzyCount.c_str());
  for (const std::string& text : merge.added) {
    Print(report, "New: %s\n", ShownText(encoding, text).c_str());
  }
  // Goes through unmatched instead of the fuzzy map, so the lines come in the order of that list.
  // A text without an entry in the map has no close match and is passed over.
  for (const std::string& text : merge.unmatched) {
    const auto match = merge.fuzzy.find(text);
    if (match == merge.fuzzy.end()) continue;
    Print(report, "Fuzzy: %s, close to %s\n", ShownText(encoding, text).c_str(),
          ShownText(encoding, match->second).c_str());
  }
  for (const std::string& text : merge.gone) {
    Print(report, "Gone: %s\n", ShownText(encoding, text).c_str());
  }
  PrintConflicts(outcome.conflicts, encoding, report);
  if (outcome.draftsLeftOut != 0) {
    const uint32_t count = outcome.draftsLeftOut;
    Print(err,
          "hmrdict: %u fuzzy %s of %s left out: a TXT dictionary has no fuzzy mark; merge into "
          "a .po file to keep them as fuzzy, or give --fuzzy to take them as they are\n",
          count, Plural(count, "translation", "translations"), oldPath);
  }
  // When goneRemoved is set, the line adds that the file is removed, as it has just named a file
  // that is no longer there.
  if (outcome.takenBack != 0) {
    const uint32_t count = outcome.takenBack;
    Print(err, "hmrdict: %u %s kept in %s taken back for texts back in the game%s\n", count,
          Plural(count, "translation", "translations"), outcome.keptIn.c_str(),
          outcome.goneRemoved ? "; nothing is left to keep, so the file is removed" : "");
  }
  if (outcome.kept != 0) {
    const uint32_t count = outcome.kept;
    // The kept translations are either entries of a TXT dictionary or gone units of a file that
    // can mark them. Only the first wording may need the note on fuzzy texts, and it is added only
    // if this merge found some.
    if (!outcome.keptAsUnits) {
      Print(err, "hmrdict: the %u %s of texts no longer in the game %s kept in %s%s\n", count,
            Plural(count, "translation", "translations"), Plural(count, "is", "are"),
            outcome.keptIn.c_str(),
            merge.fuzzy.empty() ? ""
                                : " (a TXT dictionary has no fuzzy mark: the translations of "
                                  "the texts marked Fuzzy above are there)");
    } else {
      Print(err, "hmrdict: the %u %s of texts no longer in the game %s kept in %s as gone %s\n",
            count, Plural(count, "translation", "translations"), Plural(count, "is", "are"),
            outcome.keptIn.c_str(), Plural(count, "unit", "units"));
    }
  }
  // The output is in place, but what it gave back could not be taken out of the gone file.
  return problems.Failures() != 0 ? 1 : 0;
}

int Ready(const char* in, const char* out, const BridgeOptions& options, std::FILE* report,
          std::FILE* err) {
  ErrorLines problems(err);
  const exchange::ReadyOutcome ready = exchange::ReadyDictionary(in, out, problems);
  // Printed before written is tested, so the conflicts are told even when the output could not be
  // written.
  PrintConflicts(ready.conflicts, *options.command.encoding, report);
  if (!ready.written) return 1;
  const auto conflicts = static_cast<uint32_t>(ready.conflicts.size());
  // The tail is a temporary string built inside the argument list, and it lives until Print
  // returns. Two damaged records and no blank texts give "; 2 damaged records left out"; with
  // neither, the tail is empty.
  Print(err,
        "hmrdict: %u %s written to %s, one per game text; %u untranslated game %s "
        "left out; %u %s%s\n",
        ready.entries, Plural(ready.entries, "entry", "entries"), out, ready.untranslated,
        Plural(ready.untranslated, "text", "texts"), conflicts,
        Plural(conflicts, "conflict", "conflicts"),
        (std::string(ready.damaged == 0
                         ? ""
                         : "; " + std::to_string(ready.damaged) + " damaged " +
                               Plural(ready.damaged, "record", "records") + " left out") +
         (ready.neverFound == 0 ? ""
                                : "; " + std::to_string(ready.neverFound) +
                                      Plural(ready.neverFound, " text", " texts") +
                                      " of blanks alone left out: the injection never finds " +
                                      Plural(ready.neverFound, "it", "them")))
            .c_str());
  // Only conflicts make the status 1 here. Damaged records and texts of blanks alone are told in
  // the line above and leave it at 0.
  return conflicts == 0 ? 0 : 1;
}

// Decodes the whole text before it is cut, so the limit counts characters and a double-byte
// character of the game is not split.
std::string ShownText(const GameEncoding& encoding, std::string_view bytes) {
  return ShownUtf8(text_bridge::ToUtf8(encoding, bytes));
}

// Takes the text one character at a time, so that escapes and the cut fall between characters and
// never inside a UTF-8 sequence.
std::string ShownUtf8(std::string_view text) {
  std::string shown = "\"";
  size_t characters = 0;
  size_t pos = 0;
  // The limit counts characters of the text, not of the result: a line feed counts once but is
  // shown as two characters.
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
      // Four characters and the terminating zero, as in "\x1F", fit the buffer, because c is below
      // 0x80 here.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      // Copies the character's own bytes, from start up to where NextUtf8 moved pos, which saves
      // encoding c again.
      shown.append(text, start, pos - start);
    }
  }
  // A pos short of the end means that something was not shown: a text of 61 plain letters ends in
  // a quote and dots, one of exactly 60 in the quote alone.
  shown += pos < text.size() ? "\"..." : "\"";
  return shown;
}

// Counts kinds of problems, not texts: forty bad translations of one kind add 1. The check must
// come from this same dict, since its examples are record indexes into the item table.
uint32_t PrintEncodingChecks(const HMRStringDict& dict, const exchange::CheckResult& check,
                             const GameEncoding& encoding, std::FILE* out) {
  uint32_t problems = 0;
  const uint64_t firstLfOnly = check.firstLfOnlyLine;
  const uint32_t lfOnly = check.lfOnlyMarkers;
  if (lfOnly != 0) {
    ++problems;
    Print(out,
          "Problem: %u marker %s in LF alone instead of CR LF (the first: line %llu; an "
          "editor changed the line breaks); hmrtext does not read such records. Save the "
          "file with CR LF line breaks.\n",
          lfOnly, Plural(lfOnly, "line ends", "lines end"),
          static_cast<unsigned long long>(firstLfOnly));
  }

  const text_checks::TranslationReport& report = check.translations;
  const DictItem* items = dict.ItemTable();
  // Prints one kind of finding with its examples and adds to problems itself, so each call below
  // needs nothing but the findings and the words. showEng chooses whether the game text or the
  // translation is quoted.
  auto list = [&](const text_checks::Findings& findings, const std::string& what, bool showEng) {
    if (findings.count == 0) return;
    ++problems;
    Print(out, "Problem: %u %s %s (texts shown as UTF-8):\n", findings.count,
          Plural(findings.count, "translation", "translations"), what.c_str());
    for (const text_checks::Findings::Example& example : findings.examples) {
      const DictItem& item = items[example.record];
      // The views are made with the stored lengths, so the end of a text is not searched for.
      const std::string_view shown = showEng ? std::string_view(item.eng, item.engLength)
                                             : std::string_view(item.chi, item.chiLength);
      Print(out, "  record %s: %s%s%s\n", Number(example.record).c_str(),
            ShownText(encoding, shown).c_str(), example.detail.empty() ? "" : ": ",
            example.detail.c_str());
    }
    // The count covers all findings while examples may hold fewer of them: 25 findings with 10
    // examples end in "... and 15 more".
    if (findings.count > findings.examples.size()) {
      Print(out, "  ... and %llu more\n",
            static_cast<unsigned long long>(findings.count - findings.examples.size()));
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
  // This list and the next pass true: they compare a translation with what its game text asks for,
  // so the game text is quoted and the detail follows it.
  list(report.tokens,
       "lose or add format tokens of their game text (%d, %s, \\n, {0}, <...>); game texts "
       "shown",
       true);
  list(report.printf,
       "take other printf arguments than their game text, a printf format, as msgfmt "
       "--check-format finds them (a wrong conversion can crash the game); game texts shown",
       true);
  return problems;
}

}  // namespace hmrdict_cli
