/*
 * Turns raw fuzz input into what the targets need: bytes copied into exact-size blocks, parameters
 * read off the front, and dictionaries filled line by line or from entries already extracted.
 * Setup that cannot go on ends in Fail, which aborts, while the file helpers report a failure by
 * their result or pass over it. The scratch folder is made on first use and then shared by the
 * whole process.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/console.h"
#include "dict/string_dict.h"
#include "fileio/replacement_file.h"

namespace fuzz_support {

namespace fs = std::filesystem;

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// The block is four bytes longer than size, so a write just past the image stays inside it and
// shows up only here.
bool Image::PaddingIsZero() const {
  static constexpr uint8_t kZeros[4] = {};
  return std::memcmp(bytes.get() + size, kZeros, sizeof kZeros) == 0;
}

Image MakeImage(std::string_view content) {
  Image image;
  image.size = static_cast<uint32_t>(content.size());
  image.bytes = AllocBytes(content.size() + 4);
  if (!image.bytes) Fail("out of memory");
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!content.empty()) std::memcpy(image.bytes.get(), content.data(), content.size());
  std::memset(image.bytes.get() + content.size(), 0, 4);
  return image;
}

ByteBlock MakeText(std::string_view content) {
  ByteBlock text = AllocBytes(content.size() + 1);
  if (!text) Fail("out of memory");
  if (!content.empty()) std::memcpy(text.get(), content.data(), content.size());
  text[content.size()] = 0;
  return text;
}

uint8_t Params::Byte() {
  if (rest_.empty()) return 0;
  const auto value = static_cast<uint8_t>(rest_[0]);
  rest_.remove_prefix(1);
  return value;
}

uint32_t Params::Word() {
  uint32_t value = 0;
  // One Byte() per step keeps the order fixed: input 01 02 and then nothing gives 0x0201, or 513.
  for (int i = 0; i < 4; ++i) value |= uint32_t{Byte()} << (8 * i);
  return value;
}

std::pair<std::string_view, std::string_view> SplitAtSeparator(std::string_view text) {
  const size_t at = text.find(kSeparator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + kSeparator.size())};
}

void LoadDictionary(std::string_view section, bool pairs, HMRStringDict& dict) {
  if (!pairs) {
    const ByteBlock text = MakeText(section);
    dict.LoadFromTXTString(reinterpret_cast<const char*>(text.get()));
    return;
  }
  // Zero bytes cannot be part of a text; they end a line like a line break.
  std::string line;
  // Runs one step past the last byte, so that a final line without a line break is inserted too.
  for (size_t at = 0; at <= section.size(); ++at) {
    if (at < section.size() && section[at] != '\n' && section[at] != '\0') {
      line += section[at];
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      dict.InsertSorted(line.c_str(), nullptr, nullptr);
    } else {
      // Cuts the line in two in place; a second tab stays part of the CHI text.
      line[tab] = '\0';
      dict.InsertSorted(line.c_str(), line.c_str() + tab + 1, "");
    }
    line.clear();
  }
}

void AddTranslations(const HMRStringDict& extracted, int lengthFrom, HMRStringDict& dict) {
  std::string chi;
  for (uint32_t i = 0; i < extracted.ItemCount() && i < 512; ++i) {
    const DictItem& item = extracted.Item(i);
    // Signed 64-bit, so a negative lengthFrom cannot wrap before the clamp to 0. With engLength 5
    // and lengthFrom 2, entries 0, 1 and 2 get 6, 7 and 8 bytes.
    const int64_t length = int64_t{item.engLength} + lengthFrom + static_cast<int>(i % 3) - 1;
    chi.assign(static_cast<size_t>(std::max<int64_t>(length, 0)), static_cast<char>('a' + i % 26));
    // Now and then a double-byte character, as translations mostly hold.
    if (i % 4 == 1 && chi.size() >= 2) chi.replace(0, 2, "\xC4\xE3");
    dict.InsertSorted(item.eng, chi.c_str(), nullptr);
  }
}

namespace {

std::string* g_scratch = nullptr;

void RemoveScratch() {
  if (g_scratch != nullptr) RemoveTree(*g_scratch);
}

}  // namespace

const std::string& ScratchDir() {
  if (g_scratch == nullptr) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && base[0] != '\0') ? base : "/tmp";
    pattern += "/hmrfuzz.XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) Fail("cannot make a scratch folder");
    // Canonical, so that paths compared later do not differ by a symbolic link on the way.
    static std::string path;
    path = fs::canonical(name.data()).string();
    g_scratch = &path;
    // Registered after path is constructed: exit work runs in reverse order, so RemoveScratch
    // still finds the string alive.
    std::atexit(RemoveScratch);
  }
  return *g_scratch;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  // Members may have come out read-only; the owner may still remove them from a writable folder.
  fs::remove_all(path, ignored);
}

bool WriteWholeFileRaw(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition, so the file is closed even after a short write; it also
  // reports buffered bytes that could not be written.
  return std::fclose(file) == 0 && ok;
}

std::vector<std::string> ListTree(const std::string& root) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().lexically_relative(root).string());
  }
  // Directory iteration has no set order; sorting makes two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

ConsoleCapture::ConsoleCapture() {
  stream_ = open_memstream(&buffer_, &size_);
  if (stream_ == nullptr) Fail("cannot open a memory stream");
  SetConsoleStream(stream_);
  SetPauseEnabled(false);
}

ConsoleCapture::~ConsoleCapture() {
  // The console lets go of the stream before it is closed; the buffer is freed last, since fclose
  // still flushes into it and leaves it to the caller.
  SetConsoleStream(nullptr);
  std::fclose(stream_);
  std::free(buffer_);
}

std::string_view ConsoleCapture::Text() {
  // Only a flush or close brings buffer_ and size_ up to date. Later output may move the buffer,
  // so the view holds only until then.
  std::fflush(stream_);
  return std::string_view(buffer_, size_);
}

}  // namespace fuzz_support
