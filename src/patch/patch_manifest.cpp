/*
 * Writes and reads back the two TOML texts of a patch, its manifest and the journal of an apply
 * run, and holds the path rules for the entries in both. Writing is plain string building, with
 * free text passed through TomlQuoted. Reading goes through toml++, then a TableReader for the
 * head table, and ends in ParseFiles, which both parsers share. One error string steers a parse:
 * while it is empty all is well. A failed parse may leave the output object partly filled, so
 * callers must go by the returned value.
 */
#include "patch/patch_manifest.h"

#include <set>
#include <string>

#include "fileio/path_rules.h"

// The parser reports its errors as values: no exception leaves it.
#define TOML_EXCEPTIONS 0
// The texts are put together by hand below, so the library's own output side is not needed. Both
// macros must stand before the include to have an effect.
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace {

std::string Where(const toml::source_position& at) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

std::string Where(const toml::node& node) {
  return Where(node.source().begin);
}

// On a syntax fault, *error says where and what.
bool ParseToml(std::string_view text, toml::parse_result* parsed, std::string* error) {
  *parsed = toml::parse(text);
  if (*parsed) return true;
  *error =
      Where(parsed->error().source().begin) + ": " + std::string(parsed->error().description());
  return false;
}

// Takes digits of either case, though Hex() writes lower case. On a bad digit the bytes before it
// are already stored, so the digest counts only when the result is true.
bool ParseHexDigest(std::string_view text, Sha256Digest* digest) {
  if (text.size() != 64) return false;
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 32; ++i) {
    const int high = value(text[2 * i]);
    const int low = value(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // Two digits make one byte, the high half first: "9a" gives 9 << 4 | 10, which is 154.
    digest->bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// Reads the keys of one table by name; the first problem wins.
class TableReader {
 public:
  // Keeps a reference and a pointer, so the table and the error string must outlive the reader.
  // The string has to be empty at the start: a message already in it makes Ok() false from the
  // outset.
  TableReader(const toml::table& table, std::string* error) : table_(table), error_(error) {}

  bool Ok() const { return error_->empty(); }

  // Every key must be one of these.
  void Known(std::initializer_list<std::string_view> keys, std::string_view what) {
    for (const auto& [key, node] : table_) {
      bool known = false;
      for (const std::string_view name : keys) known = known || key.str() == name;
      if (!known && Ok()) {
        *error_ =
            Where(node) + ": unknown key '" + std::string(key.str()) + "' in " + std::string(what);
      }
    }
  }

  // A missing or mistyped value comes back as an empty string, the same as a real empty one. Only
  // Ok() tells them apart, so callers check it before they rely on what they read.
  std::string String(std::string_view key, bool required) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) {
      if (required) Fail(Where(table_) + ": no '" + std::string(key) + "'");
      return {};
    }
    if (!node->is_string()) {
      Fail(Where(*node) + ": '" + std::string(key) + "' must be a string");
      return {};
    }
    return **node->as_string();
  }

  // A missing key means false and is no error, which is why AppendFileTable can leave "new" out
  // for a changed file.
  bool Boolean(std::string_view key) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return false;
    if (!node->is_boolean()) {
      Fail(Where(*node) + ": '" + std::string(key) + "' must be true or false");
      return false;
    }
    return **node->as_boolean();
  }

  uint64_t Size(std::string_view key) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) {
      Fail(Where(table_) + ": no '" + std::string(key) + "'");
      return 0;
    }
    // A value that is no integer becomes -1, so the range check below refuses a wrong type and a
    // wrong size with one message.
    const int64_t value = node->is_integer() ? **node->as_integer() : -1;
    // Game files are 32-bit sized.
    if (value < 0 || value > int64_t{0xFFFFFFFF}) {
      Fail(Where(*node) + ": '" + std::string(key) + "' must be a size from 0 to 4294967295");
      return 0;
    }
    return static_cast<uint64_t>(value);
  }

  Sha256Digest Digest(std::string_view key) {
    Sha256Digest digest;
    const toml::node* node = table_.get(key);
    const std::string text = String(key, true);
    // Ok() must come first: without the key, node is null, but String has then set the error and
    // node is not dereferenced. After an earlier error the text is not parsed at all.
    if (Ok() && !ParseHexDigest(text, &digest)) {
      Fail(Where(*node) + ": '" + std::string(key) + "' must be 64 hexadecimal digits");
    }
    return digest;
  }

  // Later problems are dropped, so a fault that follows from the first one can't hide it.
  void Fail(std::string error) {
    if (Ok()) *error_ = std::move(error);
  }

 private:
  const toml::table& table_;
  std::string* error_;
};

