#include "game/verify.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "fileio/platform.h"
#include "fileio/worker_pool.h"
#include "formats/layout.h"
#include "formats/package/member_content.h"
#include "formats/package/package_format.h"
#include "formats/package/unpack_member.h"
#include "game/game_images.h"
#include "inject/inject_result.h"
#include "inject/lookup_batch.h"

namespace {

// The bytes of a run of differences shown in the list; the count covers the whole run.
constexpr uint64_t kShownRun = 64;

struct Region {
  uint64_t begin;
  uint64_t end;
};

std::string BytesAt(std::span<const uint8_t> image, uint64_t begin, uint64_t end) {
  end = std::min<uint64_t>(end, image.size());
  if (begin >= end) return std::string();
  return std::string(reinterpret_cast<const char*>(image.data() + begin), end - begin);
}

// The bytes of a string at offset up to its first zero, looked for in at most span bytes.
std::string StringAt(std::span<const uint8_t> image, uint64_t offset, uint64_t span) {
  const uint64_t end = std::min<uint64_t>(offset + span, image.size());
  if (offset >= end) return std::string();
  const auto* begin = image.data() + offset;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(begin, 0, end - offset));
  return std::string(reinterpret_cast<const char*>(begin),
                     zero != nullptr ? static_cast<size_t>(zero - begin) : end - offset);
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b, uint64_t begin,
               uint64_t end) {
  if (end > a.size() || end > b.size()) return false;
  return std::memcmp(a.data() + begin, b.data() + begin, end - begin) == 0;
}

class Judge {
 public:
  Judge(std::span<const uint8_t> original, std::span<const uint8_t> expected,
        std::span<const uint8_t> found, bool keep, ImageVerdict* verdict)
      : original_(original), expected_(expected), found_(found), keep_(keep), v_(*verdict) {}

  // A string that should hold want's bytes from its offset up to end (its zero among them, where
  // the region takes it in), counted in verdict when it does. A wrong one takes in the bytes up
  // to extent, which the patch may write for it: they are not named again as bytes of their own.
  void String(const VerifyPlace& place, const char* want, uint64_t end, uint64_t extent,
              uint32_t* verdict) {
    regions_.push_back({place.offset, end});
    const uint64_t length = end - place.offset;
    if (end <= found_.size() && std::memcmp(found_.data() + place.offset, want, length) == 0) {
      ++*verdict;
      return;
    }
    regions_.back().end = std::max(end, extent);
    Wrong(place, std::string(want, std::min<uint64_t>(std::strlen(want), length)), length);
  }
  // The same against expected's bytes there.
  void AsExpected(const VerifyPlace& place, uint64_t end) {
    regions_.push_back({place.offset, end});
    if (SameBytes(found_, expected_, place.offset, end)) {
      ++(SameBytes(expected_, original_, place.offset, end) ? v_.left : v_.translated);
      return;
    }
    Wrong(place, StringAt(expected_, place.offset, end - place.offset), end - place.offset);
  }

  // Every byte outside the strings' regions, against expected.
  void Rest() {
    const uint64_t common = std::min(expected_.size(), found_.size());
    if (expected_.size() == found_.size() &&
        std::memcmp(expected_.data(), found_.data(), common) == 0) {
      return;
    }
    if (!std::is_sorted(regions_.begin(), regions_.end(),
                        [](const Region& a, const Region& b) { return a.begin < b.begin; })) {
      std::sort(regions_.begin(), regions_.end(),
                [](const Region& a, const Region& b) { return a.begin < b.begin; });
    }
    uint64_t at = 0;
    for (const Region& region : regions_) {
      Gap(at, std::min(region.begin, common));
      at = std::max(at, region.end);
    }
    Gap(at, common);
  }

 private:
  void Wrong(const VerifyPlace& place, std::string expected, uint64_t span) {
    ++v_.wrong;
    if (v_.firstWrong < 0) v_.firstWrong = static_cast<int64_t>(place.offset);
    if (!keep_) return;
    VerifyFinding& finding = v_.findings.emplace_back();
    finding.kind = VerifyFinding::Kind::kString;
    finding.offset = place.offset;
    finding.source.assign(place.text, place.length);
    finding.expected = std::move(expected);
    // As far as the string could reach: its room with a zero, or its own text.
    finding.found = StringAt(found_, place.offset,
                             std::max({span, place.room + 1, uint64_t{place.length} + 1}));
  }

