#!/usr/bin/env bash
# Builds the Windows executables with mingw-w64 and runs the whole test suite on them under wine
# (through ctest, which starts each test with wine), then the README's round trip under wine,
# whose files must equal those of the Linux build in build/ byte for byte.
# Needs what scripts/install-deps.sh installs, and the Linux build in build/ for the comparison.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
# A wine folder of the build's own, and one wine server kept running for all the tests: starting
# one per test costs seconds each. The folder is set up first, and its server let go, since a
# server kept running would never end for the wait.
export WINEPREFIX="$root/build-win/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k || true' EXIT
# Wine's own services start with the first program and live as long as the server: started here,
# they hold none of ctest's pipes open, which would keep it waiting for a test that has ended.
"$wine" wineboot >/dev/null 2>&1 || true

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build build-win -j2
# Now and then, under load, wine fails to start a test's program: ctest sees no output at all and
# a failure. That is wine's fault, not the build's, so such tests run once more, and only a second
# failure fails the suite. A test that printed anything ran: its failure fails the suite at once.
if ! ctest --test-dir build-win --output-on-failure -j2; then
  bash scripts/unstarted-tests build-win
  echo "test-windows: running the tests wine did not start once more" >&2
  ctest --test-dir build-win --output-on-failure --rerun-failed
fi

# The round trip: the same files from both builds.
SOURCE_DATE_EPOCH=1772914500 bash examples/demo.sh >/dev/null
rm -rf out/demo-linux && mv out/demo out/demo-linux
SOURCE_DATE_EPOCH=1772914500 HMR_BUILD="$root/build-win" bash examples/demo.sh >/dev/null
diff -r out/demo-linux out/demo
echo "examples/demo.sh under wine wrote the same files as the Linux build"

# Patches across the builds, over Chinese names.
bash scripts/test-patch-windows.sh
