#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, checks what went there, and converts a clip
# made by ffmpeg with the installed framepack, checking the pack with the installed
# framepack-inspect. The Windows executables (and ffmpeg.exe) run under the emulator given.
# usage: install_test.sh BUILD_DIR VERSION FFMPEG [EMULATOR...]
set -euo pipefail
export LC_ALL=C
build=$1 version=$2 ffmpeg=$3
shift 3
exe=""
[ $# -gt 0 ] && exe=.exe

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/framepack-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/root" >/dev/null

# The manual pages: gzipped for man, or as text on Windows, which has no man.
if [ -n "$exe" ]; then
  pages=(share/doc/framepack/framepack.txt share/doc/framepack/framepack-inspect.txt)
else
  pages=(share/man/man1/framepack.1.gz share/man/man1/framepack-inspect.1.gz)
fi
installed=$(cd "$prefix/root" && find . -type f | sort)
expected=$(printf '%s\n' "./bin/framepack$exe" "./bin/framepack-inspect$exe" \
  ./include/framepack/reader.h ./share/cmake/framepack/framepack-config.cmake \
  ./share/cmake/framepack/framepack-config-version.cmake \
  ./share/cmake/framepack/framepack-targets.cmake \
  ./share/doc/framepack/LICENSE ./share/doc/framepack/README.md \
  ./share/doc/framepack/docs/reading-packs.md ./share/doc/framepack/docs/reliability.md \
  "${pages[@]/#/./}" | sort)
[ "$installed" = "$expected" ] || fail "installed files are"$'\n'"$installed"
for page in "${pages[@]}"; do
  if [ -n "$exe" ]; then
    text=$(tr -d '\r' <"$prefix/root/$page")
  else
    warnings=$(man --warnings -E UTF-8 -l "$prefix/root/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns of $page: $warnings"
    text=$(MANWIDTH=80 man -E ascii -l "$prefix/root/$page" 2>/dev/null | col -b)
  fi
  headings=$(printf '%s\n' "$text" | grep -E '^[A-Z][A-Z ]+$' | tr '\n' ,)
  case $page in
    *framepack-inspect*) wanted=NAME,SYNOPSIS,DESCRIPTION,OPTIONS,"EXIT STATUS",EXAMPLES,"SEE ALSO", ;;
    *) wanted=NAME,SYNOPSIS,DESCRIPTION,OPTIONS,"EXIT STATUS",FILES,ENVIRONMENT,NOTES,"FRAME PACK",EXAMPLES,"SEE ALSO", ;;
  esac
  [ "$headings" = "$wanted" ] || fail "$page has the sections $headings"
done
for doc in README.md docs/reading-packs.md docs/reliability.md; do
  cmp -s "$prefix/root/share/doc/framepack/$doc" "$(dirname "$0")/../$doc" ||
    fail "the installed $doc differs from the source's"
done

work=$prefix/work
mkdir -p "$work/lib"
ln -s "$ffmpeg" "$work/lib/ffmpeg.exe"
cd "$work"
"$@" lib/ffmpeg.exe -v error -f lavfi -i testsrc=duration=1:size=64x48:rate=10 \
  -c:v mpeg4 clip.mp4 </dev/null 2>/dev/null || fail "ffmpeg could not make the sample clip"

out=$("$@" "$prefix/root/bin/framepack$exe" clip.mp4 clip.pack -loglevel error </dev/null) ||
  fail "the installed framepack exited with $?: $out"
[ "$(printf '%s' "$out" | tr -d '\r' | tail -n 1)" = "Converted successful!" ] ||
  fail "the installed framepack printed: $out"
[ ! -e lib/temp ] || fail "the scratch folder is still there"

json=$("$@" "$prefix/root/bin/framepack-inspect$exe" clip.pack --json) ||
  fail "the installed framepack-inspect refused the pack: $json"
case "$json" in
  '{"frame_count": 10, "pack_size": '*) ;;
  *) fail "the installed framepack-inspect described the pack as: $json" ;;
esac
for program in framepack framepack-inspect; do
  version_line=$("$@" "$prefix/root/bin/$program$exe" --version | tr -d '\r')
  [ "$version_line" = "$program $version" ] || fail "$program --version printed: $version_line"
done
echo "installed, converted and inspected: $json"
