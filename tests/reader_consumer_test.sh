#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds programs that read packs against it,
# as their authors would: the header alone with strict warnings as C99 and as C++17 with each
# compiler given, and a player with CMake (find_package) and with a plain compiler call. The
# player then reads a pack that the installed framepack made and must list it as
# framepack-inspect does, and must refuse the pack cut short.
# usage: reader_consumer_test.sh BUILD_DIR FFMPEG SYSTEM CC... -- CXX... [-- EMULATOR...]
#   SYSTEM is posix or win32; the first CC also builds the player, and for win32 the CMake
#   consumer is cross-built with the project's mingw-w64 toolchain file.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
build=$1 ffmpeg=$2 system=$3
shift 3
c_compilers=() cxx_compilers=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do c_compilers+=("$1"); shift; done
shift
while [ $# -gt 0 ] && [ "$1" != -- ]; do cxx_compilers+=("$1"); shift; done
[ $# -gt 0 ] && shift
exe=""
[ "$system" = win32 ] && exe=.exe

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/framepack-reader-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/root
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -f "$prefix/include/framepack/reader.h" ] || fail "no include/framepack/reader.h installed"

strict=(-Wall -Wextra -Wpedantic -Werror -Wconversion -Wsign-conversion -Wshadow -Wcast-qual)
for cc in "${c_compilers[@]}"; do
  "$cc" -std=c99 "${strict[@]}" -Wstrict-prototypes -Wmissing-prototypes -I "$prefix/include" \
    -c "$here/reader_consumer/header_check.c" -o "$tmp/check.o" 2>"$tmp/log" ||
    fail "$cc -std=c99: $(cat "$tmp/log")"
  echo "$cc -std=c99: no warning"
done
for cxx in "${cxx_compilers[@]}"; do
  "$cxx" -x c++ -std=c++17 "${strict[@]}" -Wold-style-cast -Wzero-as-null-pointer-constant \
    -I "$prefix/include" -c "$here/reader_consumer/header_check.c" -o "$tmp/check.o" \
    2>"$tmp/log" || fail "$cxx -std=c++17: $(cat "$tmp/log")"
  echo "$cxx -std=c++17: no warning"
done

# The player through find_package(framepack) and framepack::reader.
toolchain=()
if [ "$system" = win32 ]; then
  # The toolchain looks for packages in the mingw-w64 root alone, so the package is named where
  # it is, as a cross-building user names it.
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64.cmake"
    -Dframepack_DIR="$prefix/share/cmake/framepack")
fi
cmake -S "$here/reader_consumer" -B "$tmp/cmake-player" -DCMAKE_PREFIX_PATH="$prefix" \
  "${toolchain[@]}" >"$tmp/log" 2>&1 || fail "configuring the player: $(cat "$tmp/log")"
cmake --build "$tmp/cmake-player" >"$tmp/log" 2>&1 || fail "building the player: $(cat "$tmp/log")"
# The same player with nothing but the include folder.
"${c_compilers[0]}" -std=c99 -Wall -Wextra -Wpedantic -Werror -I "$prefix/include" \
  "$here/reader_consumer/player.c" "$here/reader_consumer/file_seek-$system.c" \
  -o "$tmp/plain-player$exe" $([ "$system" = win32 ] && echo -static) 2>"$tmp/log" ||
  fail "${c_compilers[0]} -I PREFIX/include: $(cat "$tmp/log")"

work=$tmp/work
mkdir -p "$work/lib"
ln -s "$ffmpeg" "$work/lib/ffmpeg.exe"
cd "$work"
"$@" lib/ffmpeg.exe -v error -f lavfi -i testsrc=duration=1:size=64x48:rate=10 \
  -c:v mpeg4 clip.mp4 </dev/null 2>/dev/null || fail "ffmpeg could not make the sample clip"
"$@" "$prefix/bin/framepack$exe" clip.mp4 clip.pack -loglevel error </dev/null >/dev/null ||
  fail "the installed framepack could not convert the clip"
listing=$("$@" "$prefix/bin/framepack-inspect$exe" clip.pack | tr -d '\r')
case "$listing" in
  "frames: 10"$'\n'"picture: 64x48, baseline, 4:2:0"$'\n'*) ;;
  *) fail "framepack-inspect listed: $listing" ;;
esac
# The player lists the frames, not their picture.
listing=$(printf '%s\n' "$listing" | grep -v '^picture: ')
head -c $(($(wc -c <clip.pack) - 1)) clip.pack >cut.pack
for player in "$tmp/cmake-player/player$exe" "$tmp/plain-player$exe"; do
  out=$("$@" "$player" clip.pack 2>&1 | tr -d '\r') || fail "$player refused the pack: $out"
  [ "$out" = "$listing" ] || fail "$player listed"$'\n'"$out"$'\n'"framepack-inspect listed"$'\n'"$listing"
  status=0
  out=$("$@" "$player" cut.pack 2>&1 | tr -d '\r') || status=$?
  [ "$status" = 1 ] || fail "$player exited with $status on a pack cut short"
  expected="cut.pack: not a sound frame pack: a frame runs past the end of the file"
  printf '%s\n' "$out" | grep -qxF "$expected" ||
    fail "$player said of a pack cut short: $out"
done
echo "players built with CMake and with ${c_compilers[0]} -I PREFIX/include read the pack as framepack-inspect does"
