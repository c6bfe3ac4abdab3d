#!/usr/bin/env bash
# Builds the Windows zip (build-win/hmrtext-win64.zip, CPack) and checks what a user unpacks:
# exactly the two executables, the short Windows README, the sample game and its project file,
# each the tree's own bytes; then, under wine, the project file run from the unpacked folder as
# its README says, which must give the dictionary the Linux build (build/) gives.
# Needs the Windows build in build-win/ and wine set up as scripts/test-windows.sh sets it up.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
export WINEPREFIX="${WINEPREFIX:-$root/build-win/wine}" WINEDEBUG=-all

cmake --build build-win --target package >/dev/null
zip=build-win/hmrtext-win64.zip
top=hmrtext-win64

fail() {
  echo "check-windows-zip: $*" >&2
  exit 1
}

expected=$( (printf '%s\n' README.txt game.toml hmrtext.exe hmrdict.exe
  git ls-files examples/samples | sed 's|^examples/||') | sort)
listed=$(cmake -E tar tf "$zip" | grep -v '/$' | sed "s|^$top/||" | sort)
[ "$listed" = "$expected" ] ||
  fail "$zip holds other files than it should:"$'\n'"$(diff <(echo "$expected") <(echo "$listed"))"

work=out/windows-zip
rm -rf "$work" && mkdir -p "$work"
(cd "$work" && cmake -E tar xf "$root/$zip")
unpacked=$work/$top
cmp packaging/windows/README.txt "$unpacked/README.txt" || fail "README.txt is not the Windows README"
cmp examples/game.toml "$unpacked/game.toml" || fail "game.toml is not examples/game.toml"
for f in $(git ls-files examples/samples); do
  cmp "$f" "$unpacked/${f#examples/}" || fail "${f#examples/} differs from the tree's"
done

# The README's first steps, in the unpacked folder.
export SOURCE_DATE_EPOCH=1772914500
(cd "$unpacked" && "$wine" ./hmrtext.exe 13 'samples\game.pak' >/dev/null &&
  "$wine" ./hmrtext.exe extract-all game.toml game.txt 2>/dev/null) ||
  fail "the unpacked tools did not run the sample game"
build/hmrtext extract-all examples/game.toml "$work/linux.txt" 2>/dev/null
cmp "$work/linux.txt" "$unpacked/game.txt" ||
  fail "extract-all of the unpacked game.toml differs from the Linux build's"
echo "check-windows-zip: $zip holds $(echo "$listed" | wc -l) files as it should, and its sample game works"
