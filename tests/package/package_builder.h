// Packages made by the tests: a head, members placed in any order with any gaps, the member
// table, and whatever follows it. Every field can be set, so damaged packages are easy to make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace package_test {

using testing_support::Bytes;
using testing_support::kEol;

// 16 bytes that the unpacker must skip and the rebuild must carry over unchanged.
inline const Bytes kSampleMemberHead = "<member head 16>";

struct TestMember {
  Bytes name;
  Bytes payload;  // what follows the member head
  uint32_t unpackedSize = 0;
  Bytes memberHead = kSampleMemberHead;
  uint32_t opaqueA = 0xA0A0A0A0;
  uint32_t opaqueB = 0xB0B0B0B0;
  uint16_t opaqueC = 0xC0C0;
  // Overrides for damaged packages; by default the fields follow from the bytes above.
  int64_t storedSize = -1;
  int64_t memberOffset = -1;
};

Bytes RawDeflate(const Bytes& content);   // RFC 1951 data, window bits -15
Bytes ZlibDeflate(const Bytes& content);  // the same wrapped in a zlib head and trailer

TestMember Stored(const Bytes& name, const Bytes& content);
TestMember Deflated(const Bytes& name, const Bytes& content);

struct PackageLayout {
  Bytes headOpaque = "HdOpqA__";  // the head's first 8 bytes
  std::vector<size_t> placement;  // member indexes in file order; empty: table order
  Bytes gap;                      // put before every member
  Bytes afterTable;               // follows the table
  int64_t memberCount = -1;       // override; default: the number of members
  int64_t tableOffset = -1;       // override; default: where the table is put
};

Bytes BuildPackage(const std::vector<TestMember>& members, const PackageLayout& layout = {});

// The exact bytes of a head and of a table entry, for spelling out expected packages.
Bytes Head(const Bytes& opaque8, uint32_t tableOffset, uint32_t memberCount);
Bytes Entry(uint32_t opaqueA, uint32_t opaqueB, uint32_t storedSize, uint32_t unpackedSize,
            uint16_t opaqueC, uint32_t memberOffset, const Bytes& name);

// The console lines, as GBK bytes.
inline const Bytes kCheckFileLine =
    Bytes("\xC7\xEB\xBC\xEC\xB2\xE9\xCE\xC4\xBC\xFE") + kEol;  // 请检查文件
inline const Bytes kUnpackOkLine = Bytes("\xBD\xE2\xD1\xB9\xB3\xC9\xB9\xA6") + kEol;  // 解压成功
inline const Bytes kUnpackFailedLine =
    Bytes("\xBD\xE2\xD1\xB9\xCA\xA7\xB0\xDC") + kEol;  // 解压失败

}  // namespace package_test
