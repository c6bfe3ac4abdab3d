// The names of a game's files as people read them and as the game's texts hold them. A member's
// name is the game's bytes, always read in the game encoding (a GBK name whose bytes happen to be
// valid UTF-8 too is still GBK). A loose file's name is the system's: UTF-8 text here (as the
// wide names of Windows are once converted) where it is UTF-8 whose characters the game encoding
// holds, and otherwise the game's bytes as command 9 names such files on Linux.
#pragma once

#include <string>
#include <string_view>

#include "exchange/text_codec.h"

struct GameFile;

// A path of names ('/' between them) as game bytes: each name that is the system's text turned
// into the game encoding, the others (game bytes already) as they are.
std::string PathAsGameText(const GameEncoding& encoding, std::string_view path);

// A path as UTF-8 for people: each name that is the system's text as it is, the others decoded
// in the game encoding through the bridge (a byte of no character as \x{HH}).
std::string PathAsShownText(const GameEncoding& encoding, std::string_view path);

// Sets the file's names for people (GameFile::shownText) and for its remarks
// (GameFile::remarkText) in the game encoding. Decoding asks the converter, which serves one
// thread at a time: done once, while the files are listed.
void NameGameFile(const GameEncoding& encoding, GameFile* file);

// A pattern of the project against a listed name: as it is stored (the bytes of the folder, a
// member's path as this system names its file), and, failing that, as its game bytes read in the
// game encoding, so that a UTF-8 project file can name a GBK file.
bool MatchStoredOrDecoded(std::string_view pattern, std::string_view stored,
                          std::string_view gameBytes, const GameEncoding* encoding, bool anyCase);
