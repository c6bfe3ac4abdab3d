#!/usr/bin/env bash
# A patch made by one build and applied by the other, over a game folder with Chinese names: the
# Linux build (build/) makes one that the Windows build (build-win/, under wine) applies and
# undoes, and the other way round; both builds must write the same patch, byte for byte.
# Run by scripts/test-windows.sh, which sets up wine; alone it needs WINEPREFIX set up as there.
set -euo pipefail
cd "$(dirname "$0")/.."
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all
linux=$PWD/build/hmrtext
windows=$PWD/build-win/hmrtext.exe
work=out/patch-windows
rm -rf "$work" && mkdir -p "$work" && cd "$work"

# The original game, and its translation with a changed, a shorter and a new file.
mkdir -p orig/数据 patched/数据 patched/新的
head -c 200000 /dev/urandom >orig/数据/对白.bin
printf '名字表 of the original' >orig/名字.bin
printf 'left alone' >orig/说明.txt
cp orig/数据/对白.bin patched/数据/对白.bin
printf '译文 in place' | dd of=patched/数据/对白.bin bs=1 seek=1000 conv=notrunc status=none
printf '名字' >patched/名字.bin
cp orig/说明.txt patched/说明.txt
printf 'a file the translation adds' >patched/新的/文件.txt

same() { diff -r "$1" "$2" >/dev/null || { echo "test-patch-windows: $1 and $2 differ" >&2; exit 1; }; }
check_patched() {
  diff -r --exclude=.hmrtext-backup patched "$1" >/dev/null ||
    { echo "test-patch-windows: $1 is not the translated game" >&2; exit 1; }
}

"$linux" make-patch orig patched patch-linux --name "中文补丁" 2>/dev/null
"$wine" "$windows" make-patch orig patched patch-windows --name "中文补丁" 2>/dev/null
same patch-linux patch-windows

# Made on Linux, applied and undone on Windows; made on Windows, applied and undone on Linux.
for way in "linux windows" "windows linux"; do
  read -r maker applier <<<"$way"
  rm -rf "游戏-$applier" && cp -r orig "游戏-$applier"
  if [ "$applier" = windows ]; then run=("$wine" "$windows"); else run=("$linux"); fi
  "${run[@]}" apply-patch "patch-$maker" "游戏-$applier" 2>/dev/null
  check_patched "游戏-$applier"
  "${run[@]}" apply-patch --undo "patch-$maker" "游戏-$applier" 2>/dev/null
  same orig "游戏-$applier"
done
echo "test-patch-windows: both builds made the same patch, and each applied and undid the other's"