  // The runs of differing bytes in [begin, end).
  void Gap(uint64_t begin, uint64_t end) {
    if (begin >= end ||
        std::memcmp(expected_.data() + begin, found_.data() + begin, end - begin) == 0) {
      return;
    }
    for (uint64_t at = begin; at < end;) {
      if (expected_[at] == found_[at]) {
        ++at;
        continue;
      }
      uint64_t runEnd = at + 1;
      while (runEnd < end && expected_[runEnd] != found_[runEnd]) ++runEnd;
      v_.wrongBytes += runEnd - at;
      if (v_.firstWrongByte < 0) v_.firstWrongByte = static_cast<int64_t>(at);
      if (keep_) {
        VerifyFinding& finding = v_.findings.emplace_back();
        finding.kind = VerifyFinding::Kind::kBytes;
        finding.offset = at;
        const uint64_t shownEnd = std::min(runEnd, at + kShownRun);
        finding.expected = BytesAt(expected_, at, shownEnd);
        finding.found = BytesAt(found_, at, shownEnd);
      }
      at = runEnd;
    }
  }

  std::span<const uint8_t> original_;
  std::span<const uint8_t> expected_;
  std::span<const uint8_t> found_;
  bool keep_;
  ImageVerdict& v_;
  std::vector<Region> regions_;
};

}  // namespace

ImageVerdict CheckImage(std::span<const uint8_t> original, std::span<const uint8_t> expected,
                        std::span<const uint8_t> found, std::span<const VerifyPlace> places,
                        const HMRStringDict& dict, bool keepFindings) {
  ImageVerdict verdict;
  verdict.expectedSize = expected.size();
  verdict.foundSize = found.size();
  const uint64_t size = original.size();

  // Every string looked up first, a batch at a time, as the injection looks them up.
  std::vector<const DictItem*> items(places.size());
  {
    LookupBatch batch(LookupBatch::LargeFor(places.size()));
    size_t first = 0;
    auto lookUp = [&](size_t end) {
      batch.LookUp(dict);
      for (uint32_t k = 0; k < batch.Count(); ++k) items[first + k] = batch.Item(k);
      batch.Clear();
      first = end;
    };
    for (size_t i = 0; i < places.size(); ++i) {
      batch.Add(places[i].text, places[i].length);
      if (batch.Full()) lookUp(i + 1);
    }
    if (batch.Count() != 0) lookUp(places.size());
  }

  Judge judge(original, expected, found, keepFindings, &verdict);
  // Where the bytes that earlier strings own or were given end.
  uint64_t claimed = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    const VerifyPlace& place = places[i];
    if (place.offset >= size) continue;  // no patch writes there
    ++verdict.strings;
    if (place.offset < claimed) {
      const uint64_t end = std::min<uint64_t>(place.offset + place.length + 1, size);
      judge.AsExpected(place, end);
      claimed = std::max(claimed, end);
      continue;
    }
    // The text with its terminator, as far as its room reaches: a text that fills its room runs
    // on into the next string's, which is judged there.
    const uint64_t ownEnd =
        std::min<uint64_t>(place.offset + std::min<uint64_t>(place.length, place.room) + 1, size);
    const DictItem* item = items[i];
    const char* originalText = reinterpret_cast<const char*>(original.data() + place.offset);
    if (item == nullptr) {
      judge.String(place, originalText, ownEnd, ownEnd, &verdict.left);
    } else if (item->chiLength > place.room) {
      judge.String(place, originalText, ownEnd, ownEnd, &verdict.refused);
    } else if (item->chiLength == 0 && SameBytes(expected, original, place.offset, ownEnd)) {
      // The layout keeps a text whose translation is empty.
      judge.String(place, originalText, ownEnd, ownEnd, &verdict.left);
    } else {
      const char* chi = item->chi != nullptr ? item->chi : "";
      const uint64_t end = std::min<uint64_t>(place.offset + item->chiLength + 1, size);
      judge.String(place, chi, end, std::max(end, ownEnd), &verdict.translated);
      claimed = std::max(claimed, end);
    }
    claimed = std::max(claimed, ownEnd);
  }
  judge.Rest();
  if (expected.size() != found.size()) {
    verdict.sizeDiffers = true;
    if (keepFindings) {
      VerifyFinding& finding = verdict.findings.emplace_back();
      finding.kind = VerifyFinding::Kind::kSize;
      finding.offset = std::min(expected.size(), found.size());
      finding.expected = std::to_string(expected.size()) + " bytes";
      finding.found = std::to_string(found.size()) + " bytes";
    }
  }
  std::stable_sort(
      verdict.findings.begin(), verdict.findings.end(),
      [](const VerifyFinding& a, const VerifyFinding& b) { return a.offset < b.offset; });
  return verdict;
}

