#!/usr/bin/env bash
# A round trip on the sample game files: extract the texts, translate them through a PO file,
# import them as dictionaries ready to inject, inject them and show the patched bytes; then
# unpack, edit and rebuild a package.
# Runs in out/demo/ (made afresh); the samples in examples/samples/ are only read.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${HMR_BUILD:-$root/build}
# A relative HMR_BUILD is taken from the folder the demo was started in: the demo moves on.
case $build in /*) ;; *) build=$PWD/$build ;; esac
hmrtext=$build/hmrtext
hmrdict=$build/hmrdict
work=$root/out/demo

rm -rf "$work" && mkdir -p "$work" && cd "$work"
cp "$here"/samples/* .

say() { printf '\n== %s\n' "$*"; }
# Lists the strings that begin in a byte range of ORIGINAL (decimal START and LENGTH), each with
# its offset and the string found at that offset in FILE; GBK shown as UTF-8 for this terminal.
show_strings() {  # ORIGINAL FILE START LENGTH
  perl -e '
    sub slurp { local $/; open my $f, "<:raw", $_[0] or die "$_[0]: $!"; return scalar <$f> }
    my ($o, $n) = (slurp($ARGV[0]), slurp($ARGV[1])); my ($s, $len) = @ARGV[2, 3];
    for (my $p = $s; $p < $s + $len && $p < length $o;) {
      my $e = index($o, "\0", $p); $e = length $o if $e < 0;
      if ($e > $p) { my $z = index($n, "\0", $p); $z = length $n if $z < 0;
                     printf "   %08X  %s\n", $p, substr($n, $p, $z - $p) }
      $p = $e + 1 }' "$@" | iconv -f GBK -t UTF-8 -c
}
# Translates a dictionary as a translator would: exports its game texts to a PO file (UTF-8,
# one unit per distinct text), fills in the translations of translations.tsv (a stand-in for a
# PO editor or a spreadsheet), and imports the PO file back over the dictionary: translated
# entries only, converted to GBK and sorted, ready to inject.
translate() {  # DICT.txt
  local po=${1%.txt}.po
  "$hmrdict" export "$1" "$po"
  awk -F '\t' 'NR == FNR { tr[$1] = $2; next }
    /^msgid "/ { id = substr($0, 8, length($0) - 8) }
    /^msgstr ""$/ && (id in tr) { $0 = "msgstr \"" tr[id] "\"" }
    { print }' "$here/translations.tsv" "$po" >"${po%.po}.filled.po"
  "$hmrdict" import "${po%.po}.filled.po" "$1" 2>&1 | sed 's/^/   /'
}

say "1. Extract the packed strings at 0x20..0x5D of strings.bin (command 7)"
"$hmrtext" 7 strings.bin 20 3D strings.txt
sed -n '1,16p' strings.txt | tr -d '\r' | sed 's/^/   /'
echo "   ..."

say "2. Translate through a PO file (export, fill in, import), and check the dictionary"
translate strings.txt
sed -n '/^msgid "Hello/,/^msgstr/p' strings.filled.po | sed 's/^/   /'
"$hmrdict" check strings.txt | sed 's/^/   /' || true

say "3. Inject (command 8, no alignment) into strings.new.bin"
"$hmrtext" 8 strings.bin 20 3D strings.txt strings.new.bin 0
echo "   before:"; show_strings strings.bin strings.bin 32 61
echo "   after:"; show_strings strings.bin strings.new.bin 32 61
echo "   too long to fit, listed in log.log:"; sed 's/^/     /' log.log | tr -d '\r'

say "4. Slot table: extract (command 2), translate, inject (command 6)"
"$hmrtext" 2 slots.bin 18 10 slots.txt
translate slots.txt
"$hmrtext" 6 slots.bin 18 10 slots.txt slots.new.bin
show_strings slots.bin slots.new.bin 16 144
echo "   the bytes:"; od -A x -t x1 -v slots.new.bin | sed 's/^/   /'

say "5. Record table: extract (command 10), translate, inject (command 11)"
"$hmrtext" 10 records.bin records.txt
translate records.txt
"$hmrtext" 11 records.bin records.txt records.new.bin
show_strings records.bin records.new.bin 780 2272

say "6. STCM script: texts (command 1), written back (command 12), code table (command 3)"
texts_of() { grep -a -A1 'tarnu_res_ENG_Start' "$1" | tr -d '\r' | grep -a -v -e '^--$' -e 'tarnu_res'; }
"$hmrtext" 1 script.stcm script.txt
cp script.txt script.orig.txt  # in file order, for the comparison below
translate script.txt && "$hmrdict" sort script.txt script.sorted.txt
"$hmrtext" 12 script.stcm script.sorted.txt script.new.stcm
"$hmrtext" 1 script.new.stcm script.new.txt
echo "   the texts, and what command 1 finds in script.new.stcm (same size, same places):"
paste <(texts_of script.orig.txt) <(texts_of script.new.txt) | iconv -f GBK -t UTF-8 |
  awk -F'\t' '{ printf "   %-16s %s\n", $1, $2 }'
[ "$(stat -c %s script.stcm)" = "$(stat -c %s script.new.stcm)" ] &&
  [ "$(texts_of script.orig.txt | wc -l)" = "$(texts_of script.new.txt | wc -l)" ] &&
  echo "   same size, every entry found again"
echo "   too long for its text area, listed in log.log: $(tail -n 1 log.log | tr -d '\r')"
echo "   code table (V and S of each entry in hex, then the table's end; from a terminal it pauses):"
"$hmrtext" 3 script.stcm codetable.txt </dev/null | paste -sd' ' | sed 's/^/   /'

say "7. Package: list (command 13), unpack (command 9), edit a member, rebuild (command 4)"
echo "   kind, stored size, unpacked size, offset and path of every member:"
"$hmrtext" 13 game.pak | sed 's/^/   /'
"$hmrtext" 9 game.pak unpacked 2>&1 | iconv -f GBK -t UTF-8 | sed 's/^/   /'
( cd unpacked && find . -type f | sort | sed 's/^/   /' )
mkdir -p replace/text
sed 's/was whole/is mended/' unpacked/text/story.txt >replace/text/story.txt
"$hmrtext" 4 game.pak replace game.new.pak 2>&1 | sed 's/^/   /'
ls -l game.pak game.new.pak | awk '{print "   " $5, $9}'
echo "   the replaced member is stored as it is; unpacking the rebuilt package gives back the"
echo "   edited file and the members carried over, unchanged:"
"$hmrtext" 13 game.new.pak | sed 's/^/   /'
"$hmrtext" 9 game.new.pak unpacked-new 2>&1 | iconv -f GBK -t UTF-8 | sed 's/^/   /'
cmp replace/text/story.txt unpacked-new/text/story.txt &&
  cmp unpacked/readme.txt unpacked-new/readme.txt &&
  cmp unpacked/data/numbers.bin unpacked-new/data/numbers.bin &&
  echo "   text/story.txt is the edited file; readme.txt and data/numbers.bin: identical"

say "8. A whole game: one project file, extract-all, translate, inject-all (dry run first)"
mkdir -p game/samples && cp "$here"/game.toml game/ &&
  cp records.bin slots.bin strings.bin script.stcm game/samples/
sed -n '/^\[\[files\]\]/,$p' game/game.toml | sed 's/^/   /'
"$hmrtext" extract-all game/game.toml game.txt 2>&1 | sed 's/^/   /'
grep -a -m 3 -A1 'tarnu_res_Remark00_Start' game.txt | grep -a -v -e '^--$' -e 'tarnu_res' |
  tr -d '\r' | sed 's/^/   remark: /'
translate game.txt
echo "   the dry run: the fit report on standard output, nothing written (exit code 1: too long)"
"$hmrtext" inject-all --dry-run game/game.toml game.txt 2>/dev/null | sed 's/^/   /' || true
"$hmrtext" inject-all game/game.toml game.txt patched 2>&1 | sed 's/^/   /'
( cd patched && find . -type f | sort | sed 's/^/   /' )
cmp patched/samples/slots.bin slots.new.bin && cmp patched/samples/records.bin records.new.bin &&
  echo "   patched/samples/slots.bin and patched/samples/records.bin: the bytes of commands 6 and 11 above"

say "Done: everything is in $work"
