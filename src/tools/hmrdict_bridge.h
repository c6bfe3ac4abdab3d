// hmrdict's printing: its lines on the console, its problems one line each on standard error, and
// the commands that bridge the game's bytes and the translators' UTF-8 files (export, import,
// merge, ready) and the part of check's report that needs the game encoding, each running its
// core (exchange/exchange_commands.h) and printing what it returns.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "dict/string_dict.h"
#include "exchange/exchange_commands.h"
#include "exchange/text_codec.h"
#include "fileio/outcome.h"

namespace hmrdict_cli {

// Writes formatted text as hmrtext writes its lines: on a console window (Windows) as the
// characters of its UTF-8, so that Chinese file names show right whatever the console's code
// page; anywhere else as the bytes they are.
[[gnu::format(printf, 2, 3)]] void Print(std::FILE* stream, const char* format, ...);

// The words of a problem's line, without the "hmrdict: " in front:
//   cannot read d.txt: No such file or directory
//   d.po:17: "Open": left out: untranslated
//   s.csv, row 3: "Close": left out: fuzzy
std::string DescribeProblem(const Problem& problem);

// Prints each problem as it is reported, "hmrdict: " and its words, on err.
class ErrorLines final : public Reporter {
 public:
  explicit ErrorLines(std::FILE* err) : err_(err) {}

 protected:
  void Emit(const Problem& problem) override;

 private:
  std::FILE* err_;
};

struct BridgeOptions {
  exchange::CommandOptions command;
  // export, merge, check: the rooms of the game files a project lists
  const char* project = nullptr;
  // export: replace an output that holds translations, keeping a copy of it
  bool replace = false;
};

// Each runs its command and returns the exit status. CheckExchange: check of a PO or CSV file.
int Export(const char* in, const char* out, const BridgeOptions& options, std::FILE* err);
int Import(const char* in, const char* out, const BridgeOptions& options, std::FILE* err);
int CheckExchange(const char* path, const BridgeOptions& options, std::FILE* out, std::FILE* err);
int Merge(const char* oldPath, const char* newPath, const char* outPath,
          const BridgeOptions& options, std::FILE* report, std::FILE* err);
int Ready(const char* in, const char* out, const BridgeOptions& options, std::FILE* report,
          std::FILE* err);

// Reports what the encoding checks found in a dictionary; returns the number of problems
// reported.
uint32_t PrintEncodingChecks(const HMRStringDict& dict, const exchange::CheckResult& check,
                             const GameEncoding& encoding, std::FILE* out);

// A text of the game for a report: decoded to UTF-8, control characters, quotes and
// backslashes escaped, long texts cut.
std::string ShownText(const GameEncoding& encoding, std::string_view bytes);
// The same of a text that is UTF-8 already.
std::string ShownUtf8(std::string_view text);

}  // namespace hmrdict_cli
