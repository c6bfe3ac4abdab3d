// The STCM script as the whole-game commands know it: no key of its own, the walk of command 1
// with each text area's room, and the patch of command 12.
#include <string>

#include "fileio/file_image.h"
#include "formats/layout.h"
#include "formats/stcm/stcm_inject.h"
#include "formats/stcm/stcm_text.h"
#include "inject/inject_result.h"

namespace {

bool RunsPastEnd(const StcmTextEntry& entry, uint32_t size) {
  return uint64_t{entry.text} + entry.area > size;
}

// The first text area that runs past the end of the file, as one warning.
void ReportDamage(const StcmTextEntry& entry, uint32_t size, Reporter& report,
                  std::string_view shownPath) {
  report.Warning(shownPath, "the text area at " + HexNumber(entry.text) +
                                " runs past the end of the file (" + ByteCount(size) +
                                "): it is cut there");
}

bool WalkScript(const uint8_t* image, uint32_t size, const LayoutValues&, LayoutPlaceSink& sink,
                Reporter& report, std::string_view shownPath) {
  class Places final : public StcmEntrySink {
   public:
    Places(const uint8_t* image, uint32_t size, LayoutPlaceSink& sink)
        : image_(image), size_(size), sink_(sink) {}
    void Entry(const StcmTextEntry& entry) override {
      if (cut == nullptr && RunsPastEnd(entry, size_)) {
        first = entry;
        cut = &first;
      }
      sink_.Place(entry.text, reinterpret_cast<const char*>(image_ + entry.text), entry.textLength,
                  StcmAreaRoom(entry, size_));
    }
    StcmTextEntry first{};
    const StcmTextEntry* cut = nullptr;

   private:
    const uint8_t* image_;
    uint32_t size_;
    LayoutPlaceSink& sink_;
  };
  Places places(image, size, sink);
  if (!WalkStcmText(image, size, places)) {
    report.Invalid(shownPath, kNotStcmScript);
    return false;
  }
  if (places.cut != nullptr) ReportDamage(*places.cut, size, report, shownPath);
  return true;
}

bool PatchScript(FileImage& image, const LayoutValues&, const HMRStringDict& dict, LogSink& log,
                 InjectCounts* counts, Reporter& report, std::string_view shownPath) {
  StcmEntryList entries;
  if (!CollectStcmEntries(image.data(), image.size, &entries)) {
    report.Invalid(shownPath, kNotStcmScript);
    return false;
  }
  for (const StcmTextEntry& entry : entries) {
    if (!RunsPastEnd(entry, image.size)) continue;
    ReportDamage(entry, image.size, report, shownPath);
    break;
  }
  // The dictionary's lookups are prepared by the caller, who patches many files with it.
  StcmPatchCounts script;
  PatchStcmEntries(image.data(), image.size, entries, dict, nullptr, log, &script);
  *counts = InjectCounts();
  counts->lookedUp = script.entries;
  counts->translated = script.translated;
  // An empty translation leaves a script text as it was: counted with the texts not found.
  counts->notFound = script.notFound + script.untranslated;
  counts->tooLong = script.tooLong;
  counts->damaged = script.damaged;
  counts->damagedEntries = std::move(script.damagedEntries);
  counts->utf8Entries = std::move(script.utf8Entries);
  return true;
}

}  // namespace

extern const Layout kScriptLayout;
const Layout kScriptLayout{"script",    {},      WalkScript,
                           PatchScript, nullptr, /*exportNamesPlaces=*/true};
