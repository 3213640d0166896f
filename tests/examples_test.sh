#!/usr/bin/env bash
# Builds the players of examples/ as their users would, against an installed framepack, and runs
# them on a pack the installed framepack made from a real clip: the C player, built for the picture
# framepack-inspect reports, must list the frames as framepack-inspect does and leave on its
# screen what ffmpeg decodes of the last frame; the Python reader must list them as
# framepack-inspect --json does. Both must refuse broken packs with exit status 1 and one line.
# usage: examples_test.sh BUILD_DIR FFMPEG
set -euo pipefail
export LC_ALL=C
examples=$(cd "$(dirname "$0")/../examples" && pwd)
build=$1 ffmpeg=$2

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

if [ ! -f /usr/include/turbojpeg.h ]; then
  echo "skipped: the C player needs libjpeg-turbo's TurboJPEG API (package libturbojpeg0-dev)"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/framepack-examples-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/root
cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir -p "$tmp/lib"
ln -s "$ffmpeg" "$tmp/lib/ffmpeg.exe"
cd "$tmp"
# 4:4:4, so that decoders need not fill in colours between samples, each as it will: libjpeg-turbo
# and ffmpeg then decode the same pixels.
lib/ffmpeg.exe -v error -f lavfi -i testsrc=duration=1:size=64x48:rate=10 -c:v mpeg4 clip.mp4 \
  </dev/null || fail "ffmpeg could not make the sample clip"
"$prefix/bin/framepack" clip.mp4 clip.pack -loglevel error -vf fps=5,scale=48:32 \
  -pix_fmt yuvj444p -q:v 3 </dev/null >/dev/null || fail "framepack could not convert the clip"
listing=$("$prefix/bin/framepack-inspect" clip.pack --extract frames)
json=$("$prefix/bin/framepack-inspect" clip.pack --json)
size=$(printf '%s' "$json" |
  python3 -c 'import json, sys; p = json.load(sys.stdin); print(p["width"], p["height"])')
read -r width height <<<"$size"
[ "$width $height" = "48 32" ] || fail "framepack-inspect --json gives the picture $size"

cc -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -I "$prefix/include" -DSCREEN_WIDTH="$width" \
  -DSCREEN_HEIGHT="$height" "$examples/rgb565_player.c" -lturbojpeg -o player 2>log ||
  fail "building the C player: $(cat log)"
out=$(./player clip.pack screen.raw) || fail "the C player refused the pack: $out"
expected=$(printf '%s\n' "$listing" | grep -v '^picture: ')
[ "$out" = "$expected" ] ||
  fail "the C player listed"$'\n'"$out"$'\n'"framepack-inspect"$'\n'"$expected"
# ffmpeg's decoding of the last frame, made RGB565: every channel within one step of the player's.
lib/ffmpeg.exe -v error -i frames/frame00005.jpg -f rawvideo -pix_fmt rgb24 reference.rgb \
  </dev/null || fail "ffmpeg could not decode the last frame"
python3 - screen.raw reference.rgb <<'PY' || fail "the C player's screen is not the last frame"
import struct, sys
screen = open(sys.argv[1], "rb").read()
reference = open(sys.argv[2], "rb").read()
assert len(screen) * 3 == len(reference) * 2, "sizes differ"
for i in range(len(screen) // 2):
    (pixel,) = struct.unpack_from("<H", screen, 2 * i)
    r, g, b = reference[3 * i : 3 * i + 3]
    shown = (pixel >> 11, pixel >> 5 & 63, pixel & 31)
    wanted = (r >> 3, g >> 2, b >> 3)
    assert all(abs(s - w) <= 1 for s, w in zip(shown, wanted)), f"pixel {i}: {shown}, {wanted}"
PY

out=$(python3 "$examples/list_frames.py" clip.pack) ||
  fail "the Python reader refused the pack: $out"
python3 - "$out" "$json" <<'PY' || fail "the Python reader listed $out"
import json, sys
listed, inspected = json.loads(sys.argv[1]), json.loads(sys.argv[2])
frames = [{"offset": f["offset"], "size": f["size"]} for f in inspected["frames"]]
assert listed == {"frame_count": inspected["frame_count"], "pack_size": inspected["pack_size"],
                  "frames": frames}
PY

# Broken packs: cut short, left by a run that was killed (count 0), and a frame no decoder takes,
# which only the C player, looking into the frames, refuses.
pack_size=$(wc -c <clip.pack)
head -c $((pack_size - 1)) clip.pack >cut.pack
{ printf '\0\0\0\0'; tail -c +5 clip.pack; } >killed.pack
printf '\1\0\0\0\7\0\0\0\4\0\0\0no jpeg' >text.pack
# check_refusal PROGRAM PACK LINE COMMAND...: LINE is a pattern for the one line it says.
check_refusal() {
  local program=$1 pack=$2 line=$3 status=0 out
  out=$("${@:4}" "$pack" 2>&1 >/dev/null) || status=$?
  [ "$status" = 1 ] || fail "the $program exited with $status on $pack"
  [[ "$out" != *$'\n'* && "$out" == $line ]] || fail "the $program said of $pack: $out"
}
for program in "C player" "Python reader"; do
  run=(./player)
  [ "$program" = "Python reader" ] && run=(python3 "$examples/list_frames.py")
  check_refusal "$program" cut.pack \
    "cut.pack: not a sound frame pack: a frame runs past the end of the file" "${run[@]}"
  check_refusal "$program" killed.pack \
    "killed.pack: not a sound frame pack: bytes follow the last counted record" "${run[@]}"
done
check_refusal "C player" text.pack "text.pack: frame 1 cannot be shown: it cannot be decoded: ?*" \
  ./player
python3 "$examples/list_frames.py" text.pack >/dev/null ||
  fail "the Python reader refused text.pack"
echo "the C player and the Python reader read the pack as framepack-inspect does, and refuse broken ones"
