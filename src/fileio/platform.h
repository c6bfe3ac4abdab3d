// A thin file-system layer in the shape of the Windows calls the file helpers were designed
// around (open with a creation disposition, read, write, size, seek, attributes, flush, close,
// move, delete, folders, current directory, UTC clock). The POSIX implementation lives in
// platform_posix.cpp; a Windows build supplies the same functions over the real API.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/path_rules.h"

namespace plat {

using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidHandle = -1;

// Access rights.
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;

// Sharing modes (recorded for the Windows build; POSIX has no mandatory sharing).
inline constexpr uint32_t kShareRead = 0x1u;
inline constexpr uint32_t kShareWrite = 0x2u;

// Creation dispositions.
inline constexpr uint32_t kCreateNew = 1;     // create; fail when the file exists
inline constexpr uint32_t kCreateAlways = 2;  // create, or empty an existing file
inline constexpr uint32_t kOpenExisting = 3;  // fail when missing
inline constexpr uint32_t kOpenAlways = 4;    // open with contents, create when missing

inline constexpr uint32_t kAttributeNormal = 0x80u;

// Seek origins.
inline constexpr uint32_t kFileBegin = 0;
inline constexpr uint32_t kFileCurrent = 1;
inline constexpr uint32_t kFileEnd = 2;

// What GetFileSize and SetFilePointer give on failure.
inline constexpr uint32_t kInvalidFileSize = 0xFFFFFFFFu;
inline constexpr uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;

// Signatures of the calls; the file helpers accept hooks of these types.
using OpenFileFn = FileHandle (*)(const char* path, uint32_t access, uint32_t share,
                                  uint32_t disposition, uint32_t attributes);
using ReadFileFn = bool (*)(FileHandle file, void* buffer, uint32_t toRead, uint32_t* read);
using WriteFileFn = bool (*)(FileHandle file, const void* buffer, uint32_t toWrite,
                             uint32_t* written);
using GetFileSizeFn = uint32_t (*)(FileHandle file, uint32_t* sizeHigh);
using SetFilePointerFn = uint32_t (*)(FileHandle file, int32_t distanceLow, int32_t* distanceHigh,
                                      uint32_t origin);
using SetAttributesFn = bool (*)(const char* path, uint32_t attributes);
using CloseHandleFn = bool (*)(FileHandle file);

FileHandle OpenFile(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                    uint32_t attributes);
bool ReadFile(FileHandle file, void* buffer, uint32_t toRead, uint32_t* read);
bool WriteFile(FileHandle file, const void* buffer, uint32_t toWrite, uint32_t* written);
uint32_t GetFileSize(FileHandle file, uint32_t* sizeHigh);
uint32_t SetFilePointer(FileHandle file, int32_t distanceLow, int32_t* distanceHigh,
                        uint32_t origin);
bool SetAttributes(const char* path, uint32_t attributes);
bool CloseHandle(FileHandle file);

// Forces the file's written data out to the disk (FlushFileBuffers).
bool FlushFileBuffers(FileHandle file);

// Gives a file a new name in the same folder, replacing in one step a file that has that name,
// read-only or not. The Windows build uses MoveFileEx with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH, lifting a read-only attribute of the replaced file first.
// lockOnTarget, when given, is a handle of this run on the replaced file that holds the lock of
// LockFile, through the rename. POSIX renames over an open file. Windows does where it has the
// POSIX rename (Windows 10 on NTFS); elsewhere the open file is first renamed away beside it.
bool MoveFileReplacing(const char* from, const char* to, FileHandle* lockOnTarget = nullptr);

// The old file a replacement moves aside, in the two moves, keeps its lock there until the
// replacing run lets go, under the replaced file's name followed by this mark, the process id and
// a number ("d.txt.replaced-4242-0"); it is removed once the new file has taken the name.
inline constexpr char kReplacedAsideMark[] = ".replaced-";

// The files beside path whose names are path's own name followed by kReplacedAsideMark and more,
// as paths spelt like path (names compared as the system compares them).
std::vector<std::string> ReplacedAsidesOf(const char* path);

// Removes a file (DeleteFile).
bool RemoveFile(const char* path);

// An advisory lock on a whole file, held by one handle for cooperating runs of these tools: an
// exclusive one by a run that appends, a shared one by runs that only read. Waits until it is
// granted. It does not keep other programs from the file. The lock ends with UnlockFile or when
// the handle is closed (also when the process dies). POSIX uses flock, which belongs to the open
// file and not to the process, so two handles of one process exclude each other too; a Windows
// build uses LockFileEx on a range beyond any file's data, so that reads and writes of the data
// are not blocked by it.
bool LockFile(FileHandle file, bool exclusive);
bool UnlockFile(FileHandle file);
// LockFile without the wait: false at once where another handle holds a lock that keeps this
// one out (or the lock cannot be had at all).
bool TryLockFile(FileHandle file, bool exclusive);

// Gives a file a new length: cuts it, or makes it longer with zero bytes (SetEndOfFile). The file
// pointer is left where it was.
bool SetFileLength(FileHandle file, uint64_t length);

// Tells this process's temporary files from those of other processes.
uint32_t GetCurrentProcessId();

// Whether a process of this id runs now (a process of another user's counts too), for telling
// the leftovers of a killed run from the files of one still at work. An id the system has given
// again to a new process reads as running.
bool ProcessRunning(uint32_t id);

// Identity of an existing file, the same for every path that reaches it (other spellings, links).
struct FileId {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

// What stands at a path that is about to receive a whole new file.
struct OutputTarget {
  enum class Kind {
    kNothing,  // no file yet (also a symbolic link that leads nowhere: the link is replaced)
    kFile,     // an ordinary file, to be replaced
    kOther,    // a folder, a device, a pipe: never replaced, only written to (or failed on)
  };
  Kind kind = Kind::kNothing;
  // Where the file really is: the path itself, or the file a symbolic link at the path leads to,
  // so that the link stays and the file behind it gets the new content.
  std::string path;
  // What the new file takes over from a replaced one, in the platform's own terms: permission
  // bits here, attributes in a Windows build; either way writable by its owner afterwards.
  uint32_t attributes = 0;
  // What GetFileId gives for the path, for kFile and kOther (kNothing: GetFileId fails), so a
  // caller that must not overwrite a certain file needs no second look at the path.
  FileId id;
};
void InspectOutputTarget(const char* path, OutputTarget* target);

// Gives an open file the attributes taken from the file it is about to replace.
bool SetFileAttributesByHandle(FileHandle file, uint32_t attributes);

// Test seam, process-wide: once this many more bytes have gone out, WriteFile writes no more and
// fails, as on a full disk. kNoWriteFault, the default, turns it off. Only tests set it.
inline constexpr uint64_t kNoWriteFault = ~uint64_t{0};
void SetWriteFaultAfter(uint64_t bytes);

// Test seam, process-wide: hold is called once a replacement (MoveFileReplacing with the lock of
// the replaced file) has moved the old file aside and before it moves the new one in, as it must
// where the system has no POSIX rename; given a hold, a POSIX build replaces in those two moves
// too, so that a test in either build can show what other runs meet in between. nullptr, the
// default, turns it off. Only tests set it.
using HoldBetweenMoves = void (*)();
void SetHoldBetweenMoves(HoldBetweenMoves hold);

// How a CopyFileRange call ended.
enum class CopyResult {
  kCopied,        // every byte reached the destination
  kSourceFailed,  // the source ended early or could not be read
  kWriteFailed,   // the destination took fewer bytes than it was given
};

// Copies length bytes of source, from sourceOffset on (source's file pointer is neither used nor
// moved), to dest at dest's file pointer, which ends past them as after WriteFile. The bytes go
// from file to file inside the system where it can (copy_file_range) and through a buffer of the
// process where it cannot (other file systems, file kinds or systems; the write fault above; a
// Windows build always reads and writes). *copied gets the bytes dest received.
CopyResult CopyFileRange(FileHandle source, uint64_t sourceOffset, FileHandle dest, uint32_t length,
                         uint32_t* copied);

// Test seam, process-wide: true makes CopyFileRange always take its buffer path.
void SetCopyThroughBuffer(bool always);

// Whether CopyFileRange may copy inside the system (not through a buffer of the process): Linux,
// outside the test seams above.
bool CopiesInsideSystem();

// How many processors this process may run on: the processors of its affinity where the system
// tells them (a process started with a few of the machine's), at most
// std::thread::hardware_concurrency(); at least 1.
uint32_t UsableProcessors();

// Pieces for one destination file, each behind the one before, gathered inside the system and
// written out at dest's file pointer about a megabyte at a time, so that a file put together from
// many short pieces (a rebuilt package) is written in long steps. Where it cannot be had (other
// systems, the test seams above) Open fails and the caller writes each piece itself.
class StagedWrites {
 public:
  StagedWrites() = default;
  ~StagedWrites();  // what is still staged is dropped
  StagedWrites(const StagedWrites&) = delete;
  StagedWrites& operator=(const StagedWrites&) = delete;

