// The streamed append: the bytes of the dictionary's own append of the same entries, whatever
// the records' sizes against the stream's buffers, on one thread or two; refused or failed
// appends leave the file as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dict/string_dict.h"
#include "extract/extract_result.h"
#include "extract/txt_stream.h"
#include "fileio/write_fault.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// Has no translation, because the stream's Add takes a text and a remark only.
struct Entry {
  std::string eng;
  std::string remark;
};

// Small records across many buffers, empty texts, and records of a buffer (1 MiB) or more, some
// of them behind a part-filled buffer.
std::vector<Entry> Entries() {
  std::vector<Entry> entries;
  // The lengths vary with i % 53, so record ends drift against the buffer ends and fall at many
  // different places in them. Every third record has no remark.
  for (size_t i = 0; i < 40000; ++i) {
    entries.push_back(
        {"text " + std::to_string(i) + std::string(i % 53, 'x'), i % 3 == 0 ? "" : "00ABCDEFh"});
  }
  entries.push_back({"", ""});
  // Sizes around the 1 MiB buffer: a text of three buffers, a remark of one buffer and 7 bytes, a
  // text 200 bytes short of a buffer, and one of exactly a buffer.
  entries.push_back({std::string(3 << 20, 'L'), "remark"});
  entries.push_back({"after", std::string((1 << 20) + 7, 'R')});
  entries.push_back({std::string((1 << 20) - 200, 'N'), ""});
  entries.push_back({std::string(1 << 20, 'B'), ""});
  return entries;
}

// The reference for the stream: the same entries through the in-memory dictionary and its own
// append. SetENG and SetRemark address the last item, so they must follow the AppendItem that made
// it.
Bytes ByDictionary(const std::vector<Entry>& entries, const std::string& path) {
  HMRStringDict dict;
  for (const Entry& e : entries) {
    dict.AppendItem(HMRStringDict::kAtEnd);
    dict.SetENG(HMRStringDict::kAtEnd, e.eng.c_str());
    if (!e.remark.empty()) dict.SetRemark(HMRStringDict::kAtEnd, e.remark.c_str());
  }
  EXPECT_EQ(dict.AppendToTXTFile(path.c_str()).status, TxtAppend::Status::kAppended);
  return ReadFile(path);
}

TxtAppend Streamed(const std::vector<Entry>& entries, const std::string& path, bool twoThreads) {
  TxtStream stream;
  const TxtAppend begun = stream.Begin(path.c_str(), twoThreads);
  // From Begin, kAppended means that adding may start; any other status is handed back as the
  // result.
  if (begun.status != TxtAppend::Status::kAppended) return begun;
  for (const Entry& e : entries) {
    stream.Add(e.eng.data(), static_cast<uint32_t>(e.eng.size()), e.remark.data(),
               static_cast<uint32_t>(e.remark.size()));
  }
  EXPECT_EQ(stream.Count(), entries.size());
  return stream.Finish();
}

TEST(TxtStream, WritesTheDictionaryAppendsBytesOnOneThreadOrTwo) {
  // Both files' header lines alike, however slow the run.
  const ScopedEnv fixedTime("SOURCE_DATE_EPOCH", kFixedEpoch);
  TempDir dir;
  const std::vector<Entry> entries = Entries();
  const Bytes old = TxtFile({{"Apple", "X", ""}}, kFixedHeaderTime);
  for (const bool twoThreads : {false, true}) {
    SCOPED_TRACE(twoThreads);
    for (const bool onOld : {false, true}) {
      SCOPED_TRACE(onOld);
      const std::string expectedPath = dir / "expected.txt";
      const std::string path = dir / "streamed.txt";
      if (onOld) {
        // Both files start alike, either with the same old dictionary or absent, as the previous
        // round has left its output in them.
        WriteFile(expectedPath, old);
        WriteFile(path, old);
      } else {
        std::remove(expectedPath.c_str());
        std::remove(path.c_str());
      }
      const Bytes expected = ByDictionary(entries, expectedPath);
      const TxtAppend result = Streamed(entries, path, twoThreads);
      const Bytes got = ReadFile(path);
      ASSERT_EQ(result.status, TxtAppend::Status::kAppended);
      // A file that the stream had to create counts as having had size 0.
      EXPECT_EQ(result.oldSize, onOld ? old.size() : 0);
      EXPECT_EQ(result.newSize, got.size());
      // Finds the first differing byte, so that a failure prints 80 bytes around it and not
      // megabytes. It stops at the shorter of the two, which keeps the substr calls below within
      // range.
      size_t differ = 0;
      while (differ < got.size() && differ < expected.size() && got[differ] == expected[differ]) {
        ++differ;
      }
      EXPECT_TRUE(got == expected)
          << "sizes " << got.size() << " and " << expected.size() << ", first difference at "
          << differ << ": " << Hex(got.substr(differ > 40 ? differ - 40 : 0, 80)) << " / "
          << Hex(expected.substr(differ > 40 ? differ - 40 : 0, 80));
    }
  }
}

TEST(TxtStream, AFileThatIsNoDictionaryOrCutOffIsLeftUntouched) {
  TempDir dir;
  const Bytes whole = TxtFile({{"Apple", "X", ""}}, kFixedHeaderTime);
  const struct {
    Bytes content;
    TxtAppend::Status status;
  } cases[] = {
      {B("\x01\x02game bytes"), TxtAppend::Status::kNotADictionary},
      {whole.substr(0, whole.size() - 10), TxtAppend::Status::kCutOff},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "d.txt";
    WriteFile(path, c.content);
    TxtStream stream;
    EXPECT_EQ(stream.Begin(path.c_str(), true).status, c.status);
    // Adding after a refused Begin must do no harm. Finish then reports a failed write, not the
    // reason that Begin gave.
    stream.Add("text", 4, "", 0);
    EXPECT_EQ(stream.Finish().status, TxtAppend::Status::kWriteFailed);
    EXPECT_TRUE(ReadFile(path) == c.content);
  }
}

TEST(TxtStream, AFailedWriteOnEitherThreadIsReportedAndCutBack) {
  TempDir dir;
  const std::string path = dir / "d.txt";
  const Bytes old = TxtFile({{"Apple", "X", ""}}, kFixedHeaderTime);
  for (const bool twoThreads : {false, true}) {
    SCOPED_TRACE(twoThreads);
    WriteFile(path, old);
    CollectingReporter report;
    ExtractResult result;
    {
      // 200000 texts of 20 bytes are 4000000 bytes, more than the 3145728 let through here, so the
      // failure is certain to come before the end.
      WriteFault fault(3 << 20);  // part way, after some buffers went out
      result = StreamExtracted(
          path.c_str(), twoThreads,
          [](TxtStream& stream) {
            // The callback adds on without learning of the failure; that shows in the result and
            // the report after it has returned.
            for (int i = 0; i < 200000; ++i) stream.Add("A string of the game", 20, "", 0);
          },
          report);
    }
    EXPECT_FALSE(result.saved);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].kind, Problem::Kind::kWrite);
    EXPECT_EQ(report.problems[0].reason,
              Printed("No space left on device; it was cut back and is as it was"));
    EXPECT_TRUE(ReadFile(path) == old);
  }
}

}  // namespace
