#!/usr/bin/env bash
# Makes each package of the build tree with cpack in a temporary folder and checks its name and
# the files it holds: the two executables, the pack reader's header and CMake package, the README
# with docs/reading-packs.md and docs/reliability.md beside it, the licence and the manual pages
# (as text in the Windows zip), the Debian package's copyright and changelog, nothing else (no
# ffmpeg). lintian must find nothing in the Debian package, errors and warnings alike.
# usage: package_test.sh BUILD_DIR VERSION GENERATOR...   (ZIP for the Windows build, TGZ, DEB)
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd) version=$2
shift 2

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

out=$(mktemp -d "${TMPDIR:-/tmp}/framepack-package-XXXXXX")
trap 'rm -rf "$out"' EXIT
for generator in "$@"; do
  man=(share/man/man1/framepack.1.gz share/man/man1/framepack-inspect.1.gz)
  debian=()
  case $generator in
    ZIP)
      file=framepack-$version-win64.zip top=framepack-$version-win64/ exe=.exe
      man=(share/doc/framepack/framepack.txt share/doc/framepack/framepack-inspect.txt)
      ;;
    TGZ) file=framepack-$version-Linux.tar.gz top=framepack-$version-Linux/ exe="" ;;
    DEB)
      if ! command -v dpkg-shlibdeps >/dev/null; then
        echo "skipped: cpack -G DEB needs dpkg-shlibdeps (package dpkg-dev) for the dependencies"
        exit 77
      fi
      if ! command -v lintian >/dev/null; then
        echo "skipped: the Debian package is checked by lintian (package lintian)"
        exit 77
      fi
      file=framepack_${version}_$(dpkg --print-architecture).deb top=./usr/ exe=""
      debian=(share/doc/framepack/copyright share/doc/framepack/changelog.gz)
      ;;
    *) fail "no check for $generator" ;;
  esac
  cpack -G "$generator" -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 ||
    fail "cpack -G $generator: $(cat "$out/cpack.log")"
  [ -f "$out/$file" ] || fail "cpack -G $generator made no $file: $(ls "$out")"
  if [ "$generator" = DEB ]; then
    listing=$(dpkg-deb --fsys-tarfile "$out/$file" | tar -t)
    fields=$(dpkg-deb -f "$out/$file" Package Version)
    [ "$fields" = $'Package: framepack\nVersion: '"$version" ] || fail "$file says: $fields"
  else
    listing=$(cd "$out" && cmake -E tar tf "$file")
  fi
  held=$(printf '%s\n' "$listing" | grep -v '/$' | sort)
  expected=$(printf '%s\n' "${top}bin/framepack$exe" "${top}bin/framepack-inspect$exe" \
    "${top}include/framepack/reader.h" "${top}share/cmake/framepack/framepack-config.cmake" \
    "${top}share/cmake/framepack/framepack-config-version.cmake" \
    "${top}share/cmake/framepack/framepack-targets.cmake" \
    "${top}share/doc/framepack/LICENSE" "${top}share/doc/framepack/README.md" \
    "${top}share/doc/framepack/docs/reading-packs.md" \
    "${top}share/doc/framepack/docs/reliability.md" \
    "${man[@]/#/$top}" ${debian[@]+"${debian[@]/#/$top}"} | sort)
  [ "$held" = "$expected" ] || fail "$file holds"$'\n'"$held"
  echo "$file holds the executables, the reader, the README, the pages for players and on" \
    "reliability, the licence and the manual pages"
  # Each system's page speaks its own paths and set-up: the zip's text Windows', man's Linux'.
  page=
  case $generator in
    ZIP)
      page=$(cd "$out" && cmake -E tar xf "$file" "${top}${man[0]}" && tr -d '\r' <"${top}${man[0]}")
      own=('copy C:\ffmpeg\bin\ffmpeg.exe lib\ffmpeg.exe' 'framepack --help|-h|/?')
      foreign=('ln -s' 'lib/ffmpeg.exe')
      ;;
    TGZ)
      if command -v groff >/dev/null; then
        page=$(cd "$out" && cmake -E tar xf "$file" "${top}${man[0]}" &&
          gzip -dc "${top}${man[0]}" | groff -man -Tascii -P-cbou -rLL=200n)
      fi
      own=('ln -s "$(command -v ffmpeg)" lib/ffmpeg.exe' 'framepack --help|-h' 'lib/ffmpeg.exe')
      foreign=('lib\ffmpeg.exe' '/?' 'copy ')
      ;;
  esac
  if [ -n "$page" ]; then
    for text in "${own[@]}"; do
      grep -qF -- "$text" <<<"$page" || fail "the page of $file lacks: $text"
    done
    for text in "${foreign[@]}"; do
      ! grep -F -- "$text" <<<"$page" | grep -v 'on Windows, /?' | grep -q . ||
        fail "the page of $file holds: $(grep -F -- "$text" <<<"$page")"
    done
    echo "the manual page of $file shows its own system's set-up"
  fi
  if [ "$generator" = DEB ]; then
    # A new version needs its entry in packaging/deb/changelog.
    entry=$(dpkg-deb --fsys-tarfile "$out/$file" |
      tar -xO ./usr/share/doc/framepack/changelog.gz | gzip -dc | head -n 1)
    [ "$entry" = "framepack ($version) unstable; urgency=medium" ] ||
      fail "the changelog's latest entry is: $entry"
    # lintian warns when run as root, on standard error; what it finds is on standard output.
    findings=$(lintian --no-cfg --fail-on error,warning "$out/$file" 2>/dev/null) ||
      fail "lintian finds in $file:"$'\n'"$findings"
    echo "lintian finds no error and no warning in $file"
  fi
done
