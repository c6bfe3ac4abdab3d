/*
 * Carries extracted strings into a TXT dictionary file and turns the outcome into an ExtractResult
 * plus reports to the user. There are two routes: a dictionary built beforehand is appended in one
 * call, or a walk over a loaded image feeds a TxtStream record by record. Both make the target's
 * folders first and end in ReportAppend, where the append's status becomes a message and the saved
 * flag. The sinks at the bottom of the walks decide which remark goes with a string.
 */
#include "extract/extract_result.h"

#include <cstring>
#include <string>

#include "dict/string_dict.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/platform.h"

ExtractResult SaveExtracted(const HMRStringDict& dict, const char* txtPath, Reporter& report) {
  // Folders come first because the append opens the file itself; on failure the default result
  // says saved = false with 0 entries.
  if (!MakeFoldersForFile(txtPath)) {
    report.CannotWrite(txtPath, plat::LastErrorText());
    return ExtractResult{};
  }
  return ReportAppend(dict.AppendToTXTFile(txtPath), dict.ItemCount(), txtPath, report);
}

ExtractResult StreamExtracted(const char* txtPath, bool large,
                              const std::function<void(TxtStream&)>& walk, Reporter& report) {
  if (!MakeFoldersForFile(txtPath)) {
    report.CannotWrite(txtPath, plat::LastErrorText());
    return ExtractResult{};
  }
  TxtStream stream;
  const TxtAppend begun = stream.Begin(txtPath, large);
  // When Begin fails the walk is never run, so no string is looked for.
  if (begun.status != TxtAppend::Status::kAppended) return ReportAppend(begun, 0, txtPath, report);
  walk(stream);
  // Finish writes the trailer and waits for the writer thread, so success is known only here. It
  // leaves the record count alone, so the evaluation order of the two arguments does not matter.
  return ReportAppend(stream.Finish(), stream.Count(), txtPath, report);
}

ExtractResult ReportAppend(const TxtAppend& append, uint32_t entries, const char* txtPath,
                           Reporter& report) {
  ExtractResult result;
  // Only kAppended leaves the switch; the other cases return with saved still false.
  switch (append.status) {
    case TxtAppend::Status::kAppended:
      break;
    case TxtAppend::Status::kCannotOpen:
      report.CannotWrite(txtPath, append.reason);
      return result;
    case TxtAppend::Status::kNotADictionary:
      report.Invalid(txtPath,
                     "not a TXT dictionary (it does not begin with the dictionary header line); "
                     "nothing was added to it");
      return result;
    case TxtAppend::Status::kCutOff:
      report.Invalid(txtPath,
                     "its last dictionary is cut off (it does not end with the trailer line "
                     "\"tarnu_res_All_End\"), as a run stopped while adding to it leaves it; "
                     "nothing was added; run \"hmrdict repair\" on it");
      return result;
    case TxtAppend::Status::kWriteFailed:
      report.CannotWrite(txtPath, append.reason + "; it was cut back and is as it was");
      return result;
    case TxtAppend::Status::kCutBackFailed:
      report.CannotWrite(txtPath, append.reason +
                                      "; what was written could not be cut off again: run "
                                      "\"hmrdict repair\" on it");
      return result;
    // Reached from Begin, before the file is opened, and from Finish, when the records passed 4
    // GiB and were cut off again.
    case TxtAppend::Status::kOutOfMemory:
      report.CannotWrite(txtPath, "out of memory; nothing was added to it");
      return result;
  }
  result.saved = true;
  result.entries = entries;
  // newSize is the whole file, old content included, so even a small extraction can cross the
  // limit. It stays a warning: saved remains true.
  if (append.newSize > kDictFileLimit) {
    // Written all the same: the bytes are the extraction's. The user learns now, not at
    // injection time, that it must be split.
    std::string reason = "now " + std::to_string(append.newSize);
    reason += " bytes, more than the " + std::to_string(kDictFileLimit);
    reason +=
        " that hmrtext and hmrdict load, so neither will load it; extract file by file into "
        "several dictionaries instead";
    report.Report(
        {Problem::Kind::kInvalid, Problem::Severity::kWarning, txtPath, {}, -1, std::move(reason)});
  }
  return result;
}

void DictPlaceSink::Place(uint64_t, const char* text) {
  // The item must be appended first, since the two setters then address it as the last one.
  dict_.AppendItem(HMRStringDict::kAtEnd);
  dict_.SetENG(HMRStringDict::kAtEnd, text);
  dict_.SetRemark(HMRStringDict::kAtEnd, remark_);
}

void FormatOffsetRemark(uint32_t offset, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Fills from the lowest digit backwards, always eight digits: 0x1A2B puts B at out[7], 2 at
  // out[6], and ends as "00001A2Bh".
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[offset & 0xF];
    offset >>= 4;
  }
  out[8] = 'h';
  out[9] = '\0';
}

namespace {

// Each string a record of the stream, with the remark its extraction gives.
class RemarkedPlaces final : public TextPlaceSink {
 public:
  // path is kept by reference, so the string must outlive the sink.
  RemarkedPlaces(TxtStream& stream, EntryRemark remark, const std::string& path)
      : stream_(stream), remark_(remark), path_(path) {}
  void Place(uint64_t offset, const char* text) override {
    const auto length = static_cast<uint32_t>(std::strlen(text));
    switch (remark_) {
      case EntryRemark::kPath:
        stream_.Add(text, length, path_.c_str(), static_cast<uint32_t>(path_.size()));
        break;
      case EntryRemark::kOffset: {
        char remark[kOffsetRemarkSize];
        FormatOffsetRemark(static_cast<uint32_t>(offset), remark);
        // The stream copies the characters before Add returns, so a local buffer will do; the
        // length 9 leaves out the zero byte.
        stream_.Add(text, length, remark, kOffsetRemarkSize - 1);
        break;
      }
      case EntryRemark::kNone:
        stream_.Add(text, length, nullptr, 0);
        break;
    }
  }

 private:
  TxtStream& stream_;
  EntryRemark remark_;
  const std::string& path_;
};

}  // namespace

ExtractResult ExtractFileText(const char* inputPath, const char* txtPath, EntryRemark remark,
                              const ImageWalk& walk, Reporter& report, const ImageCheck& accept) {
  FileImage image;
  if (!LoadFileImage(inputPath, &image, report)) return {};
  // An empty accept counts as consent. Asking before StreamExtracted means a refused input creates
  // neither folder nor file.
  if (accept && !accept(image)) return {};
  const std::string path =
      remark == EntryRemark::kPath ? plat::GameTextOfPath(inputPath) : std::string();
  // 4194304 bytes is the first size that gets a second thread. The lambda may capture locals by
  // reference because the walk runs before this call returns.
  return StreamExtracted(
      txtPath, image.size >= kStreamOnTwoThreads,
      [&](TxtStream& stream) {
        RemarkedPlaces sink(stream, remark, path);
        walk(image, sink);
      },
      report);
}
