// The scans: any bytes, judged in one of a few encodings. Every finding lies within the file, its
// walk takes it, and the file's lines of the project (comments with samples, the entry, the
// next best commented out) read as a project whose one entry is the best finding.
//
// Input: the encoding (1 byte: 936, 932, 950 or 1252), then the file.
#include <cstdint>
#include <memory>
#include <string>

#include "exchange/text_codec.h"
#include "fuzz_support.h"
#include "game/project.h"
#include "game/scan.h"
#include "game/text_judge.h"

using namespace fuzz_support;

namespace {

class Quiet final : public Reporter {
 protected:
  void Emit(const Problem&) override {}
};

class Within final : public LayoutPlaceSink {
 public:
  explicit Within(uint32_t size) : size_(size) {}
  void Place(uint64_t offset, const char*, uint32_t length, uint64_t room) override {
    // A place past the file (a record table's last record cut short) is handed over empty;
    // the patches write only inside the file.
    Check(offset < size_ || (length == 0 && room == 0), "a place past the file with a room");
    ++places;
  }
  uint32_t places = 0;

 private:
  uint32_t size_;
};

struct Encoding {
  std::unique_ptr<EncodingJudge> judge;
  std::unique_ptr<GameEncoding> codec;
};

const Encoding& EncodingOf(uint8_t pick) {
  static const char* const kNames[] = {"936", "932", "950", "1252"};
  static Encoding encodings[4];
  Encoding& e = encodings[pick % 4];
  if (e.judge == nullptr) {
    e.judge = EncodingJudge::Open(kNames[pick % 4]);
    e.codec = GameEncoding::Open(kNames[pick % 4]);
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Params params(data, size);
  const Encoding& encoding = EncodingOf(params.Byte());
  Check(encoding.judge != nullptr && encoding.codec != nullptr, "an encoding of the list");
  const Image image = MakeImage(params.Rest());
  const std::vector<ScanFinding> found = ScanImage(image.data(), image.size, *encoding.judge);
  Quiet quiet;
  for (const ScanFinding& finding : found) {
    const Layout& layout = *finding.layout;
    for (size_t k = 0; k < layout.keys.size(); ++k) {
      Check(finding.proposal.values[k] >= layout.keys[k].minimum &&
                finding.proposal.values[k] <= layout.keys[k].maximum,
            "a value the reader refuses");
    }
    const size_t start = layout.KeyIndex("start");
    const size_t length = layout.KeyIndex("length");
    if (start < layout.keys.size()) {
      Check(finding.proposal.values[start] < image.size, "a start past the file");
      if (length < layout.keys.size()) {
        Check(finding.proposal.values[start] + finding.proposal.values[length] <= image.size,
              "a range past the file");
      }
    }
    Within sink(image.size);
    Check(layout.walk(image.data(), image.size, finding.proposal.values, sink, quiet, "f"),
          "a finding its walk refuses");
    Check(sink.places == finding.proposal.strings, "the strings counted");
    Check(finding.proposal.score > 0, "a finding worth nothing");
  }
  for (size_t i = 1; i < found.size(); ++i) {
    Check(found[i - 1].proposal.score >= found[i].proposal.score, "the best first");
  }

  const std::string text =
      "encoding = \"936\"\n" +
      FileBlock(found, "d\xE5\x90\x8D/f.bin", "d/f.bin", "", encoding.codec.get(), "");
  Project project;
  std::string error;
  const bool parsed = ParseProject(text, &project, &error);
  if (found.empty()) {
    Check(!parsed, "an entry where nothing was found");
    return 0;
  }
  Check(parsed, "a project the reader refuses");
  Check(project.entries.size() == 1 && project.entries[0].layout == found[0].layout,
        "the best finding as the one entry");
  for (size_t k = 0; k < found[0].layout->keys.size(); ++k) {
    Check(project.entries[0].values[k] == found[0].proposal.values[k], "the entry's values");
  }
  return 0;
}
