#include "game/project.h"

#include <string>
#include <string_view>
#include <vector>

#include "dict/txt_format.h"

// The parser reports its errors as values: no exception leaves it.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace {

std::string Where(const toml::source_position& at) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

std::string Where(const toml::node& node) {
  return Where(node.source().begin);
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
  if (text.size() >= 2 && text[1] == ':') return false;
  size_t begin = 0;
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
  return !path->empty();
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

std::string EntryName(const Project& project, size_t index) {
  return "entry " + std::to_string(index + 1) + " (line " +
         std::to_string(project.entries[index].line) + ")";
}

bool ParseProject(std::string_view text, Project* project, std::string* error) {
  *project = Project();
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
