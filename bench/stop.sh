#!/usr/bin/env bash
# How soon a frame that must not be packed ends the run: framepack with -c:v png (ffmpeg writes
# PNG frames) on a 60 s 1920x1080 clip, beside ffmpeg writing that clip's first frame alone, the
# least any run takes to see one frame. Medians of RUNS rounds.
# Usage: bench/stop.sh [RUNS] [FRAMEPACK]   defaults: 5 rounds, the release build
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages cmake g++ make ffmpeg coreutils
runs=${1:-5}

build=$PWD/build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRAMEPACK_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
framepack=$(realpath "${2:-$build/framepack}")
work=$build/stop-work
rm -rf "$work/lib" && mkdir -p "$work/lib"
ln -s "$(command -v ffmpeg)" "$work/lib/ffmpeg.exe"
if [ ! -f "$work/clip.mp4" ]; then
  echo "Making the clip (testsrc2, 1920x1080, 30 fps, 60 s, libx264)"
  ffmpeg -v error -y -f lavfi -i testsrc2=duration=60:size=1920x1080:rate=30 -c:v libx264 \
    -pix_fmt yuv420p "$work/clip.mp4"
fi

# Prints the milliseconds a command takes in $work.
milliseconds() {
  local start end
  start=$(date +%s%N)
  (cd "$work" && "$@" >/dev/null 2>&1) || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

: >"$work/F" && : >"$work/O"
for round in $(seq "$runs"); do
  milliseconds "$framepack" clip.mp4 bad.bin -c:v png >>"$work/F"
  milliseconds ffmpeg -v error -y -i clip.mp4 -frames:v 1 -c:v png one.png >>"$work/O"
done
(cd "$work" && "$framepack" clip.mp4 bad.bin -c:v png 2>/dev/null | tail -n 1) || true
echo "framepack to its failure: $(median <"$work/F") ms; ffmpeg's first frame alone:" \
  "$(median <"$work/O") ms; $runs rounds, medians"