namespace {

// The walk's places, kept for the judgement.
class PlaceList final : public LayoutPlaceSink {
 public:
  void Place(uint64_t offset, const char* text, uint32_t length, uint64_t room) override {
    places.push_back({offset, text, length, room});
  }
  std::vector<VerifyPlace> places;
};

// The walk of the original says nothing the patch of its copy has not said: its warnings are
// dropped, its failures kept.
class FailuresOnly final : public Reporter {
 public:
  explicit FailuresOnly(Reporter& to) : to_(to) {}

 protected:
  void Emit(const Problem& problem) override {
    if (problem.severity == Problem::Severity::kFailure) to_.Report(problem);
  }

 private:
  Reporter& to_;
};

class NoLog final : public LogSink {
 public:
  void Refused(const TooLongText&) override {}
};

// A package as inject-all rebuilt it under the output folder, its members found by name.
struct RebuiltPackage {
  std::string path;
  PackageTable table;
  bool loaded = false;
  std::unordered_map<std::string, std::vector<uint32_t>> byName;
  // For each member of the original, how many earlier ones bear its name.
  std::vector<uint32_t> occurrence;
  // For each of its own members, whether one of the original's stands for it.
  std::vector<bool> matched;
};

// One member of a package that the project does not list, or (package null) the members of the
// rebuilt package extrasOf that stand for none of the original's.
struct MemberCheck {
  const std::string* package;
  uint32_t original;
  uint32_t rebuilt;  // UINT32_MAX: not there
  const std::string* extrasOf;
};

// A member's name as the project's member paths spell it ('\' as '/').
std::string MemberName(const TableMember& member) {
  std::string name(member.entry.NameText());
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// For each member of a table, how many earlier members bear its name: the n-th of a name in the
// original is the n-th of it in the rebuilt package.
std::vector<uint32_t> NameOccurrences(std::span<const TableMember> members) {
  std::unordered_map<std::string, uint32_t> seen;
  std::vector<uint32_t> occurrence(members.size());
  for (size_t i = 0; i < members.size(); ++i) occurrence[i] = seen[MemberName(members[i])]++;
  return occurrence;
}

// The rebuilt member that stands for the original's member index, or UINT32_MAX.
uint32_t RebuiltIndex(const RebuiltPackage& rebuilt, const std::string& name, uint32_t occurrence) {
  const auto found = rebuilt.byName.find(name);
  if (found == rebuilt.byName.end() || occurrence >= found->second.size()) return UINT32_MAX;
  return found->second[occurrence];
}

bool ReadMember(unpack::MemberReader& reader, const std::string& packagePath,
                const TableMember& member, const std::string& name, FileImage* image,
                Reporter& report) {
  std::string reason;
  if (ReadMemberImage(reader, member, image, &reason)) return true;
  Problem problem;
  problem.kind = Problem::Kind::kRead;
  problem.path = packagePath;
  problem.member = name;
  problem.reason = std::move(reason);
  report.Report(std::move(problem));
  return false;
}

// Two packages read side by side, for the members the project does not list.
struct PackagePair {
  PackagePair(const std::string& original, const std::string& rebuilt)
      : originalPath(original),
        rebuiltPath(rebuilt),
        originalReader(original.c_str()),
        rebuiltReader(rebuilt.c_str()) {}
  std::string originalPath;
  std::string rebuiltPath;
  unpack::MemberReader originalReader;
  unpack::MemberReader rebuiltReader;
  std::vector<uint8_t> a;
  std::vector<uint8_t> b;
};

// Whether two members hold the same content: the same stored bytes (a carried member is copied
// byte for byte), or else the same bytes once unpacked.
bool SameMember(PackagePair& pair, const TableMember& original, const TableMember& rebuilt,
                const std::string& name, Reporter& report) {
  if (original.entry.storedSize == rebuilt.entry.storedSize &&
      original.refusal == MemberRefusal::kNone && rebuilt.refusal == MemberRefusal::kNone) {
    // A piece at a time, so that a large member needs no more memory than that.
    constexpr uint32_t kPiece = uint32_t{1} << 20;
    pair.a.resize(std::min(kPiece, original.entry.storedSize));
    pair.b.resize(pair.a.size());
    bool same = true;
    for (uint64_t at = 0; same && at < original.entry.storedSize; at += kPiece) {
      const auto length =
          static_cast<uint32_t>(std::min<uint64_t>(kPiece, original.entry.storedSize - at));
      same =
          pair.originalReader.ReadExact(original.entry.memberOffset + at, length, pair.a.data()) &&
          pair.rebuiltReader.ReadExact(rebuilt.entry.memberOffset + at, length, pair.b.data()) &&
          std::memcmp(pair.a.data(), pair.b.data(), length) == 0;
    }
    if (same) return true;
  }
  FileImage a;
  FileImage b;
  if (!ReadMember(pair.originalReader, pair.originalPath, original, name, &a, report) ||
      !ReadMember(pair.rebuiltReader, pair.rebuiltPath, rebuilt, name, &b, report)) {
    return true;  // reported: not a difference of content
  }
  return a.size == b.size && std::memcmp(a.data(), b.data(), a.size) == 0;
}

// What one worker made of one file, or of one package's members that the project does not list.
struct VerifyJob {
  CollectingReporter problems;
  bool checked = false;
  ImageVerdict verdict;
  uint32_t members = 0;
};

// A file found byte for byte as the patch writes it: each string is what the patch made of it.
void TakeCounts(const InjectCounts& counts, uint32_t size, VerifyJob* job) {
  job->checked = true;
  ImageVerdict& v = job->verdict;
  v.expectedSize = v.foundSize = size;
  v.strings = counts.lookedUp;
  v.translated = counts.translated + counts.blanked;
  v.left = counts.notFound + counts.damaged;
  v.refused = counts.tooLong;
}

// A worker's buffer for reading a patched file a piece at a time: one for the run, not a fresh
// block for every file, whose pages the system would hand out anew each time.
std::vector<uint8_t>& PieceBuffer() {
  thread_local std::vector<uint8_t> buffer(size_t{1} << 18);
  return buffer;
}

// Whether the bytes a reader gives from offset on are image's, read a piece at a time; false
// also when they cannot be read (the caller reads them whole, which says why).
template <typename Read>
bool SameAsRead(const FileImage& image, const Read& read) {
  std::vector<uint8_t>& buffer = PieceBuffer();
  for (uint64_t at = 0; at < image.size; at += buffer.size()) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), image.size - at));
    if (!read(at, length, buffer.data()) ||
        std::memcmp(buffer.data(), image.data() + at, length) != 0) {
      return false;
    }
  }
  return true;
}

