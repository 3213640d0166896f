#!/usr/bin/env bash
# framepack's listing and packing stage beside the plain C floor under it, per file: a folder of
# many small frames (100 bytes each) packed by framepack, whose stand-in ffmpeg only moves them
# into the scratch folder, and read, deleted and synced by bench/read_delete_sync.c. The stage is
# timed from the stand-in's end (bench/move_frames.cc stamps it) to framepack's.
# Usage: bench/frames.sh [RUNS] [FILES] [OTHER_FRAMEPACK]   defaults: 5 runs, 100000 files
# OTHER_FRAMEPACK, another build of framepack, runs beside it for a comparison.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages cmake g++ gcc make time coreutils
runs=${1:-5}
files=${2:-100000}
other=${3:-}

build=$PWD/build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRAMEPACK_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
g++ -O2 -static -o "$build/move_frames" bench/move_frames.cc
gcc -O2 -o "$build/read_delete_sync" bench/read_delete_sync.c
work=$build/frames-work
rm -rf "$work" && mkdir -p "$work/pack/lib" "$work/other/lib" "$work/floor"
for folder in pack other; do
  cp "$build/move_frames" "$work/$folder/lib/ffmpeg.exe"
  echo video >"$work/$folder/clip.mp4"
done
"$build/read_delete_sync" --make "$work/master" "$files"

# Runs a command in a folder; appends its microseconds to $work/NAME.
measure() {
  local name=$1 folder=$2
  shift 2
  local start end
  start=$(date +%s%N)
  (cd "$folder" && "$@" >/dev/null 2>&1 </dev/null)
  end=$(date +%s%N)
  echo "$(((end - start) / 1000))" >>"$work/$name"
}
# Runs framepack in a folder; appends the microseconds from its stand-in's end to its own.
measure_stage() {
  local name=$1 folder=$2
  shift 2
  (cd "$folder" && "$@" >/dev/null 2>&1 </dev/null)
  local end
  end=$(date +%s%N)
  echo "$(((end - $(cat "$folder/moved.ns")) / 1000))" >>"$work/$name"
}
median() { sort -n "$work/$1" | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# The median over the rounds of NAME's time divided by OTHER's.
paired() {
  paste -d' ' "$work/$1" "$work/$2" | awk '{print $1 / $2}' | sort -g |
    awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
}

rm -f "$work"/{P,O,R}
for round in $(seq "$runs"); do
  echo "Round $round of $runs"
  cp -a "$work/master" "$work/pack/made"
  measure_stage P "$work/pack" "$build/framepack" clip.mp4 out.bin
  if [ -n "$other" ]; then
    cp -a "$work/master" "$work/other/made"
    measure_stage O "$work/other" "$other" clip.mp4 out.bin
  fi
  rm -rf "$work/floor/files" && cp -a "$work/master" "$work/floor/files"
  measure R "$work/floor" "$build/read_delete_sync" files out.bin
done
[ "$(stat -c %s "$work/pack/out.bin")" = "$((4 + files * 108))" ] || echo "warning: the pack is not whole"

echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "$files files of 100 bytes; $runs rounds; medians, ratios are medians of each round's own"
printf '%-52s %10s\n' "case" "seconds"
printf '%-52s %10.3f\n' "P framepack's listing and packing stage" "$(echo "$(median P) / 1000000" | bc -l)"
[ -n "$other" ] && printf '%-52s %10.3f\n' "O other framepack, the same" "$(echo "$(median O) / 1000000" | bc -l)"
printf '%-52s %10.3f\n' "R C program: list, read, delete, sync" "$(echo "$(median R) / 1000000" | bc -l)"
printf 'P/R %.2f\n' "$(paired P R)"
if [ -n "$other" ]; then printf 'O/R %.2f\n' "$(paired O R)"; fi
