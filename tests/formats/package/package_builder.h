// What the package tests build with: the package writer of the fixture library, and the console
// lines of commands 4, 5 and 9 as the program writes them.
#pragma once

#include "app/console.h"
#include "fixtures/deflate.h"
#include "fixtures/package_writer.h"
#include "support/test_support.h"

namespace package_test {

using namespace fixtures;
using testing_support::Bytes;
using testing_support::kEol;

// The GBK bytes themselves are pinned by the front end's and the unpack tests.
inline const Bytes kCheckFileLine = Bytes(kMsgCheckFile) + kEol;
inline const Bytes kUnpackOkLine = Bytes(kMsgUnpackOk) + kEol;
inline const Bytes kUnpackFailedLine = Bytes(kMsgUnpackFailed) + kEol;

}  // namespace package_test
