// The PO, CSV and XLIFF readers, on whatever a translator's editor, a spreadsheet or a CAT tool
// may have saved. The first byte picks the reader (0 PO, 1 CSV, 2 XLIFF, by its value modulo 3);
// the rest is the file. What a reader accepts must convert to
// entries, and those entries, written out again and read back, must give the same entries: an
// exchange file the tool wrote is always one it reads the same. Every unit's texts also go
// through the printf check.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/printf_check.h"
#include "exchange/text_codec.h"
#include "exchange/xliff.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

const GameEncoding& Gbk() {
  static const std::unique_ptr<GameEncoding> encoding = GameEncoding::Open("936");
  if (!encoding) Fail("code page 936 is not available");
  return *encoding;
}

std::vector<exchange::GameUnit> UnitsOf(const std::vector<exchange::Entry>& entries) {
  std::vector<exchange::GameUnit> units;
  for (const exchange::Entry& entry : entries) {
    exchange::GameUnit unit;
    unit.source = entry.eng;
    if (!entry.chi.empty()) unit.translations.push_back(entry.chi);
    if (!entry.remark.empty()) unit.remarks.push_back(entry.remark);
    units.push_back(std::move(unit));
  }
  return units;
}

bool SameEntries(const std::vector<exchange::Entry>& a, const std::vector<exchange::Entry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].eng != b[i].eng || a[i].chi != b[i].chi) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Params params(data, size);
  enum Kind { kPo, kCsv, kXliff };
  const auto kind = static_cast<Kind>(params.Byte() % 3);
  const std::string_view text = params.Rest();
  auto readAs = [kind](std::string_view file) {
    return kind == kPo    ? exchange::ReadPo(file)
           : kind == kCsv ? exchange::ReadCsv(file)
                          : exchange::ReadXliff(file);
  };

  const exchange::ReadResult read = readAs(text);
  if (read.errorLine != 0 || !read.error.empty()) return 0;
  uint32_t lastLine = 0;
  for (const exchange::TextUnit& unit : read.units) {
    Check(unit.line >= lastLine, "units out of file order");
    lastLine = unit.line;
    // The printf check takes whatever a file holds, and passes a text against itself.
    printf_check::Difference(unit.source, unit.translation);
    Check(printf_check::Difference(unit.source, unit.source).empty(),
          "a text's printf conversions differ from its own");
  }

  std::vector<exchange::Problem> problems;
  const std::vector<exchange::Entry> entries =
      exchange::ToEntries(read.units, Gbk(), true, &problems, nullptr, true);

  // Written by the tool and read back, the entries come back as they were.
  const std::vector<exchange::GameUnit> units = UnitsOf(entries);
  const exchange::ExportInfo info{"fuzz", "2026-01-01 00:00+0000"};
  const std::string again = kind == kPo    ? exchange::WritePo(units, Gbk(), info)
                            : kind == kCsv ? exchange::WriteCsv(units, Gbk())
                                           : exchange::WriteXliff(units, Gbk(), info);
  const exchange::ReadResult reread = readAs(again);
  Check(reread.errorLine == 0 && reread.error.empty(), "the tool's own file is refused");
  std::vector<exchange::Problem> problemsAgain;
  const std::vector<exchange::Entry> entriesAgain =
      exchange::ToEntries(reread.units, Gbk(), true, &problemsAgain, nullptr, true);
  Check(problemsAgain.empty(), "the tool's own file has problems");
  Check(SameEntries(entries, entriesAgain), "entries changed through a write and a read");
  return 0;
}
