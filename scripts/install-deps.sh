#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing (Debian/Ubuntu).
set -euo pipefail
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

# install_missing [APT-GET OPTIONS...] -- PACKAGES...: installs those of PACKAGES not yet there.
install_missing() {
  local options=()
  while [ "$1" != "--" ]; do
    options+=("$1")
    shift
  done
  shift
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${options[@]}" "${missing[@]}"
}

install_missing -- cmake g++ make zlib1g-dev libdeflate-dev libtomlplusplus-dev libexpat1-dev libgtest-dev \
  gettext libgcrypt20-dev xdelta3

# The Windows build: Debian's mingw-w64 cross compilers (posix threads), zlib built for them,
# googletest's sources, and wine to run the executables and tests. Recommends left out: wine's
# pull in a desktop's worth of packages that a console program never uses.
install_missing --no-install-recommends -- \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev libgcrypt-mingw-w64-dev googletest wine64

# Optional, for the benchmarks only: bench/run times commands with hyperfine where it is
# installed (and with /usr/bin/time otherwise), so a failure here stops nothing.
if ! dpkg -s hyperfine >/dev/null 2>&1; then
  echo "installing: hyperfine (optional, for bench/run)"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq hyperfine ||
    { $sudo_cmd apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq hyperfine; } ||
    echo "hyperfine not installed: bench/run uses /usr/bin/time"
fi

# Optional, for one test only: the spreadsheet round trip of a CSV export runs LibreOffice
# (soffice) where it is installed and is skipped elsewhere, so a failure here stops nothing.
if ! dpkg -s libreoffice-calc-nogui >/dev/null 2>&1 && ! command -v soffice >/dev/null 2>&1; then
  echo "installing: libreoffice-calc-nogui (optional, for the spreadsheet round trip test)"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
    libreoffice-calc-nogui ||
    { $sudo_cmd apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
        libreoffice-calc-nogui; } ||
    echo "libreoffice-calc-nogui not installed: the spreadsheet round trip test is skipped"
fi

# Optional referees of the XLIFF files: translate-toolkit (xliff2po, po2xliff, pocount) reads ours
# and writes its own for import, and xmllint checks ours are well-formed; their tests are skipped
# where these are not installed, so a failure here stops nothing.
for p in translate-toolkit libxml2-utils; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then
    echo "installing: $p (optional, for the XLIFF tests)"
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "$p" ||
      { $sudo_cmd apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
          "$p"; } ||
      echo "$p not installed: the XLIFF tests that need it are skipped"
  fi
done

# Optional referee of the XLIFF files: OmegaT's console mode translates our XLIFF from a TMX (its
# test is skipped where omegat or a Java to run it is missing), so a failure here stops nothing.
if ! dpkg -s omegat >/dev/null 2>&1; then
  echo "installing: omegat (optional, for the XLIFF test with OmegaT)"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends omegat ||
    { $sudo_cmd apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
        omegat; } ||
    echo "omegat not installed: the XLIFF test with OmegaT is skipped"
fi
