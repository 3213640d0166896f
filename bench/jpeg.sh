#!/usr/bin/env bash
# The cost of checking that each frame is one whole JPEG image, on 1920x1080 frames ffmpeg writes
# at -q:v 1 (the default), beside a copy of the same bytes.
# Usage: bench/jpeg.sh [ROUNDS]   default: 20 rounds, the fastest counts
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages g++ ffmpeg
rounds=${1:-20}
work=$PWD/build-bench/jpeg-work
rm -rf "$work" && mkdir -p "$work/frames"
g++ -O2 -std=c++17 -I. -o "$work/jpeg_check" bench/jpeg_check.cc frame_pack/jpeg.cc
ffmpeg -v error -f lavfi -i testsrc=duration=2:size=1920x1080:rate=30 -q:v 1 \
  "$work/frames/frame%05d.jpg"
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
"$work/jpeg_check" "$rounds" "$work"/frames/*.jpg