// The caller picks the last key's name, "delta" or "temp", and ParseFiles must be given the same
// one to read the table back. The source fields are left out for an added file; digests are plain
// hex and need no escaping.
void AppendFileTable(const PatchFileEntry& file, std::string_view deltaKey, std::string* text) {
  *text += "\n[[files]]\npath = " + TomlQuoted(file.path) + "\n";
  if (file.added) {
    *text += "new = true\n";
  } else {
    *text += "source_size = " + std::to_string(file.sourceSize) + "\n";
    *text += "source_sha256 = \"" + file.sourceSha.Hex() + "\"\n";
  }
  *text += "result_size = " + std::to_string(file.resultSize) + "\n";
  *text += "result_sha256 = \"" + file.resultSha.Hex() + "\"\n";
  *text += std::string(deltaKey) + " = " + TomlQuoted(file.delta) + "\n";
}

// The [[files]] tables: each path checked, none twice (as the system running takes names).
bool ParseFiles(const toml::table& root, std::string_view deltaKey,
                std::vector<PatchFileEntry>* files, std::string* error) {
  const toml::node* node = root.get("files");
  // A text without [[files]] is valid and gives an empty list, as the writers produce for no
  // files.
  if (node == nullptr) return true;
  const toml::array* array = node->as_array();
  if (array == nullptr || !array->is_array_of_tables()) {
    *error = Where(*node) + ": 'files' must be tables, each begun with [[files]]";
    return false;
  }
  std::set<std::string> keys;
  for (const toml::node& element : *array) {
    const toml::table& table = *element.as_table();
    TableReader read(table, error);
    PatchFileEntry file;
    read.Known(
        {"path", "new", "source_size", "source_sha256", "result_size", "result_sha256", deltaKey},
        "[[files]]");
    file.path = read.String("path", true);
    file.added = read.Boolean("new");
    // For an added file the source keys are accepted but not read; its source size and digest stay
    // zero.
    if (!file.added) {
      file.sourceSize = read.Size("source_size");
      file.sourceSha = read.Digest("source_sha256");
    }
    file.resultSize = read.Size("result_size");
    file.resultSha = read.Digest("result_sha256");
    file.delta = read.String(deltaKey, true);
    // Must come before the path checks. They write *error directly, and the empty path that stands
    // for a missing one would replace the real message with "is empty".
    if (!read.Ok()) return false;
    if (const std::string fault = PatchPathFault(file.path); !fault.empty()) {
      *error = Where(table) + ": the path '" + file.path + "' " + fault;
      return false;
    }
    if (const std::string fault = PatchPathFault(file.delta); !fault.empty()) {
      *error = Where(table) + ": the " + std::string(deltaKey) + " '" + file.delta + "' " + fault;
      return false;
    }
    if (!keys.insert(PatchPathKey(file.path)).second) {
      *error = Where(table) + ": the path '" + file.path + "' is listed twice";
      return false;
    }
    files->push_back(std::move(file));
  }
  return true;
}

// Used for writing the state and for recognising it in ParseJournal, so the two can't drift apart.
// A new state must also be added to the list there.
const char* StateName(JournalState state) {
  switch (state) {
    case JournalState::kPreparing:
      return "preparing";
    case JournalState::kRenaming:
      return "renaming";
    case JournalState::kApplied:
      return "applied";
  }
  return "";
}

}  // namespace

std::string TomlQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Unsigned, because where char is signed the bytes of UTF-8 letters would be negative and pass
    // for control characters. As it is, bytes from 0x80 up are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", byte);
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  return quoted;
}

std::string GroupedNumber(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the number of digits left is a multiple of three: 5234 gets one at i =
    // 1, with 3 left. The test for i = 0 keeps 123 from becoming ",123".
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// Returns the end of a sentence, which callers put after the quoted path: "the path 'a//b' has an
// empty name". The first fault found is the one returned.
std::string PatchPathFault(std::string_view path) {
  if (path.empty()) return "is empty";
  if (path.find('\0') != std::string_view::npos) return "holds a zero byte";
  if (path[0] == '/') return "is absolute";
  if (path.find('\\') != std::string_view::npos) return "holds a backslash ('/' separates names)";
  if (path.find(':') != std::string_view::npos) return "holds a colon (a drive or a stream)";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
      return "holds a character Windows refuses in a file name";
    }
  }
  size_t begin = 0;
  bool first = true;
  // With <= rather than <, a trailing '/' is caught: for "a/" begin reaches 2, the path's size,
  // and the last name is empty. For "a" begin becomes 2, past the size 1, and the loop ends.
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(begin, end - begin);
    if (name.empty()) return "has an empty name";
    if (name == "." || name == "..") return "has a '" + std::string(name) + "' name";
    std::string upper(name);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // The backup folder's name is refused only as the first name, where it would lie directly in
    // the game folder; the journal's name is refused at any depth. Both are compared in upper
    // case, so other spellings don't slip by.
    if (first && upper == ".HMRTEXT-BACKUP") return "is inside the backup folder";
    if (upper == ".HMRTEXT-JOURNAL.TOML") return "has the name of the backup's journal";
    first = false;
    begin = end + 1;
  }
  switch (WindowsNameFault(path)) {
    case NameFault::kDeviceName:
      return "has a Windows device name";
    case NameFault::kTrailingDotOrSpace:
      return "has a name ending in a dot or a space";
    case NameFault::kNone:
      break;
  }
  return {};
}

