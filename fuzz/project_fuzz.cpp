// The project file: any bytes at all are either refused with a reason or read as entries whose
// paths stay inside the project's folder and hold no control character; a UTF-8 file saved as
// UTF-16 (either byte order, with its mark) reads as the same project.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "game/project.h"

using namespace fuzz_support;

namespace {

// The UTF-16 bytes of valid UTF-8 text, after a byte order mark; false for text that is not
// valid UTF-8.
bool ToUtf16(std::string_view utf8, bool bigEndian, std::string* out) {
  *out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  auto put = [&](uint32_t unit) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    *out += bigEndian ? high : low;
    *out += bigEndian ? low : high;
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > utf8.size()) return false;
    uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    if (code >= 0x10000) {
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
    i += length;
  }
  return true;
}

void CheckPath(const std::string& path, bool mayBeEmpty) {
  if (path.empty()) {
    Check(mayBeEmpty, "an entry without a path was taken");
    return;
  }
  Check(path.front() != '/' && path.back() != '/', "a path begins or ends with a separator");
  Check(path.find("//") == std::string::npos, "a path with an empty name");
  Check(path.find('\\') == std::string::npos, "a path kept a backslash");
  Check(path.size() < 2 || path[1] != ':', "a path with a drive");
  for (const char c : path) {
    const auto byte = static_cast<uint8_t>(c);
    Check(byte >= 0x20 && byte != 0x7F, "a path holds a control character");
  }
  const std::string names = "/" + path + "/";
  Check(names.find("/../") == std::string::npos, "a path leaves the project's folder");
  Check(names.find("/./") == std::string::npos, "a path kept a '.' name");
}

bool SameProject(const Project& a, const Project& b) {
  if (a.encoding != b.encoding || a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const ProjectEntry& x = a.entries[i];
    const ProjectEntry& y = b.entries[i];
    if (x.layout != y.layout || x.values.value != y.values.value || x.path != y.path ||
        x.package != y.package || x.line != y.line) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Project project;
  std::string error;
  if (!ParseProject(text, &project, &error)) {
    Check(!error.empty(), "a project refused without a reason");
    return 0;
  }
  Check(error.empty() || !project.entries.empty(), "an accepted project without entries");
  for (const ProjectEntry& entry : project.entries) {
    Check(entry.layout != nullptr, "an entry without a kind");
    CheckPath(entry.path, false);
    CheckPath(entry.package, true);
  }
  // The file saved again as UTF-16: the same project.
  const bool hasMark =
      size >= 2 && (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF");
  std::string wide;
  for (const bool bigEndian : {false, true}) {
    if (hasMark || !ToUtf16(text, bigEndian, &wide)) break;
    Project again;
    std::string againError;
    Check(ParseProject(wide, &again, &againError), "the project saved as UTF-16 is refused");
    Check(SameProject(project, again), "the project saved as UTF-16 reads otherwise");
  }
  return 0;
}
