#include "game/project.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dict/txt_format.h"

// The parser reports its errors as values: no exception leaves it.
#define TOML_EXCEPTIONS 0
// Both macros must stand before the include, because toml++ reads them while its header is
// compiled. Without exceptions, toml::parse returns a result that holds either the table or the
// error, which is what ParseProject tests.
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace {

std::string Where(const toml::source_position& at) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

std::string Where(const toml::node& node) {
  return Where(node.source().begin);
}

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// The text with its control bytes as "\xHH", so that a message stays one line.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (IsControl(c)) {
      static const char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

constexpr char kProjectNeeds[] =
    "a project file is TOML text with one [[files]] table for each group of files, each with its "
    "kind and path (see the sample game.toml)";

// What to say besides the parser's words, where they alone would not tell a newcomer what is
// wrong: a dictionary given in the project's place, "[files]" for "[[files]]", or a file that is
// no project file at all. Empty for a project file with a slip of its TOML.
std::string ParseFailureHint(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.starts_with(kTxtHeaderPrefix)) {
    return std::string("a TXT dictionary, not a project file: ") + kProjectNeeds +
           ", and comes before the dictionary";
  }
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.starts_with("[files]")) {
      return "each group of files is a table begun with [[files]], in two brackets, not [files]";
    }
    at = end + 1;
  }
  if (text.find("[[files]]") == std::string_view::npos) {
    return std::string("not a project file: ") + kProjectNeeds;
  }
  return "";
}

// The path as the project's own: '/' between names, no "." parts. False for an empty path, an
// absolute one (a leading separator or a drive) and one with a ".." part.
bool NormalizePath(std::string_view text, std::string* path) {
  path->clear();
  if (text.empty() || text[0] == '/' || text[0] == '\\') return false;
  // A colon as second character counts as a drive on every system, so a project file is accepted
  // or refused alike everywhere.
  if (text.size() >= 2 && text[1] == ':') return false;
  size_t begin = 0;
  // The loop ends because a last part sets end to the size and begin to one past it.
  // "data\\./x//a.tbl" gives the parts "data", ".", "x", "" and "a.tbl", and becomes
  // "data/x/a.tbl".
  while (begin <= text.size()) {
    size_t end = text.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(begin, end - begin);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (!path->empty()) *path += '/';
      *path += part;
    }
    begin = end + 1;
  }
  // A text such as "." or "./" passes the checks above but leaves no name, and is refused here.
  return !path->empty();
}

void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

enum class Utf16 : uint8_t { kNo, kConverted, kRefused };

// A project file saved as UTF-16 (Notepad's "Unicode", which writes a byte order mark) as the
// UTF-8 text TOML is, its mark left out. One without the mark is told apart by a zero in its
// first two bytes, which no TOML text holds.
Utf16 FromUtf16(std::string_view bytes, std::string* text, std::string* error) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const bool little = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
  const bool big = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
  if (!little && !big) {
    if (bytes.size() >= 2 && (byte(0) == 0) != (byte(1) == 0)) {
      *error =
          "line 1, column 1: the file is UTF-16 without a byte order mark: save it as UTF-8 (or "
          "as UTF-16 with its mark, as Notepad does)";
      return Utf16::kRefused;
    }
    return Utf16::kNo;
  }
  const auto refuse = [&](const std::string& what) {
    *error = "line 1, column 1: the file is UTF-16 with " + what + ": save it again as UTF-8";
    return Utf16::kRefused;
  };
  if (bytes.size() % 2 != 0) return refuse("an odd number of bytes");
  const auto unit = [&](size_t i) -> uint32_t {
    return little ? byte(i) | (uint32_t{byte(i + 1)} << 8) : (uint32_t{byte(i)} << 8) | byte(i + 1);
  };
  text->clear();
  text->reserve(bytes.size() + bytes.size() / 2);
  for (size_t i = 2; i < bytes.size(); i += 2) {
    uint32_t code = unit(i);
    if (code >= 0xD800 && code <= 0xDFFF) {
      const bool paired =
          code <= 0xDBFF && i + 4 <= bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF;
      if (!paired) return refuse("a lone surrogate at byte " + std::to_string(i));
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    }
    AppendUtf8(code, text);
  }
  return Utf16::kConverted;
}

