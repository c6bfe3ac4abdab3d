// The checks of a dictionary's translations that need the game's encoding: texts the game
// cannot show, texts an editor has damaged, and format tokens that a translation lost or added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dict/string_dict.h"
#include "exchange/text_codec.h"

namespace text_checks {

// Records of one kind of finding: how many, and the first few with what was found.
struct Findings {
  struct Example {
    uint32_t record;
    std::string detail;  // UTF-8; empty where the record says it all
  };
  uint32_t count = 0;
  std::vector<Example> examples;
  void Add(uint32_t record, std::string detail);
};

struct TranslationReport {
  Findings notInEncoding;    // CHI bytes that are no text in the game encoding
  Findings looksLikeUtf8;    // CHI bytes that are UTF-8 text
  Findings replacementChar;  // CHI holding EF BF BD, the UTF-8 bytes of U+FFFD
  Findings questionRuns;     // CHI holding "??" where the ENG text has none
  Findings tokens;           // format tokens of ENG missing from CHI, or added in it
  // CHI taking other printf arguments than an ENG text that is a printf format, as msgfmt
  // --check-format finds them
  Findings printf;
  bool Clean() const {
    return notInEncoding.count == 0 && looksLikeUtf8.count == 0 && replacementChar.count == 0 &&
           questionRuns.count == 0 && tokens.count == 0 && printf.count == 0;
  }
};

// Every translated entry of the dictionary.
TranslationReport CheckTranslations(const HMRStringDict& dict, const GameEncoding& encoding);

// Marker lines of a TXT file that end in LF alone (the file as read from the disk): an editor
// changed the line breaks, and the loader finds none of those records. firstLine (when given)
// receives the number (from 1) of the first one's line.
uint32_t CountLfOnlyMarkers(std::string_view file, uint64_t* firstLine = nullptr);

// The format tokens of a text (UTF-8): printf conversions (%d, %5.2f, %%), the escapes \n, \t
// and \r written out, {0} and {name} places, and <...> tags; in order of appearance.
std::vector<std::string> FormatTokens(std::string_view text);

// The format tokens of a game text (UTF-8) its translation lost or added, as "missing %d; added
// %s"; empty when both hold the same tokens, in any order.
std::string TokenDifference(std::string_view eng, std::string_view chi);

// The printf conversions of a text (UTF-8) in order, "%%" left out; false when a '%' starts
// none, so that the text is no format string ("100% sure").
bool PrintfConversions(std::string_view text, std::vector<std::string>* conversions);

// True when gettext's format check would pass the translation of a c-format text: the same
// conversions, argument by argument (flags and widths aside).
bool SamePrintfArguments(const std::vector<std::string>& eng, const std::vector<std::string>& chi);

}  // namespace text_checks