// Whether a loose file holds exactly image's bytes.
bool FileHolds(const std::string& path, const FileImage& image) {
  const plat::FileHandle file = plat::OpenFile(path.c_str(), plat::kGenericRead, plat::kShareRead,
                                               plat::kOpenExisting, plat::kAttributeNormal);
  if (file == plat::kInvalidHandle) return false;
  uint32_t high = 0;
  const uint32_t size = plat::GetFileSize(file, &high);
  const bool same = high == 0 && size == image.size &&
                    SameAsRead(image, [&](uint64_t, uint32_t length, uint8_t* out) {
                      uint32_t got = 0;
                      return plat::ReadFile(file, out, length, &got) && got == length;
                    });
  plat::CloseHandle(file);
  return same;
}

// Whether a member that is not compressed holds exactly image's bytes.
bool MemberHolds(unpack::MemberReader& reader, const TableMember& member, const FileImage& image) {
  if (member.refusal != MemberRefusal::kNone) return false;
  const MemberEntry& entry = member.entry;
  MemberKind kind = member.kind;
  if (entry.MayBeRebuilt()) {
    uint8_t head[kMemberHeadSize];
    if (!reader.ReadExact(entry.memberOffset, kMemberHeadSize, head)) return false;
    kind = KindOfMember(entry, head);
  }
  if (kind == MemberKind::kCompressed || ContentSize(entry, kind) != image.size) return false;
  const uint64_t payload = uint64_t{entry.memberOffset} + kMemberHeadSize;
  return SameAsRead(image, [&](uint64_t at, uint32_t length, uint8_t* out) {
    return reader.ReadExact(payload + at, length, out);
  });
}

}  // namespace

