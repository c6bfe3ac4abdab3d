/*
 * Turns the TOML text of a project into a Project and stops at the first error, which is worded
 * with its line and column. ParseProject lets toml++ build the tree, takes the top keys and hands
 * each [[files]] table to ParseEntry. That checks key names and value types, then the kind, then
 * walks kKeys to see which keys the kind requires or refuses, storing the values as it goes. Paths
 * pass through NormalizePath on the way, so an entry holds only relative paths with '/' between
 * names. Later reports can name an entry with EntryName, which counts as the parser does.
 */
#include "game/project.h"

#include <string>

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

struct KeyRule {
  const char* name;
  // ParseEntry indexes this array with the enum's value, so the columns must keep the order of
  // FileKind's enumerators.
  bool required[4];  // by FileKind: records, slots, packed, script
  enum class Type { kString, kNumber, kBool } type;
};

// Every key an entry may have, and for which kinds it is required; a key of another kind is
// refused as unknown for that kind, so a stride on a record table is no silent no-op.
constexpr KeyRule kKeys[] = {
    {"kind", {true, true, true, true}, KeyRule::Type::kString},
    {"path", {true, true, true, true}, KeyRule::Type::kString},
    {"package", {false, false, false, false}, KeyRule::Type::kString},
    {"stride", {false, true, false, false}, KeyRule::Type::kNumber},
    {"start", {false, true, true, false}, KeyRule::Type::kNumber},
    {"length", {false, false, true, false}, KeyRule::Type::kNumber},
    {"align", {false, false, false, false}, KeyRule::Type::kBool},
};

// Which kinds a key belongs to at all.
bool KeyFits(std::string_view key, FileKind kind) {
  if (key == "kind" || key == "path" || key == "package") return true;
  if (key == "stride") return kind == FileKind::kSlots;
  if (key == "start") return kind == FileKind::kSlots || kind == FileKind::kPacked;
  return (key == "length" || key == "align") && kind == FileKind::kPacked;
}