  // Starts staging for dest, an ordinary file; nothing must be written to it but through here
  // until WriteOut.
  bool Open(FileHandle dest);
  bool IsOpen() const { return writeEnd_ != kInvalidHandle; }

  // Adds size bytes. False when staged bytes had to go out and the destination failed.
  bool Stage(const void* data, uint32_t size);
  // Adds length bytes of source from sourceOffset on, as CopyFileRange would copy them (a source
  // the system cannot stage from is copied directly, after what is staged).
  CopyResult StageCopy(FileHandle source, uint64_t sourceOffset, uint32_t length);
  // Writes everything staged at dest's file pointer. False when the destination failed: the
  // staged bytes are dropped, and the reason is the last error.
  bool WriteOut();
  uint64_t Pending() const { return pending_; }
  // Drops what is staged and stops staging.
  void Close();

 private:
  FileHandle dest_ = kInvalidHandle;
  FileHandle readEnd_ = kInvalidHandle;
  FileHandle writeEnd_ = kInvalidHandle;
  uint64_t pending_ = 0;
};

// Creates one folder; fails when it exists already or its parent is missing.
bool MakeDirectory(const char* path);

// True when the path names an existing folder.
bool IsDirectory(const char* path);

// Removes a folder that holds nothing; fails for any other.
bool RemoveEmptyFolder(const char* path);

// The path of the running program's own executable file ("" when the system cannot tell).
std::string ExecutablePath();

// A path that may also be reached from a folder on its way held open, so that the system walks
// only the rest of it: for many look-ups below the same few folders, each of which would otherwise
// walk every name of a long path again. A Windows build holds no folders and takes the whole path.
struct PathFrom {
  const char* path = nullptr;          // the whole path
  FileHandle folder = kInvalidHandle;  // a folder the path passes through, open; or none
  const char* rest = nullptr;          // the path below that folder
};

// OpenFile(path, kGenericRead, kShareRead, kOpenExisting, kAttributeNormal), which also tells the
// file's size from the look that refuses a folder: no second call for it.
FileHandle OpenFileForReading(const PathFrom& at, uint64_t* size);

// The names in one folder, for a caller about to look up many names there.
struct FolderNames {
  // A name missing here is certainly not in the folder: the folder was read to its end, on a file
  // system that matches names byte for byte. Elsewhere (other file systems, folders that match
  // names in any case, a Windows build) nothing is listed and a caller looks each name up itself.
  bool exact = false;
  struct Entry {
    std::string name;
    bool folder = false;  // a folder itself, not a link to one
  };
  std::vector<Entry> entries;
};
// Where keep is given and the folder was listed, it stays open there for PathFrom (else
// kInvalidHandle), and the caller closes it.
void ListFolderNames(const PathFrom& folder, FolderNames* names, FileHandle* keep = nullptr);

// The process's current directory in the platform's own spelling ("" on failure).
std::string CurrentDirectory();

struct SystemTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
void GetSystemTime(SystemTime* time);

// The path separator the program's path texts use; '/' is accepted as well.
inline constexpr char kSeparator = '\\';

// True for a path the platform treats as absolute: a leading '/' here; a drive letter and colon
// or a leading separator in a Windows build.
bool IsAbsolutePath(const char* path);

// True when the system would refuse the path for its length alone, the whole of it or one name
// in it: a caller can then fail at once, without a call to the system, let alone one for every
// folder on the way.
bool PathTooLong(const char* path);

// The path as handed to the system: backslashes become the native separator.
std::string NativePath(const char* path);

// The program's arguments as path texts: argv itself here; in a Windows build the wide command
// line (GetCommandLineW) in UTF-8, so that a name reaches the program as the user typed it,
// whatever the system's ANSI code page. The first is the program's own name.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// argv for the command lines: CommandLineArguments kept alive with a pointer to each.
class ArgumentVector {
 public:
  ArgumentVector(int argc, char** argv) : texts_(CommandLineArguments(argc, argv)) {
    for (std::string& text : texts_) pointers_.push_back(text.c_str());
    pointers_.push_back(nullptr);
  }
  int Count() const { return static_cast<int>(texts_.size()); }
  const char* const* Values() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
};

// The game's texts (package member names among them) are code page 936 bytes. These turn such
// bytes into a path text and a path text into such bytes: unchanged here, where a name is the
// bytes it is; in a Windows build through code page 936, so that a member lands under the
// Chinese name a Chinese Windows shows, and a path the user typed goes into a game's file as a
// Chinese Windows would write it. What code page 936 cannot spell becomes '?'.
void AppendGameTextAsPath(std::string_view gameText, std::string* path);
std::string GameTextOfPath(std::string_view path);
// A path text as a line for people shows it: as the system takes it, here with '/' between
// folders (NativePath: every '\\' of a path text parts folders, as in a member's name, so
// 'out/text/story.txt' as command 13 lists the member), in a Windows build as it is.
std::string ShownPath(std::string_view path);

// Checks the names of a relative path text below a folder against what the system takes as an
// ordinary file's name: Windows' rules (WindowsNameFault) in a Windows build; here every name is
// a file's.
NameFault NameFaultOf(std::string_view relative);

// True when the system takes names that differ only in case for one file: in a Windows build;
// here names differ by case.
bool FileNamesIgnoreCase();

// True when every file name the system lists is text (UTF-8 converted from Windows' wide names):
// in a Windows build; here a name is its bytes, in whatever encoding made it.
bool FileNamesAreText();

// A key that two relative path texts below one folder share exactly when the system takes them to
// the same file: NormalPathNames, in a Windows build with Windows' rules and in upper case (its
// file names differ only by more than case).
std::string FileKeyOf(std::string_view relative);

// False when the path names no existing file.
bool GetFileId(const char* path, FileId* id);
bool GetFileIdOfHandle(FileHandle file, FileId* id);

// What changes when a file is written: its size and the time of its last write (nanoseconds
// since 1970 here, 100-nanosecond ticks since 1601 in a Windows build; only compared).
struct FileStamp {
  uint64_t size = 0;
  int64_t written = 0;
  bool operator==(const FileStamp&) const = default;
};
// False when the path names no existing file.
bool GetFileStamp(const char* path, FileStamp* stamp);

// True when the path names something other than an ordinary file or a folder: a pipe, a device,
// a socket. Such an input has no size to read by, and a pipe's open would wait for a writer.
bool IsSpecialFile(const char* path);

// Why the last call of this layer failed, in the system's own words ("No such file or
// directory"): strerror of errno here, the system's message for GetLastError in a Windows build.
// Ask right after the failure; later calls may change it.
std::string LastErrorText();

// Failures the layer finds itself, recorded as the last error so LastErrorText tells them.
void SetLastErrorTooLarge();   // a file of 4 GiB or more, where sizes are 32-bit
void SetLastErrorIsAFolder();  // a folder where a file is wanted (Windows says "Access denied")

// The last error as a number, to be put back after later calls that would replace it.
uint32_t LastErrorCode();
void SetLastErrorCode(uint32_t code);

// Opens the null device on each of the standard streams (input, output, error) that the process
// was started without: descriptors 0 to 2 closed here (a launcher's "2>&-"), a standard handle
// missing or unusable in a Windows build. Otherwise the first file the program opens takes the
// free number, and the stream's text (warnings, summaries) is written into that file. Called
// first thing in main, before anything can open a file. False where a stream stays missing.
bool OpenMissingStandardStreams();

// Shows text on the console window behind a standard stream (stdout or stderr) as the
// characters it stands for in the code page (936, or 65001 for UTF-8), whatever the console's
// own code page is. False, with nothing written, for a file, a pipe, NUL or any other stream,
// for text that is not UTF-8 when 65001 is asked, and always here, where a terminal takes the
// bytes as they are.
bool WriteConsoleText(std::FILE* stream, std::string_view text, unsigned codePage);

}  // namespace plat
