// A member's content read in place from its package into memory, for the commands that patch
// members without unpacking them to disk.
#pragma once

#include <cstdint>
#include <string>

#include "fileio/file_image.h"
#include "formats/package/package_format.h"
#include "formats/package/unpack_member.h"

// The content of the member as command 9 would write it, as an image (content and 4 zero bytes
// behind it). False with the reason when the member is refused, cannot be read or does not
// inflate to its size.
bool ReadMemberImage(unpack::MemberReader& reader, const TableMember& member, FileImage* image,
                     std::string* reason);
