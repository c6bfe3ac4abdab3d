#include "game/game_names.h"

#include "exchange/text_bridge.h"
#include "fileio/control_escape.h"
#include "fileio/platform.h"
#include "game/game_files.h"

namespace {

bool HasHighByte(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The name's game bytes when it is the system's text (UTF-8 the game encoding holds); false when
// it is game bytes already (or plain ASCII, the same either way).
bool SystemTextAsGame(const GameEncoding& encoding, std::string_view name, std::string* bytes) {
  if (!HasHighByte(name) || !text_bridge::IsUtf8(name)) return false;
  text_bridge::Refusal refusal;
  return text_bridge::FromUtf8(encoding, name, bytes, &refusal);
}

template <typename EachName>
std::string ByNames(std::string_view path, EachName each) {
  std::string out;
  size_t begin = 0;
  for (;;) {
    const size_t end = path.find('/', begin);
    each(path.substr(begin, end == std::string_view::npos ? end : end - begin), &out);
    if (end == std::string_view::npos) return out;
    out += '/';
    begin = end + 1;
  }
}

}  // namespace

std::string PathAsGameText(const GameEncoding& encoding, std::string_view path) {
  const bool text = plat::FileNamesAreText();
  return ByNames(path, [&](std::string_view name, std::string* out) {
    std::string bytes;
    if (SystemTextAsGame(encoding, name, &bytes)) {
      out->append(bytes);
    } else if (text) {
      out->append(plat::GameTextOfPath(name));  // as a path typed there goes into a game's file
    } else {
      out->append(name);
    }
  });
}

std::string PathAsShownText(const GameEncoding& encoding, std::string_view path) {
  const bool text = plat::FileNamesAreText();
  return ByNames(path, [&](std::string_view name, std::string* out) {
    std::string bytes;
    if (!text && !SystemTextAsGame(encoding, name, &bytes)) {
      out->append(text_bridge::NameToUtf8(encoding, name));
      return;
    }
    // As the bridge writes it: every "\x{" of the text an escape.
    for (size_t at = 0; at < name.size(); ++at) {
      if (name.compare(at, 3, "\\x{") == 0) {
        out->append("\\x{5C}");
      } else {
        *out += name[at];
      }
    }
  });
}

void NameGameFile(const GameEncoding& encoding, GameFile* file) {
  file->shownText = PathAsShownText(encoding, file->path);
  std::string remark = PathAsGameText(encoding, file->path);
  if (file->isMember) {
    file->shownText += '/';
    file->shownText += text_bridge::NameToUtf8(encoding, file->memberBytes);
    remark += '/';
    remark += file->memberBytes;
  }
  // A remark is one line of the dictionary: a line break in a name must not end its record.
  file->remarkText = ControlsEscaped(remark);
}

std::string StoredPathOf(const std::string& folder, const std::string& typed, bool folderWanted,
                         const GameEncoding* encoding) {
  const bool bytes = encoding != nullptr && !plat::FileNamesAreText();
  for (int form = 0; form < (bytes ? 2 : 1); ++form) {
    const std::string relative = form == 0 ? typed : PathAsGameText(*encoding, typed);
    if (form == 1 && relative == typed) break;
    const std::string path = InFolder(folder, relative);
    plat::FileId id;
    if (plat::GetFileId(path.c_str(), &id) && plat::IsDirectory(path.c_str()) == folderWanted) {
      return relative;
    }
  }
  return std::string();
}

bool MatchMemberPath(std::string_view pattern, std::string_view memberText,
                     std::string_view memberBytes, const GameEncoding* encoding, bool anyCase) {
  if (MatchPattern(pattern, memberText, anyCase)) return true;
  return encoding != nullptr && HasHighByte(memberBytes) &&
         MatchPattern(pattern, text_bridge::ToUtf8(*encoding, memberBytes), anyCase);
}

bool MatchFilePath(std::string_view pattern, std::string_view relative,
                   const GameEncoding* encoding, bool anyCase) {
  if (MatchPattern(pattern, relative, anyCase)) return true;
  if (encoding == nullptr || !HasHighByte(relative)) return false;
  const std::string shown = PathAsShownText(*encoding, relative);
  return shown != relative && MatchPattern(pattern, shown, anyCase);
}
