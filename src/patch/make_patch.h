// make-patch's core: the files of a patched game folder compared with the original's, and a
// patch folder written that turns the one into the other (patch_manifest.h): the manifest, a
// VCDIFF delta per changed file, a README for players, and, when asked, the patcher itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/outcome.h"
#include "patch/patch_manifest.h"

struct MakePatchRequest {
  std::string originalDir;
  std::string patchedDir;
  std::string patchDir;  // new or empty
  std::string name;      // empty: the patch folder's own name
  std::string note;
  // Files at these relative paths of the patched folder are no game files (inject-all's fit
  // report): left out, with a warning giving the reason.
  struct LeftOut {
    std::string relative;
    std::string reason;
  };
  std::vector<LeftOut> leaveOut;
  // An executable to copy into the patch folder, with a script beside it that applies the patch
  // to the folder the patch folder is put in: apply.bat and undo.bat for a Windows program
  // (".exe"), apply.sh and undo.sh otherwise. Empty: none.
  std::string tool;
};

struct MakePatchResult {
  bool written = false;  // the manifest is there: the patch is complete
  uint32_t changed = 0;
  uint32_t added = 0;      // only in the patched folder, carried whole
  uint32_t identical = 0;  // left out
  uint64_t deltaBytes = 0;
};

// Every file is read, compared and encoded on a worker of its own; each delta is decoded again
// and compared before it is kept. Any failure leaves no manifest (and no delta) behind.
MakePatchResult MakePatch(const MakePatchRequest& request, Reporter& report);

// What the patch's README.txt says, for the manifest given (CR LF line ends).
std::string PatchReadmeText(const PatchManifest& manifest, bool withWindowsTool, bool withTool);