// The length of the UTF-8 character at text[i] and its code point; 0 for bytes that are none.
size_t Utf8At(std::string_view text, size_t i, uint32_t* code) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 0;
  if (length == 0 || i + length > text.size()) return 0;
  *code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (next & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (*code < least[length] || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return length;
}

// "line 3, column 5" of the byte at offset, columns counted in characters.
std::string Place(std::string_view text, size_t offset) {
  const size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const size_t begin = lineStart == std::string_view::npos || offset == 0 ? 0 : lineStart + 1;
  const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + begin, '\n'));
  size_t column = 0;
  for (size_t i = begin; i <= offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The project file's text with every character beyond ASCII written as a TOML escape, for the
// parser: the tables of Unicode blanks it consults for such characters (after a key, after a
// backslash at a line's end) have gaps in which it goes astray. A literal string ('...') becomes
// the basic string ("...") of the same text, which can hold escapes; comments lose their
// characters beyond ASCII, which mean nothing there. False, with where and why, for such a
// character outside strings and comments, where TOML has none, and for a backslash before one.
bool EscapedForParser(std::string_view text, std::string* out, std::string* error) {
  enum class In : uint8_t { kPlain, kComment, kBasic, kLiteral, kLongBasic, kLongLiteral };
  In in = In::kPlain;
  // A quote begins a string only where a key or a value begins; elsewhere (after "2", say) the
  // parser reads it as part of a bare word.
  char before = '\n';
  const auto quotes = [&](size_t i, char quote) {
    size_t n = 0;
    while (i + n < text.size() && text[i + n] == quote) ++n;
    return n;
  };
  const auto escaped = [&](size_t* i) {
    uint32_t code = 0;
    const size_t length = Utf8At(text, *i, &code);
    if (length == 0) {
      *out += text[*i];  // no UTF-8: the parser says so
      return;
    }
    char escape[12];
    std::snprintf(escape, sizeof escape, code <= 0xFFFF ? "\\u%04X" : "\\U%08X", code);
    *out += escape;
    *i += length - 1;
  };
  out->clear();
  out->reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool wide = static_cast<unsigned char>(c) >= 0x80;
    if (c == '\n') {
      if (in != In::kLongBasic && in != In::kLongLiteral) {
        in = In::kPlain;
        before = '\n';
      }
      *out += c;
      continue;
    }
    switch (in) {
      case In::kPlain:
        if (wide) {
          *error = Place(text, i) +
                   ": a character beyond ASCII outside a string or comment (a name or text goes in "
                   "quotes)";
          return false;
        }
        if (c == '#') {
          in = In::kComment;
          *out += c;
        } else if ((c == '"' || c == '\'') &&
                   std::string_view("\n=[,{.").find(before) != std::string_view::npos) {
          const bool isLong = quotes(i, c) >= 3;
          in = c == '"' ? (isLong ? In::kLongBasic : In::kBasic)
                        : (isLong ? In::kLongLiteral : In::kLiteral);
          *out += isLong ? "\"\"\"" : "\"";
          if (isLong) i += 2;
          before = c;
        } else {
          if (c != ' ' && c != '\t' && c != '\r') before = c;
          *out += c;
        }
        break;
      case In::kComment:
        if (wide) {
          uint32_t code = 0;
          i += std::max<size_t>(Utf8At(text, i, &code), 1) - 1;
          *out += '?';
        } else {
          *out += c;
        }
        break;
      case In::kBasic:
      case In::kLongBasic:
        if (c == '\\') {
          if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            *error = Place(text, i) + ": a backslash before a character beyond ASCII is no escape";
            return false;
          }
          *out += c;
          if (i + 1 < text.size() && text[i + 1] != '\n') *out += text[++i];
        } else if (c == '"') {
          const size_t n = in == In::kBasic ? 1 : quotes(i, '"');
          if (in == In::kBasic || n >= 3) in = In::kPlain;
          // Up to two quotes before the closing three are the string's own.
          const size_t taken = n >= 3 ? std::min<size_t>(n, 5) : n;
          out->append(taken, '"');
          i += taken - 1;
        } else if (wide) {
          escaped(&i);
        } else {
          *out += c;
        }
        break;
      case In::kLiteral:
      case In::kLongLiteral:
        if (c == '\'') {
          const size_t n = in == In::kLiteral ? 1 : quotes(i, '\'');
          if (in == In::kLiteral) {
            in = In::kPlain;
            *out += '"';
          } else if (n >= 3) {
            in = In::kPlain;
            const size_t taken = std::min<size_t>(n, 5);
            out->append(taken - 3, '\'');
            *out += "\"\"\"";
            i += taken - 1;
          } else {
            out->append(n, '\'');
            i += n - 1;
          }
        } else if (c == '\\') {
          *out += "\\\\";
        } else if (c == '"') {
          *out += "\\\"";
        } else if (wide) {
          escaped(&i);
        } else {
          *out += c;
        }
        break;
    }
  }
  return true;
}

