#!/usr/bin/env bash
# framepack in a memory limit, as on a small board, on a disk of its own: the bytes written to
# the device per byte of the pack, beside ffmpeg writing the frames into a folder and ffmpeg
# writing one image2pipe stream and then syncing it; the wall time of each; and the most frame
# files lib/temp held while framepack ran. The disk is an ext4 image on a loop device, the limit a
# memory cgroup; both need root, and the case is skipped, saying why, where either is refused.
# Usage: bench/memory.sh [RUNS] [SECONDS] [LIMIT_MB] [FRAMEPACK]
#   defaults: 2 runs, a 60 s 1920x1080 clip at 30 fps of ffmpeg's testsrc2 (about 115 KB a frame
#   at -q:v 1, framepack's default), 192 MB
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages cmake g++ make ffmpeg coreutils e2fsprogs mount util-linux
runs=${1:-2}
seconds=${2:-60}
limit_mb=${3:-192}

build=$PWD/build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRAMEPACK_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
g++ -O2 -o "$build/peak" bench/peak.cc
framepack=$(realpath "${4:-$build/framepack}")
work=$build/memory-work
mkdir -p "$work"
disk=$work/disk

# The memory cgroup: version 1 where the memory controller is mounted so, else version 2.
cgroup=
if [ -d /sys/fs/cgroup/memory ]; then
  cgroup=/sys/fs/cgroup/memory/framepack-bench-$$
  mkdir "$cgroup" 2>/dev/null && echo $((limit_mb << 20)) >"$cgroup/memory.limit_in_bytes" ||
    cgroup=
elif grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
  cgroup=/sys/fs/cgroup/framepack-bench-$$
  mkdir "$cgroup" 2>/dev/null && echo $((limit_mb << 20)) >"$cgroup/memory.max" || cgroup=
fi
if [ -z "$cgroup" ]; then
  echo "No memory cgroup can be made here (root and a memory controller are needed): skipped."
  exit 0
fi
loop=
cleanup() {
  mountpoint -q "$disk" && umount "$disk"
  [ -n "$loop" ] && losetup -d "$loop"
  rmdir "$cgroup" 2>/dev/null || true
}
trap cleanup EXIT
rm -f "$work/disk.img"
truncate -s 4G "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img"
mkdir -p "$disk"
if ! loop=$(losetup --find --show "$work/disk.img") || ! mount "$loop" "$disk"; then
  echo "No loop device can be mounted here (root is needed): skipped."
  loop=
  exit 0
fi
device=$(basename "$loop")

if [ ! -f "$work/clip.mp4" ] || [ "$(cat "$work/clip.seconds" 2>/dev/null)" != "testsrc2 $seconds" ]; then
  echo "Making the clip (testsrc2, 1920x1080, 30 fps, $seconds s, libx264)"
  ffmpeg -v error -y -f lavfi -i "testsrc2=duration=$seconds:size=1920x1080:rate=30" \
    -c:v libx264 -pix_fmt yuv420p "$work/clip.mp4"
  echo "testsrc2 $seconds" >"$work/clip.seconds"
fi
mkdir -p "$disk/a/lib" "$disk/b/frames" "$disk/c"
ln -sf "$(command -v ffmpeg)" "$disk/a/lib/ffmpeg.exe"

# Prints the sectors of 512 bytes written to the device so far.
sectors() { awk '{print $7}' "/sys/block/$device/stat"; }
# Runs a command in the cgroup, in a folder; prints "SECONDS BYTES_WRITTEN" and the command's
# own output, after a sync, from clean caches.
measure() {
  local folder=$1
  shift
  sync
  echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true
  local before start end after
  before=$(sectors)
  start=$(date +%s%N)
  (cd "$folder" && bash -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' _ "$cgroup" "$@")
  sync
  end=$(date +%s%N)
  after=$(sectors)
  echo "$(((end - start) / 1000000)) $(((after - before) * 512))" >&3
}

exec 3>"$work/results"
for round in $(seq "$runs"); do
  echo "Round $round of $runs"
  rm -f "$disk/a/out.pack" "$disk/c/stream.mjpeg"
  rm -rf "$disk/b/frames" && mkdir "$disk/b/frames"
  echo -n "A " >&3
  measure "$disk/a" "$build/peak" frames lib/temp "$framepack" "$work/clip.mp4" out.pack \
    >"$work/a.peak" 2>/dev/null
  echo -n "B " >&3
  measure "$disk/b" ffmpeg -v error -i "$work/clip.mp4" -q:v 1 frames/frame%05d.jpg
  echo -n "C " >&3
  measure "$disk/c" ffmpeg -v error -i "$work/clip.mp4" -q:v 1 -f image2pipe -c:v mjpeg stream.mjpeg
  echo "P $(tail -n 1 "$work/a.peak")" >&3
done
exec 3>&-

pack=$(stat -c %s "$disk/a/out.pack")
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Clip: $seconds s of testsrc2, 1920x1080 at 30 fps, pack $pack bytes; memory limit $limit_mb MB;" \
  "$runs rounds, medians"
printf '%-48s %9s %14s\n' case seconds "written/pack"
for case in A B C; do
  label=$(case $case in
    A) echo "A framepack" ;;
    B) echo "B ffmpeg writing the frames into a folder" ;;
    C) echo "C ffmpeg writing one image2pipe file, synced" ;;
  esac)
  ms=$(awk -v c=$case '$1 == c {print $2}' "$work/results" | median)
  bytes=$(awk -v c=$case '$1 == c {print $3}' "$work/results" | median)
  printf '%-48s %9.1f %14.3f\n' "$label" "$(echo "$ms / 1000" | bc -l)" \
    "$(echo "$bytes / $pack" | bc -l)"
done
echo "Most frame files lib/temp held: $(awk '$1 == "P" {print $2}' "$work/results" | sort -n | tail -1)"
awk '$1 == "P" && $3 != 0 {print "warning: framepack exited " $3}' "$work/results"
