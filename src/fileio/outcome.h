// How a command core tells the front end what went wrong. A core never prints: it hands each
// problem to a Reporter, one problem per call, and returns its counts; the front end turns every
// problem into one line on standard error and picks the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Problem {
  enum class Kind : uint8_t {
    kRead,     // an input could not be read: missing, unreadable, a folder
    kWrite,    // an output could not be written
    kInvalid,  // an input was read but is not what the command needs, or something to point out
  };
  enum class Severity : uint8_t {
    kFailure,  // the command could not do all of its job: exit code 1
    kWarning,  // worth a line, but the job is done
  };

  Kind kind = Kind::kRead;
  Severity severity = Severity::kFailure;
  std::string path;     // the file or folder concerned, as given
  std::string member;   // the package member concerned, if any
  int64_t offset = -1;  // the position in the file that matters, if any
  // Why: for kRead and kWrite the system's words (plat::LastErrorText()); for kInvalid a fixed
  // plain English text of the core ("not an STCM script: it does not begin with \"STCM\"").
  std::string reason;
  uint32_t line = 0;  // the line of a text file that matters (from 1), if any
  bool row = false;   // line counts the rows of a table (CSV), which may span lines
};

class Reporter {
 public:
  virtual ~Reporter() = default;

  void Report(Problem problem) {
    if (problem.severity == Problem::Severity::kFailure) ++failures_;
    Emit(problem);
  }
  // Shorthands for the common cases.
  void CannotRead(std::string_view path, std::string reason) {
    Report({Problem::Kind::kRead,
            Problem::Severity::kFailure,
            std::string(path),
            {},
            -1,
            std::move(reason)});
  }
  void CannotWrite(std::string_view path, std::string reason) {
    Report({Problem::Kind::kWrite,
            Problem::Severity::kFailure,
            std::string(path),
            {},
            -1,
            std::move(reason)});
  }
  void Invalid(std::string_view path, std::string reason, int64_t offset = -1) {
    Report({Problem::Kind::kInvalid,
            Problem::Severity::kFailure,
            std::string(path),
            {},
            offset,
            std::move(reason)});
  }

  // Something to point out about an input; the job is done all the same.
  void Warning(std::string_view path, std::string reason) {
    Report({Problem::Kind::kInvalid,
            Problem::Severity::kWarning,
            std::string(path),
            {},
            -1,
            std::move(reason)});
  }

  // Failures reported so far: any makes the run's exit code 1.
  uint32_t Failures() const { return failures_; }

 protected:
  virtual void Emit(const Problem& problem) = 0;

 private:
  uint32_t failures_ = 0;
};

// Keeps the problems, for tests and for callers that decide later what to show.
class CollectingReporter final : public Reporter {
 public:
  std::vector<Problem> problems;

 protected:
  void Emit(const Problem& problem) override { problems.push_back(problem); }
};
