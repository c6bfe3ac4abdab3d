#!/usr/bin/env bash
# Builds the fuzz targets when needed, writes the seed corpora, and runs one target (or all, one
# after the other) for the given number of seconds.
#
#   fuzz/run.sh TARGET SECONDS     TARGET: one of HMR_FUZZ_TARGETS (CMakeLists.txt), or all
#
# Corpus:    build-fuzz/corpus/TARGET (kept between runs; the seeds are read from build-fuzz/seeds)
# Findings:  build-fuzz/artifacts/TARGET/crash-*, leak-*, timeout-*, oom-*  (the run fails)
# Logs:      build-fuzz/logs/TARGET.log
# Extra libFuzzer flags can be given in FUZZ_FLAGS; JOBS sets the build's parallelism (2).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build-fuzz"
# The targets: HMR_FUZZ_TARGETS of CMakeLists.txt, the one list of them.
read -r -a targets <<<"$(sed -n 's/^ *set(HMR_FUZZ_TARGETS \(.*\))$/\1/p' "$root/CMakeLists.txt")"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz/run.sh: no HMR_FUZZ_TARGETS in CMakeLists.txt" >&2; exit 2; }

usage() {
  echo "usage: fuzz/run.sh TARGET SECONDS   (TARGET: ${targets[*]} or all)" >&2
  exit 2
}
[ $# -eq 2 ] || usage
target="$1"
seconds="$2"
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
if [ "$target" = all ]; then
  selected=("${targets[@]}")
else
  [[ " ${targets[*]} " == *" $target "* ]] || usage
  selected=("$target")
fi

# Dictionary pieces and the longest input of each target (records need room for a few 1136-byte
# records behind the 780-byte head).
dicts_of() {
  case "$1" in
    txt_load) echo txt ;;
    bin_load) echo bin ;;
    stcm) echo stcm ;;
    offset | record | layouts) echo "inject txt" ;;
    package) echo package ;;
    dict_ops) echo dict_ops ;;
    exchange_read) echo exchange ;;
    codec_escape) echo codec ;;
    inflate) echo inflate ;;
    vcdiff) echo vcdiff ;;
    scan) echo "scan stcm" ;;
    project) echo project ;;
    pattern) echo pattern ;;
    fit_escape) echo fit_escape ;;
  esac
}
max_len_of() {
  case "$1" in
    record | stcm | package | layouts | scan) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHMR_FUZZ=ON -DHMR_BUILD_TESTS=OFF >/dev/null
fi
nice -n 10 cmake --build "$build" --target fuzz -j"${JOBS:-2}"
rm -rf "$build/seeds"
"$build/fuzz_make_seeds" "$build/seeds"

status=0
for t in "${selected[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  # Targets that write files (the package and command 12's own path) flush what they write;
  # in memory that costs nothing, so their scratch goes there where the system has it.
  scratch="$build/tmp/$t"
  [ -d /dev/shm ] && [ -w /dev/shm ] && scratch="/dev/shm/hmrfuzz-$t-$$"
  mkdir -p "$corpus" "$artifacts" "$build/logs" "$build/dicts" "$scratch"
  dict="$build/dicts/$t.dict"
  : >"$dict"
  for piece in $(dicts_of "$t"); do cat "$root/fuzz/dicts/$piece.dict" >>"$dict"; done
  log="$build/logs/$t.log"
  echo "== fuzz_$t for ${seconds}s (log: $log)"
  # Paths are absolute: the package target works inside a folder of its own.
  set +e
  TMPDIR="$scratch" nice -n 10 "$build/fuzz_$t" "$corpus" "$build/seeds/$t" \
    -dict="$dict" -max_total_time="$seconds" -max_len="$(max_len_of "$t")" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    ${FUZZ_FLAGS:-} >"$log" 2>&1
  rc=$?
  set -e
  rm -rf "$scratch"
  grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
  if [ $rc -ne 0 ]; then
    echo "!! fuzz_$t found a problem (exit $rc); the input is in $artifacts:" >&2
    tail -n 60 "$log" >&2
    status=1
  fi
done
exit $status
