#!/usr/bin/env bash
# Compiles the C samples of the page for player authors as the page has them: its ```c blocks,
# with the ```c posix or the ```c windows ones for the system given, taken in order as one file,
# with every compiler given, -std=c99 -O2 -Wall -Wextra -Wpedantic, no warning allowed but for
# functions left unused. For posix it also checks the reader's size that the page gives on 64-bit
# systems, 32-bit ARM and 32-bit x86, with clang for each target.
# usage: reading_packs_test.sh PAGE INCLUDE_DIR SYSTEM CC...   (SYSTEM posix or windows)
set -euo pipefail
export LC_ALL=C
page=$1 include=$2 system=$3
shift 3

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/framepack-samples-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# #line keeps the page's own line numbers in what a compiler says.
awk -v wanted="$system" '
  /^```/ {
    if (inside) { inside = 0; next }
    if ($0 == "```c" || $0 == "```c " wanted) {
      inside = 1
      blocks++
      printf "#line %d \"%s\"\n", NR + 1, FILENAME
      next
    }
  }
  inside { print }
  END { if (blocks < 4) exit 1 }' "$page" >"$tmp/samples.c" ||
  fail "$page holds too few C samples for $system"
for cc in "$@"; do
  "$cc" -std=c99 -O2 -Wall -Wextra -Wpedantic -Wno-unused-function -Werror -I "$include" \
    -c "$tmp/samples.c" -o "$tmp/samples.o" 2>"$tmp/log" || fail "$cc: $(cat "$tmp/log")"
  echo "$cc: the samples for $system compile without a warning"
done

if [ "$system" = posix ]; then
  cat >"$tmp/sizes.c" <<'SIZES'
#include <framepack/reader.h>
typedef char reader_bytes[sizeof(framepack_reader) == READER ? 1 : -1];
typedef char frame_bytes[sizeof(framepack_frame) == FRAME ? 1 : -1];
SIZES
  for target in "x86_64-linux-gnu 56 24" "arm-none-eabi 48 24" "i386-linux-gnu 44 16"; do
    set -- $target
    clang --target="$1" -ffreestanding -fsyntax-only -I "$include" -DREADER="$2" -DFRAME="$3" \
      "$tmp/sizes.c" 2>"$tmp/log" ||
      fail "on $1 the reader and a frame are not $2 and $3 bytes: $(cat "$tmp/log")"
  done
  echo "the reader takes the bytes the page says"
fi
