// The names of a game's files as people read them and as the game's texts hold them. A member's
// name is the game's bytes, always read in the game encoding (a GBK name whose bytes happen to be
// valid UTF-8 too is still GBK). A loose file's name is the system's: always text on Windows (its
// wide names converted); on Linux its bytes, taken as text where they are UTF-8 whose characters
// the game encoding holds, and otherwise as the game's bytes (command 9 names files so there).
#pragma once

#include <string>
#include <string_view>

#include "exchange/text_codec.h"

struct GameFile;

// A path of names ('/' between them) as game bytes: each name that is the system's text turned
// into the game encoding, the others (game bytes already) as they are.
std::string PathAsGameText(const GameEncoding& encoding, std::string_view path);

// A path as UTF-8 for people: each name that is the system's text as it is (every name, where
// the system's names are text: plat::FileNamesAreText), the others read in the game encoding
// (text_bridge::NameToUtf8).
std::string PathAsShownText(const GameEncoding& encoding, std::string_view path);

// Sets the file's names for people (GameFile::shownText) and for its remarks
// (GameFile::remarkText) in the game encoding. Decoding asks the converter, which serves one
// thread at a time: done once, while the files are listed.
void NameGameFile(const GameEncoding& encoding, GameFile* file);

// A pattern of the project against a listed name as it is stored and, failing that, as it reads
// in the game encoding, so that a UTF-8 project file can name a GBK file. A member's path as this
// system names its file, else its game bytes decoded; a loose file's path below the folder, else
// with its names that are not the system's text decoded (a UTF-8 name is never read as GBK, which
// could make a pattern of '?' match it).
// A path of the project without wildcards as it is stored below the folder: as typed, else (where
// names are bytes) with its names in the game encoding, as a folder unpacked there names them;
// empty when neither is a file (folderWanted: a folder) there.
std::string StoredPathOf(const std::string& folder, const std::string& typed, bool folderWanted,
                         const GameEncoding* encoding);

bool MatchMemberPath(std::string_view pattern, std::string_view memberText,
                     std::string_view memberBytes, const GameEncoding* encoding, bool anyCase);
bool MatchFilePath(std::string_view pattern, std::string_view relative,
                   const GameEncoding* encoding, bool anyCase);