VerifyTotals VerifyAll(const GameRun& run, const char* dictPath, const char* outDir,
                       const VerifyOptions& options, Reporter& report, VerifyListener& listener) {
  VerifyTotals totals;
  HMRStringDict dict;
  // As inject-all: an unsorted dictionary sorted in memory (and said so), the first of equal
  // texts kept.
  std::vector<uint32_t> fileRecords;
  if (!LoadGameDictionary(dictPath, dict, report, &fileRecords)) return totals;
  const std::vector<GameFile>& files = *run.files;
  const GamePackages originals = LoadPackages(run, report);

  // The rebuilt packages, and in each the original's members the project does not list.
  std::map<std::string, RebuiltPackage> rebuilt;
  std::vector<std::string> packageOrder;
  for (const GameFile& file : files) {
    if (!file.isMember || rebuilt.count(file.path) != 0) continue;
    RebuiltPackage& package = rebuilt[file.path];
    packageOrder.push_back(file.path);
    const auto original = originals.find(file.path);
    if (original == originals.end() || !original->second.loaded) continue;  // reported
    package.path = OutputPathOf(outDir, file);
    const PackageFault fault = LoadPackageTable(package.path.c_str(), &package.table);
    if (fault != PackageFault::kNone) {
      ReportPackageFault(package.path.c_str(), fault, report);
      continue;
    }
    package.loaded = true;
    package.occurrence = NameOccurrences(original->second.table.Members());
    const std::span<const TableMember> members = package.table.Members();
    for (uint32_t i = 0; i < members.size(); ++i) {
      package.byName[MemberName(members[i])].push_back(i);
    }
  }
  totals.started = true;

  // A job for each member the project does not list (they may be many and large), and one for
  // each package's members that stand for none of the original's.
  std::vector<MemberCheck> memberChecks;
  for (const std::string& path : packageOrder) {
    RebuiltPackage& package = rebuilt.at(path);
    if (!package.loaded) continue;
    const std::span<const TableMember> members = originals.at(path).table.Members();
    std::vector<bool> listed(members.size());
    for (const GameFile& file : files) {
      if (file.isMember && file.path == path) listed[file.memberIndex] = true;
    }
    package.matched.assign(package.table.Members().size(), false);
    for (uint32_t i = 0; i < members.size(); ++i) {
      const uint32_t index = RebuiltIndex(package, MemberName(members[i]), package.occurrence[i]);
      if (index != UINT32_MAX) package.matched[index] = true;
      if (!listed[i]) memberChecks.push_back({&path, i, index, nullptr});
    }
    memberChecks.push_back({nullptr, 0, 0, &path});
  }

  std::vector<std::unique_ptr<VerifyJob>> jobs(files.size() + memberChecks.size());
  auto checkFile = [&](VerifyJob& job, const GameFile& file) {
    // The original, patched in place; it is read again only for a file that differs, so a file
    // found as the patch writes it takes two images in memory, not three.
    FileImage expected;
    if (!LoadGameImage(run, file, originals, &expected, job.problems)) return;
    const ProjectEntry& entry = EntryOf(run, file);
    const std::string shown = ShownPath(run, file);
    NoLog log;
    InjectCounts counts;
    if (!entry.layout->patch(expected, entry.values, dict, log, &counts, job.problems, shown)) {
      return;
    }
    // Most files are found as the patch writes them: compared a piece at a time, they need no
    // image of their own.
    const std::string output = OutputPathOf(outDir, file);
    const RebuiltPackage* package = file.isMember ? &rebuilt.at(file.path) : nullptr;
    const uint32_t index =
        package != nullptr && package->loaded
            ? RebuiltIndex(*package, file.memberBytes, package->occurrence[file.memberIndex])
            : UINT32_MAX;
    if (!options.judgeEveryString) {
      bool same = false;
      if (package == nullptr) {
        same = FileHolds(output, expected);
      } else if (index != UINT32_MAX) {
        unpack::MemberReader reader(package->path.c_str());
        same = MemberHolds(reader, package->table.Members()[index], expected);
      }
      if (same) {
        TakeCounts(counts, expected.size, &job);
        return;
      }
    }
    FileImage found;
    if (!file.isMember) {
      if (!LoadFileImage(output.c_str(), &found, job.problems)) return;
    } else {
      if (!package->loaded) return;  // reported
      if (index == UINT32_MAX) {
        Problem problem;
        problem.kind = Problem::Kind::kInvalid;
        problem.path = package->path;
        problem.member = file.memberBytes;
        problem.reason = "not in the rebuilt package";
        job.problems.Report(std::move(problem));
        return;
      }
      unpack::MemberReader reader(package->path.c_str());
      if (!ReadMember(reader, package->path, package->table.Members()[index], file.memberBytes,
                      &found, job.problems)) {
        return;
      }
    }
    if (!options.judgeEveryString && found.size == expected.size &&
        std::memcmp(found.data(), expected.data(), found.size) == 0) {
      TakeCounts(counts, expected.size, &job);  // a compressed member, say
      return;
    }
    job.checked = true;
    // The walk says nothing the patch has not said over the same bytes.
    FailuresOnly again(job.problems);
    FileImage original;
    if (!LoadGameImage(run, file, originals, &original, again)) {
      job.checked = false;
      return;
    }
    PlaceList walk;
    if (!entry.layout->walk(original.data(), original.size, entry.values, walk, again, shown)) {
      job.checked = false;
      return;
    }
    job.verdict = CheckImage({original.data(), original.size}, {expected.data(), expected.size},
                             {found.data(), found.size}, walk.places, dict, options.keepFindings);
  };
  // A member the project does not list: in the rebuilt package, with the original's content.
  auto checkMember = [&](VerifyJob& job, const MemberCheck& check) {
    const RebuiltPackage& package = rebuilt.at(*check.package);
    const TableMember& member = originals.at(*check.package).table.Members()[check.original];
    Problem problem;
    problem.kind = Problem::Kind::kInvalid;
    problem.path = package.path;
    problem.member = MemberName(member);
    if (check.rebuilt == UINT32_MAX) {
      problem.reason = "not in the rebuilt package";
    } else {
      PackagePair pair(InFolder(run.folder, *check.package), package.path);
      if (SameMember(pair, member, package.table.Members()[check.rebuilt], problem.member,
                     job.problems)) {
        job.members = 1;
        return;
      }
      problem.reason = "its content is not the original's, though the project does not list it";
    }
    job.problems.Report(std::move(problem));
  };
  // The members of a rebuilt package that stand for none of the original's.
  auto checkExtras = [&](VerifyJob& job, const std::string& packagePath) {
    const RebuiltPackage& package = rebuilt.at(packagePath);
    for (uint32_t i = 0; i < package.matched.size(); ++i) {
      if (package.matched[i]) continue;
      Problem problem;
      problem.kind = Problem::Kind::kInvalid;
      problem.path = package.path;
      problem.member = MemberName(package.table.Members()[i]);
      problem.reason = "not a member of the original package";
      job.problems.Report(std::move(problem));
    }
  };
  auto work = [&](size_t i) {
    auto job = std::make_unique<VerifyJob>();
    if (i < files.size()) {
      checkFile(*job, files[i]);
    } else if (const MemberCheck& check = memberChecks[i - files.size()];
               check.package != nullptr) {
      checkMember(*job, check);
    } else {
      checkExtras(*job, *check.extrasOf);
    }
    jobs[i] = std::move(job);
  };
  auto done = [&](size_t i) {
    VerifyJob& job = *jobs[i];
    for (const Problem& problem : job.problems.problems) report.Report(problem);
    if (i >= files.size()) {
      totals.members += job.members;
      jobs[i].reset();
      return;
    }
    listener.FileChecked(i, files.size(), files[i], job.checked, job.verdict);
    if (job.checked) {
      ++totals.files;
      if (!job.verdict.Clean()) ++totals.wrongFiles;
      ImageVerdict& sum = totals.sum;
      const ImageVerdict& one = job.verdict;
      sum.strings += one.strings;
      sum.translated += one.translated;
      sum.left += one.left;
      sum.refused += one.refused;
      sum.wrong += one.wrong;
      sum.wrongBytes += one.wrongBytes;
      sum.sizeDiffers = sum.sizeDiffers || one.sizeDiffers;
    }
    jobs[i].reset();
  };
  RunOnWorkers(jobs.size(), work, done);
  return totals;
}