// The keys of every entry, whatever its kind.
constexpr const char* kSharedKeys[] = {"kind", "path", "package"};

const char* TypeWords(LayoutKey::Type type) {
  switch (type) {
    case LayoutKey::Type::kInteger:
      return "a number (an integer such as 64 or 0x40)";
    case LayoutKey::Type::kBool:
      return "true or false";
  }
  return "";
}

bool Typed(const toml::node& node, LayoutKey::Type type) {
  return type == LayoutKey::Type::kInteger ? node.is_integer() : node.is_boolean();
}

// Every layout's keys, each name once, in the order of the list: the first layout that has a
// key gives it.
std::vector<const LayoutKey*> LayoutKeys() {
  std::vector<const LayoutKey*> keys;
  for (const Layout* layout : Layouts()) {
    for (const LayoutKey& key : layout->keys) {
      bool known = false;
      for (const LayoutKey* k : keys) known = known || std::string_view(k->name) == key.name;
      if (!known) keys.push_back(&key);
    }
  }
  return keys;
}

// "kind, path, package, stride, ...": every key an entry may have.
std::string KnownKeys() {
  std::string known;
  for (const char* name : kSharedKeys) {
    if (!known.empty()) known += ", ";
    known += name;
  }
  const std::string layoutKeys = LayoutKeyNames();
  return layoutKeys.empty() ? known : known + ", " + layoutKeys;
}

bool IsShared(std::string_view key) {
  for (const char* name : kSharedKeys) {
    if (key == name) return true;
  }
  return false;
}

// A number key's value, checked against the key's range; false with the message.
bool TakeNumber(const toml::node& node, const LayoutKey& key, const std::string& name,
                uint64_t* value, std::string* error) {
  const int64_t number = **node.as_integer();
  if (number < 0 || static_cast<uint64_t>(number) > key.maximum) {
    *error = Where(node) + ": '" + key.name + "' must lie from 0 to " + HexNumber(key.maximum) +
             " in " + name;
    return false;
  }
  if (static_cast<uint64_t>(number) < key.minimum) {
    *error = Where(node) + ": '" + key.name + "' must not be " +
             (key.minimum == 1 ? std::string("0") : "below " + HexNumber(key.minimum)) + " in " +
             name;
    if (key.belowMinimum != nullptr) *error += std::string(": ") + key.belowMinimum;
    return false;
  }
  *value = static_cast<uint64_t>(number);
  return true;
}

