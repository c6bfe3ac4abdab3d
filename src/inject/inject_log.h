// Where the injection commands report the game strings whose translation does not fit.
#pragma once

#include <cstdint>
#include <string>

// A translation refused because it does not fit, and where.
struct TooLongText {
  const char* text = nullptr;  // the game string as it lies in the image, a zero byte behind it
  uint32_t length = 0;
  uint64_t offset = 0;  // where it begins in the file
  uint64_t room = 0;    // the longest translation, in bytes, that the place takes
  const char* translation = nullptr;
  uint32_t translationLength = 0;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // One refused string, in the order of the walk.
  virtual void Refused(const TooLongText& refused) = 0;
};

// Appends each line to a file (in the tool: "log.log" in the current directory). The file is
// created by the first line, so a run that refuses nothing leaves no trace. Lines are gathered
// and appended a megabyte at a time: the file receives the same bytes, but a run that refuses
// hundreds of thousands of strings no longer opens the file twice for each of them.
class FileLogSink final : public LogSink {
 public:
  explicit FileLogSink(const char* path) : path_(path) {}
  ~FileLogSink() override { Flush(); }
  FileLogSink(const FileLogSink&) = delete;
  FileLogSink& operator=(const FileLogSink&) = delete;

  // The game string and a line break.
  void Refused(const TooLongText& refused) override;
  // Appends what is gathered; called before the command writes its output, so log.log is
  // complete whatever happens to that write. False once any append has failed.
  bool Flush();
  // Why the first failed append failed, in the system's words.
  const std::string& Error() const { return error_; }

 private:
  static constexpr size_t kFlushSize = size_t{1} << 20;
  const char* path_;
  std::string pending_;
  bool failed_ = false;
  std::string error_;
};

// Keeps the lines in memory, bytes and line breaks exactly as the file would receive them.
class MemoryLogSink final : public LogSink {
 public:
  void Refused(const TooLongText& refused) override {
    bytes.append(refused.text, refused.length);
    bytes += "\r\n";
    ++lines;
  }

  std::string bytes;
  uint32_t lines = 0;
};

inline constexpr const char* kInjectLogPath = "log.log";