bool KindOf(std::string_view name, FileKind* kind) {
  // The names come from KindName, so each is spelled once for parsing and for messages. A new kind
  // must join this list, or its name stays unknown.
  for (const FileKind k :
       {FileKind::kRecords, FileKind::kSlots, FileKind::kPacked, FileKind::kScript}) {
    if (name == KindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

const char* TypeWords(KeyRule::Type type) {
  switch (type) {
    case KeyRule::Type::kString:
      return "a string";
    case KeyRule::Type::kNumber:
      return "a number (an integer such as 64 or 0x40)";
    case KeyRule::Type::kBool:
      return "true or false";
  }
  return "";
}

bool ParseEntry(const toml::table& table, size_t ordinal, ProjectEntry* entry, std::string* error) {
  const std::string name = "entry " + std::to_string(ordinal) + " of [[files]]";
  // Set before any check; EntryName shows this line later.
  entry->line = table.source().begin.line;
  // The types first, so that a wrongly typed kind is told as such.
  for (const auto& [key, node] : table) {
    const KeyRule* rule = nullptr;
    for (const KeyRule& r : kKeys) {
      if (key.str() == r.name) rule = &r;
    }
    if (rule == nullptr) {
      *error = Where(node) + ": unknown key '" + std::string(key.str()) + "' in " + name +
               " (known: kind, path, package, stride, start, length, align)";
      return false;
    }
    // An integer node is demanded, so 64.0 is refused for a number key, as is the string "64".
    const bool typed = rule->type == KeyRule::Type::kString   ? node.is_string()
                       : rule->type == KeyRule::Type::kNumber ? node.is_integer()
                                                              : node.is_boolean();
    if (!typed) {
      *error = Where(node) + ": '" + std::string(key.str()) + "' must be " + TypeWords(rule->type) +
               " in " + name;
      return false;
    }
  }
  const toml::node* kindNode = table.get("kind");
  if (kindNode == nullptr) {
    *error = Where(table) + ": " + name + " has no 'kind' (records, slots, packed or script)";
    return false;
  }
  // The dereference holds because the loop above has already refused a 'kind' that is not a
  // string. The as_integer, as_boolean and as_string calls below rest on the same check.
  const std::string kindName = **kindNode->as_string();
  if (!KindOf(kindName, &entry->kind)) {
    *error = Where(*kindNode) + ": unknown kind '" + kindName + "' in " + name +
             " (known: records, slots, packed, script)";
    return false;
  }
  const auto kindIndex = static_cast<size_t>(entry->kind);
  for (const KeyRule& rule : kKeys) {
    const toml::node* node = table.get(rule.name);
    if (node == nullptr) {
      if (rule.required[kindIndex]) {
        *error = Where(table) + ": " + name + " (kind " + kindName + ") has no '" + rule.name + "'";
        return false;
      }
      continue;
    }
    if (!KeyFits(rule.name, entry->kind)) {
      *error = Where(*node) + ": '" + rule.name + "' is no key of kind " + kindName + " in " + name;
      return false;
    }
    if (rule.type == KeyRule::Type::kNumber) {
      const int64_t value = **node->as_integer();
      // TOML integers are signed and 64 bits wide. The range is checked before the cast, which
      // would turn 0x100000000 into 0.
      if (value < 0 || value > int64_t{UINT32_MAX}) {
        *error = Where(*node) + ": '" + rule.name + "' must lie from 0 to 0xFFFFFFFF in " + name;
        return false;
      }
      const auto number = static_cast<uint32_t>(value);
      const std::string_view key = rule.name;
      if (key == "stride") {
        if (number == 0) {
          *error = Where(*node) + ": 'stride' must not be 0 in " + name +
                   ": the walk would never move on";
          return false;
        }
        entry->stride = number;
      } else if (key == "start") {
        entry->start = number;
      } else {
        // Reached by 'length' alone, the one number key left; a further number key in kKeys needs
        // its own branch, or it would overwrite this field.
        entry->length = number;
      }
    } else if (rule.type == KeyRule::Type::kBool) {
      entry->align = **node->as_boolean();
    } else if (std::string_view(rule.name) != "kind") {
      const std::string& text = **node->as_string();
      std::string* target = std::string_view(rule.name) == "path" ? &entry->path : &entry->package;
      if (!NormalizePath(text, target)) {
        *error = Where(*node) + ": '" + rule.name + "' '" + text + "' in " + name +
                 " must be a path inside the project's folder (not empty, not absolute, no '..')";
        return false;
      }
      // Only 'package' is barred from wildcards; 'path' may hold them, since it is a pattern.
      if (target == &entry->package && target->find_first_of("*?") != std::string::npos) {
        *error = Where(*node) + ": 'package' '" + text + "' in " + name +
                 " names one package: no '*' or '?' in it";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kRecords:
      return "records";
    case FileKind::kSlots:
      return "slots";
    case FileKind::kPacked:
      return "packed";
    case FileKind::kScript:
      return "script";
  }
  return "";
}

// index counts from 0 and must lie below the number of entries; the name counts from 1, so index 0
// gives "entry 1".
std::string EntryName(const Project& project, size_t index) {
  return "entry " + std::to_string(index + 1) + " (line " +
         std::to_string(project.entries[index].line) + ")";
}

// The project is reset first, but after a failure it may still hold the encoding and the entries
// parsed before the error, so use it only when this returns true.
bool ParseProject(std::string_view text, Project* project, std::string* error) {
  *project = Project();
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& failure = parsed.error();
    *error = Where(failure.source().begin) + ": " + std::string(failure.description());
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
      // as_array gives null for anything but an array, so that test must come first. Passing both
      // makes the as_table dereference below valid for every element.
      if (files == nullptr || !files->is_array_of_tables()) {
        *error = Where(node) + ": 'files' must be tables, each begun with [[files]]";
        return false;
      }
      for (const toml::node& element : *files) {
        ProjectEntry entry;
        if (!ParseEntry(*element.as_table(), project->entries.size() + 1, &entry, error)) {
          return false;
        }
        // Reached only by an entry that passed every check, so a half-filled one is not stored.
        project->entries.push_back(std::move(entry));
      }
    } else {
      *error = Where(node) + ": unknown key '" + std::string(key.str()) +
               "' (known at the top: encoding, files)";
      return false;
    }
  }
  // Catches an empty text and one that sets only 'encoding', both valid TOML; there is no node to
  // point at, hence the fixed position.
  if (project->entries.empty()) {
    *error = "line 1, column 1: no [[files]] table: the project lists no file";
    return false;
  }
  return true;
}
