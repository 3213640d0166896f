#!/usr/bin/env bash
# Runs the README's command for converting over several machines as it stands, with the
# framepack of the build tree, over a few clips made by ffmpeg, twice: on this machine alone (its
# list of machines becomes "2/:", two jobs at a time here), and as shown, with an ssh that runs
# each machine's commands here, in a home folder of the machine's own, so that the videos and
# packs really go through rsync. Checks every pack with framepack-inspect, the videos byte for
# byte, the job log, and that nothing at all is left of the working folders, here or on a
# "machine"; then the README's check of the packs, which must say nothing, and name two packs
# taken away. Ten clips, so that jobs follow one another on each machine: with two jobs at a time
# on one machine, one's clean-up removed the folders the other was about to use, in 3 of 15 runs.
# usage: parallel_test.sh BUILD_DIR README FFMPEG
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd) readme=$2 ffmpeg=$3

fail() {
  echo "FAILED: $*" >&2
  # What the run left, to tell a job that failed from a pack that did not come back.
  for file in convert.log "${tmp:-.}/out.txt" "${tmp:-.}/err.txt"; do
    [ ! -f "$file" ] || { echo "--- $file" && cat "$file"; } >&2
  done
  [ ! -d packs ] || echo "--- packs: $(ls -l packs)" >&2
  exit 1
}
for tool in parallel rsync; do
  if ! command -v $tool >/dev/null; then
    echo "skipped: the command needs $tool (package $tool)"
    exit 77
  fi
done

# Prints the Nth sh block after the heading of the section.
readme_block() {
  awk -v n="$1" '/^## Converting on several machines/ { section = 1 }
    /^## / && !/several machines/ { section = 0 }
    section && /^```sh$/ { block = ++count == n; next }
    /^```$/ { if (block) exit; next }
    block { print }' "$readme"
}
command=$(readme_block 1)
check=$(readme_block 2)
case $check in
  *framepack-inspect*) ;;
  *) fail "no check of the packs after the command in the README's section: $check" ;;
esac
case $command in
  *"parallel -0 --sshlogin "*) ;;
  *) fail "no parallel command with --sshlogin in the README's section: $command" ;;
esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/framepack-parallel-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/clips"
ln -s "$ffmpeg" "$tmp/bin/ffmpeg"
# Stands in for ssh: [options] HOST [--] COMMAND..., run by a shell in the machine's home folder.
# sshd sets SHELL to the login shell, and parallel runs each job there with it: where the caller
# has none (cron, CI), a job would otherwise run nothing and still exit 0.
cat >"$tmp/bin/ssh-here" <<EOS
#!/usr/bin/env bash
while [ "\${1#-}" != "\$1" ]; do shift; done
home="$tmp/machines/\$1"
shift
[ "\${1:-}" != -- ] || shift
mkdir -p "\$home" && cd "\$home" && HOME=\$PWD SHELL=$(command -v bash) exec bash -c "\$*"
EOS
chmod +x "$tmp/bin/ssh-here"
names=(one "two words" three "four's" five six seven eight nine ten)
for i in "${!names[@]}"; do
  "$ffmpeg" -v error -f lavfi -i "testsrc=duration=1:size=64x48:rate=$((i + 2))" -c:v mpeg4 \
    "$tmp/clips/${names[$i]}.mp4" </dev/null || fail "ffmpeg could not make a clip"
done

# Returns after running the command given in a new library of the clips and checking the result.
run_and_check() {
  local how=$1 run_command=$2 library=$tmp/library-$1
  mkdir -p "$library/videos" "$tmp/home-$how"
  cp -p "$tmp/clips/"* "$library/videos/"
  # parallel keeps its own files in the home folder; the test's is a folder of its own.
  (cd "$library" && HOME=$tmp/home-$how PATH=$build:$tmp/bin:$PATH bash -c "$run_command") \
    >"$tmp/out.txt" 2>"$tmp/err.txt" ||
    fail "$how: the command exited with $?: $(cat "$tmp/out.txt" "$tmp/err.txt")"
  cd "$library"
  for i in "${!names[@]}"; do
    local name=${names[$i]} json
    cmp -s "videos/$name.mp4" "$tmp/clips/$name.mp4" || fail "$how: videos/$name.mp4 changed"
    json=$("$build/framepack-inspect" "packs/$name.pack" --json) ||
      fail "$how: packs/$name.pack: $json"
    case $json in
      "{\"frame_count\": $((i + 2)), "*) ;;
      *) fail "$how: packs/$name.pack holds: $json" ;;
    esac
  done
  [ "$(ls packs | wc -l)" = "${#names[@]}" ] || fail "$how: packs/ holds: $(ls packs)"
  # Nothing of the working folders, not even an empty folder for them.
  left=$(find . -maxdepth 1 -name 'work*')
  [ -z "$left" ] || fail "$how: working folders left: $left"
  local statuses
  statuses=$(awk -F '\t' 'NR > 1 { print $7 }' convert.log | sort | uniq -c | tr -s ' ')
  [ "$statuses" = " ${#names[@]} 0" ] || fail "$how: the job log says:"$'\n'"$(cat convert.log)"
  [ "$(grep -c '^Converted successful!$' "$tmp/out.txt")" = "${#names[@]}" ] ||
    fail "$how: the command printed: $(cat "$tmp/out.txt")"
  local said
  said=$(PATH=$build:$PATH bash -c "$check" 2>&1) || fail "$how: the check exited with $?: $said"
  [ -z "$said" ] || fail "$how: the check of the packs said: $said"
  cd "$tmp"
}

run_and_check here "$(printf '%s\n' "$command" | sed 's/--sshlogin [^ ]*/--sshlogin 2\/:/')"
echo "converted ${#names[@]} videos two at a time here, each in a working folder of its own"

run_and_check machines "$(printf '%s\n' "$command" |
  sed "s|parallel -0 --sshlogin|parallel -0 --ssh $tmp/bin/ssh-here --sshlogin|")"
hosts=$(awk -F '\t' 'NR > 1 { print $2 }' "$tmp/library-machines/convert.log" | sort -u | tr '\n' ' ')
[ "$hosts" = ": alpha beta " ] || fail "the jobs ran on: $hosts"
for machine in "$tmp/machines/"*; do
  left=$(cd "$machine" && find . -mindepth 1 ! -path './.parallel*')
  [ -z "$left" ] || fail "left on ${machine##*/}: $left"
done
echo "converted ${#names[@]} videos on alpha, beta and here, the packs brought back"

# The check names what did not come back, and only that.
cd "$tmp/library-machines"
rm "packs/four's.pack"
printf 'cut' >"packs/two words.pack"
said=$(PATH=$build:$PATH bash -c "$check" 2>/dev/null)
[ "$said" = $'not converted: videos/four\'s.mp4\nnot converted: videos/two words.mp4' ] ||
  fail "the check of the packs, two of them missing or cut, said: $said"
echo "the README's check names the two packs taken away"
