// The TXT dictionary's markers, for its reader, its writer and its checks (the form: README.md,
// "The TXT dictionary"). A file is a header line and two empty lines, records, and the trailer.
// A record is kRecordMark, its number in 8 or more digits, then the ENG, CHI and Remark00
// sections, each a start marker line, the text, a line break and an end marker line. Lines end
// in CR LF.
#pragma once

#include <cstddef>

// The header line's beginning (a UTF-8 byte order mark may stand before it) and the trailer line.
inline constexpr char kTxtHeaderPrefix[] = "Harrowmere HMRStringDict::SaveToTXTFileA ";
inline constexpr char kTxtEndLine[] = "tarnu_res_All_End";
// Every marker line begins so.
inline constexpr char kTxtMarkerStart[] = "tarnu_res_";

namespace txt_format {

inline constexpr char kRecordMark[] = "\r\ntarnu_res_No.";
inline constexpr char kEngStart[] = "tarnu_res_ENG_Start\r\n";
inline constexpr char kEngEnd[] = "tarnu_res_ENG_End\r\n";
inline constexpr char kChiStart[] = "tarnu_res_CHI_Start\r\n";
inline constexpr char kChiEnd[] = "tarnu_res_CHI_End\r\n";
inline constexpr char kRemarkStart[] = "tarnu_res_Remark00_Start\r\n";
inline constexpr char kRemarkEnd[] = "tarnu_res_Remark00_End\r\n";
inline constexpr char kTrailer[] = "\r\n\r\n\r\ntarnu_res_All_End\r\n";

// Pieces of a record around its three texts, as the writer puts them.
inline constexpr char kBeforeEng[] = "\r\ntarnu_res_ENG_Start\r\n";
inline constexpr char kBeforeChi[] = "\r\ntarnu_res_ENG_End\r\ntarnu_res_CHI_Start\r\n";
inline constexpr char kBeforeRemark[] = "\r\ntarnu_res_CHI_End\r\ntarnu_res_Remark00_Start\r\n";
inline constexpr char kRecordEnd[] = "\r\ntarnu_res_Remark00_End\r\n";

// A marker's length, without the terminator.
template <size_t N>
constexpr size_t Len(const char (&)[N]) {
  return N - 1;
}
inline constexpr size_t kRecordMarkLength = Len(kRecordMark);

}  // namespace txt_format
