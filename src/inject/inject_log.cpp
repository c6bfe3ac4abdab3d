#include "inject/inject_log.h"

#include "fileio/file_image.h"

void FileLogSink::WriteLine(const char* text, uint32_t /*length*/) {
  // Two appends per line, the string by its own terminator, then the line break.
  AppendText(path_, text);
  AppendText(path_, "\r\n");
}