bool ParseEntry(const toml::table& table, size_t ordinal, ProjectEntry* entry, std::string* error) {
  const std::string name = "entry " + std::to_string(ordinal) + " of [[files]]";
  entry->line = table.source().begin.line;
  const std::vector<const LayoutKey*> layoutKeys = LayoutKeys();
  // The types first, so that a wrongly typed kind is told as such.
  for (const auto& [key, node] : table) {
    if (IsShared(key.str())) {
      if (!node.is_string()) {
        *error = Where(node) + ": '" + std::string(key.str()) + "' must be a string in " + name;
        return false;
      }
      continue;
    }
    const LayoutKey* rule = nullptr;
    for (const LayoutKey* k : layoutKeys) {
      if (key.str() == k->name) rule = k;
    }
    if (rule == nullptr) {
      *error = Where(node) + ": unknown key '" + std::string(key.str()) + "' in " + name +
               " (known: " + KnownKeys() + ")";
      return false;
    }
    if (!Typed(node, rule->type)) {
      *error = Where(node) + ": '" + std::string(key.str()) + "' must be " + TypeWords(rule->type) +
               " in " + name;
      return false;
    }
  }
  const toml::node* kindNode = table.get("kind");
  if (kindNode == nullptr) {
    *error = Where(table) + ": " + name + " has no 'kind' (" + LayoutNames() + ")";
    return false;
  }
  const std::string kindName = **kindNode->as_string();
  entry->layout = FindLayout(kindName);
  if (entry->layout == nullptr) {
    *error = Where(*kindNode) + ": unknown kind '" + kindName + "' in " + name +
             " (known: " + LayoutNames(",") + ")";
    return false;
  }
  const Layout& layout = *entry->layout;
  for (const char* key : {"path", "package"}) {
    const toml::node* node = table.get(key);
    const bool isPath = std::string_view(key) == "path";
    if (node == nullptr) {
      if (isPath) {
        *error = Where(table) + ": " + name + " (kind " + kindName + ") has no 'path'";
        return false;
      }
      continue;
    }
    const std::string& text = **node->as_string();
    std::string* target = isPath ? &entry->path : &entry->package;
    // A zero would end the name at the system, and no file name holds the others.
    const auto control = std::find_if(text.begin(), text.end(), IsControl);
    if (control != text.end()) {
      *error = Where(*node) + ": '" + key + "' '" + Shown(text) + "' in " + name +
               " holds a control character (" + Shown(std::string_view(&*control, 1)) +
               "): no file name has one";
      return false;
    }
    if (!NormalizePath(text, target)) {
      *error = Where(*node) + ": '" + key + "' '" + text + "' in " + name +
               " must be a path inside the project's folder (not empty, not absolute, no '..')";
      return false;
    }
    if (!isPath && target->find_first_of("*?") != std::string::npos) {
      *error = Where(*node) + ": 'package' '" + text + "' in " + name +
               " names one package: no '*' or '?' in it";
      return false;
    }
  }
  // The layout's keys, in the order of all of them, so that the first wrong one is told.
  for (const LayoutKey* any : layoutKeys) {
    const toml::node* node = table.get(any->name);
    const size_t index = layout.KeyIndex(any->name);
    if (index == layout.keys.size()) {
      if (node != nullptr) {
        *error =
            Where(*node) + ": '" + any->name + "' is no key of kind " + kindName + " in " + name;
        return false;
      }
      continue;
    }
    const LayoutKey& key = layout.keys[index];
    uint64_t& value = entry->values[index];
    if (node == nullptr) {
      if (key.required) {
        *error = Where(table) + ": " + name + " (kind " + kindName + ") has no '" + key.name + "'";
        return false;
      }
      value = key.byDefault;
      continue;
    }
    if (!Typed(*node, key.type)) {
      *error = Where(*node) + ": '" + key.name + "' must be " + TypeWords(key.type) + " in " + name;
      return false;
    }
    if (key.type == LayoutKey::Type::kBool) {
      value = **node->as_boolean() ? 1 : 0;
    } else if (!TakeNumber(*node, key, name, &value, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace

uint64_t ProjectEntry::Value(std::string_view key) const {
  const size_t index = layout != nullptr ? layout->KeyIndex(key) : 0;
  return layout != nullptr && index < layout->keys.size() ? values[index] : 0;
}

// index counts from 0 and must lie below the number of entries; the name counts from 1, so index 0
// gives "entry 1".
std::string EntryName(const Project& project, size_t index) {
  return "entry " + std::to_string(index + 1) + " (line " +
         std::to_string(project.entries[index].line) + ")";
}

bool ParseProject(std::string_view text, Project* project, std::string* error) {
  *project = Project();
  std::string converted;
  switch (FromUtf16(text, &converted, error)) {
    case Utf16::kNo:
      break;
    case Utf16::kConverted:
      text = converted;
      break;
    case Utf16::kRefused:
      return false;
  }
  const bool bom = text.starts_with("\xEF\xBB\xBF");
  std::string ascii;
  if (!EscapedForParser(text.substr(bom ? 3 : 0), &ascii, error)) return false;
  text = ascii;
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& failure = parsed.error();
    const std::string hint = ParseFailureHint(text);
    *error = hint.starts_with("a TXT dictionary")
                 ? hint
                 : Where(failure.source().begin) + ": " + std::string(failure.description()) +
                       (hint.empty() ? "" : "; " + hint);
    return false;
  }
  const toml::table& root = parsed.table();
  for (const auto& [key, node] : root) {
    if (key.str() == "encoding") {
      if (!node.is_string()) {
        *error = Where(node) + ": 'encoding' must be a string (such as \"936\")";
        return false;
      }
      project->encoding = **node.as_string();
    } else if (key.str() == "files") {
      const toml::array* files = node.as_array();
      if (files == nullptr || !files->is_array_of_tables()) {
        *error = Where(node) + ": 'files' must be tables, each begun with [[files]]";
        return false;
      }
      for (const toml::node& element : *files) {
        ProjectEntry entry;
        if (!ParseEntry(*element.as_table(), project->entries.size() + 1, &entry, error)) {
          return false;
        }
        project->entries.push_back(std::move(entry));
      }
    } else {
      *error = Where(node) + ": unknown key '" + std::string(key.str()) +
               "' (known at the top: encoding, files)";
      return false;
    }
  }
  if (project->entries.empty()) {
    *error = "line 1, column 1: no [[files]] table: the project lists no file";
    return false;
  }
  return true;
}
