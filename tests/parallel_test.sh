#!/usr/bin/env bash
# Runs the README's command for converting over several machines as it stands, on this machine
# alone (its list of machines becomes "2/:", two jobs at a time here), over a few clips made by
# ffmpeg, with the framepack of the build tree. Checks every pack with framepack-inspect, the
# videos byte for byte, the job log, and that no working folder is left.
# usage: parallel_test.sh BUILD_DIR README FFMPEG
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd) readme=$2 ffmpeg=$3

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
if ! command -v parallel >/dev/null; then
  echo "skipped: the command needs GNU parallel (package parallel)"
  exit 77
fi

# The first sh block after the section's heading.
command=$(awk '/^## Converting on several machines/ { section = 1 }
  section && /^```sh$/ { block = 1; next }
  block && /^```$/ { exit }
  block { print }' "$readme")
case $command in
  *"--sshlogin "*) ;;
  *) fail "no command with --sshlogin in the README's section: $command" ;;
esac
local_command=$(printf '%s\n' "$command" | sed 's/--sshlogin [^ ]*/--sshlogin 2\/:/')

tmp=$(mktemp -d "${TMPDIR:-/tmp}/framepack-parallel-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/bin" "$tmp/library/videos" "$tmp/originals"
ln -s "$ffmpeg" "$tmp/bin/ffmpeg"
cd "$tmp/library"
names=(one "two words" three "four's" five)
for i in "${!names[@]}"; do
  "$ffmpeg" -v error -f lavfi -i "testsrc=duration=1:size=64x48:rate=$((i + 2))" -c:v mpeg4 \
    "videos/${names[$i]}.mp4" </dev/null || fail "ffmpeg could not make a clip"
done
cp -p videos/* "$tmp/originals/"

# parallel keeps its own files in the home folder; the test's is a folder of its own.
HOME=$tmp/home PATH=$build:$tmp/bin:$PATH bash -c "$local_command" >"$tmp/out.txt" 2>"$tmp/err.txt" ||
  fail "the command exited with $?: $(cat "$tmp/out.txt" "$tmp/err.txt")"

for i in "${!names[@]}"; do
  name=${names[$i]}
  cmp -s "videos/$name.mp4" "$tmp/originals/$name.mp4" || fail "videos/$name.mp4 changed"
  json=$("$build/framepack-inspect" "packs/$name.pack" --json) || fail "packs/$name.pack: $json"
  case $json in
    "{\"frame_count\": $((i + 2)), "*) ;;
    *) fail "packs/$name.pack holds: $json" ;;
  esac
done
[ "$(ls packs | wc -l)" = "${#names[@]}" ] || fail "packs/ holds: $(ls packs)"
[ -z "$(ls -A work)" ] || fail "working folders left: $(ls -A work)"
statuses=$(awk -F '\t' 'NR > 1 { print $7 }' convert.log | sort | uniq -c | tr -s ' ')
[ "$statuses" = " ${#names[@]} 0" ] || fail "the job log says:"$'\n'"$(cat convert.log)"
[ "$(grep -c '^Converted successful!$' "$tmp/out.txt")" = "${#names[@]}" ] ||
  fail "the command printed: $(cat "$tmp/out.txt")"
echo "converted ${#names[@]} videos two at a time, each in a working folder of its own"
