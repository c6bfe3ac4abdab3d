// The commands of hmrdict that bridge the game's bytes and the translators' UTF-8 files:
// export, import, merge and ready, and the part of check that needs the game encoding.
#pragma once

#include <cstdio>
#include <string>

#include "dict/dict_tools.h"
#include "dict/string_dict.h"
#include "exchange/text_codec.h"

namespace hmrdict_cli {

// Writes formatted text as hmrtext writes its lines: on a console window (Windows) as the
// characters of its UTF-8, so that Chinese file names show right whatever the console's code
// page; anywhere else as the bytes they are.
[[gnu::format(printf, 2, 3)]] void Print(std::FILE* stream, const char* format, ...);

struct BridgeOptions {
  const GameEncoding* encoding = nullptr;
  bool encodingGiven = false;  // --encoding on the command line
  bool takeFuzzy = false;
  const char* project = nullptr;   // export: the rooms of the game files a project lists
  FileLock* outputLock = nullptr;  // held on a dictionary the command replaces
};

// Writes a dictionary over path, saying on err why it could not; warns when the file is past what
// the tools load. lock as for dict_tools::WriteTxtFile.
bool SaveDictionary(const HMRStringDict& dict, const char* path, FileLock* lock, std::FILE* err);

int Export(const char* in, const char* out, const BridgeOptions& options, std::FILE* err);
int Import(const char* in, const char* out, const BridgeOptions& options, std::FILE* err);
int Merge(const char* oldPath, const char* newPath, const char* outPath,
          const BridgeOptions& options, std::FILE* report, std::FILE* err);
int Ready(const char* in, const char* out, const BridgeOptions& options, std::FILE* report,
          std::FILE* err);

// Reports what the encoding checks find in a loaded dictionary and in its file's bytes; returns
// the number of problems reported.
uint32_t PrintEncodingChecks(const HMRStringDict& dict, const std::string& fileBytes,
                             const GameEncoding& encoding, std::FILE* out);

// Says on err why a TXT dictionary did not load, in the words every hmrdict command uses; false
// (nothing said) for kOk.
bool ReportLoadFailure(dict_tools::TxtLoad result, const char* path, std::FILE* err);

// Why an encoding name was not taken, for a message: "unknown encoding 'X' (...)" or why the
// encoding is refused.
std::string EncodingRefusalText(const std::string& name, GameEncoding::Refusal refusal);

// A text of the game for a report: decoded to UTF-8, control characters, quotes and
// backslashes escaped, long texts cut.
std::string ShownText(const GameEncoding& encoding, std::string_view bytes);

}  // namespace hmrdict_cli