std::string PatchPathKey(std::string_view path) {
  std::string key = NormalPathNames(path, true);
  // Only the ASCII letters are folded, byte by byte and without the locale, so the result does not
  // depend on the user's settings.
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::string ManifestText(const PatchManifest& manifest) {
  std::string text =
      "# A game patch: `hmrtext apply-patch PATCHDIR GAMEDIR` applies it (see README.txt).\n"
      "[patch]\nname = " +
      TomlQuoted(manifest.name) + "\nnote = " + TomlQuoted(manifest.note) + "\nformat = 1\n";
  for (const PatchFileEntry& file : manifest.files) AppendFileTable(file, "delta", &text);
  return text;
}

bool ParseManifest(std::string_view text, PatchManifest* manifest, std::string* error) {
  *manifest = PatchManifest();
  // TableReader takes a non-empty string for a failure, so a message left from an earlier call
  // would make this parse fail.
  error->clear();
  toml::parse_result parsed;
  if (!ParseToml(text, &parsed, error)) return false;
  // A reference into parsed, which must therefore live until the last node has been read.
  const toml::table& root = parsed.table();
  TableReader top(root, error);
  top.Known({"patch", "files"}, "the manifest");
  if (!top.Ok()) return false;
  // Null both when "patch" is missing and when it is something other than a table.
  const toml::table* patch = root.get_as<toml::table>("patch");
  if (patch == nullptr) {
    *error = "line 1, column 1: no [patch] table: not a patch's manifest";
    return false;
  }
  TableReader read(*patch, error);
  read.Known({"name", "note", "format"}, "[patch]");
  manifest->name = read.String("name", true);
  manifest->note = read.String("note", false);
  // The format may be left out. A value that does not read as the integer 1, such as the string
  // "1", is refused like a later format.
  if (const toml::node* format = patch->get("format");
      read.Ok() && format != nullptr && format->value<int64_t>() != int64_t{1}) {
    read.Fail(Where(*format) + ": a patch of a later format than this hmrtext reads");
  }
  if (!read.Ok()) return false;
  if (!ParseFiles(root, "delta", &manifest->files, error)) return false;
  for (const PatchFileEntry& file : manifest->files) {
    // Tests for a prefix: "files/data/a.bin.vcdiff" passes, "files2/a.vcdiff" does not, because
    // the '/' is part of it. Case counts here.
    if (file.delta.rfind(std::string(kDeltaFolder) + "/", 0) != 0) {
      *error = "the delta '" + file.delta + "' of '" + file.path + "' is not in the folder '" +
               kDeltaFolder + "'";
      return false;
    }
  }
  return true;
}

std::string JournalText(const PatchJournal& journal) {
  std::string text =
      "# What hmrtext apply-patch changed in this game folder; the originals are beside it.\n"
      "[journal]\npatch = " +
      TomlQuoted(journal.patch) + "\nmade = " + TomlQuoted(journal.made) + "\nstate = \"" +
      StateName(journal.state) + "\"\n";
  for (const PatchFileEntry& file : journal.files) AppendFileTable(file, "temp", &text);
  return text;
}

bool ParseJournal(std::string_view text, PatchJournal* journal, std::string* error) {
  *journal = PatchJournal();
  error->clear();
  toml::parse_result parsed;
  if (!ParseToml(text, &parsed, error)) return false;
  const toml::table& root = parsed.table();
  const toml::table* head = root.get_as<toml::table>("journal");
  if (head == nullptr) {
    *error = "line 1, column 1: no [journal] table";
    return false;
  }
  TableReader read(*head, error);
  // Unlike the manifest, extra keys in [journal] or at the top level are not refused; those in
  // [[files]] still are.
  journal->patch = read.String("patch", true);
  journal->made = read.String("made", false);
  const std::string state = read.String("state", true);
  if (!read.Ok()) return false;
  bool known = false;
  for (const JournalState each :
       {JournalState::kPreparing, JournalState::kRenaming, JournalState::kApplied}) {
    if (state == StateName(each)) {
      journal->state = each;
      known = true;
    }
  }
  if (!known) {
    *error = Where(*head) + ": unknown state '" + state + "'";
    return false;
  }
  if (!ParseFiles(root, "temp", &journal->files, error)) return false;
  // Its temporary files are removed when a run is undone: never a file of the game.
  for (const PatchFileEntry& file : journal->files) {
    // Without a '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // name.
    const std::string_view name = std::string_view(file.delta).substr(file.delta.rfind('/') + 1);
    // 13 is the 9 characters of ".hmrtext-" plus the 4 of ".tmp", so the two can't overlap. It
    // also keeps size() - 4 below from wrapping on a short name.
    if (name.rfind(".hmrtext-", 0) != 0 || name.size() < 13 ||
        name.substr(name.size() - 4) != ".tmp") {
      *error = "the temp '" + file.delta + "' of '" + file.path + "' is no temporary file's name";
      return false;
    }
  }
  return true;
}
