#!/usr/bin/env bash
# Runs each fuzzer for a bounded time on a scratch copy of its corpus, the fuzzers side by side.
# Usage: tools/fuzz.sh BUILD_DIR [SECONDS]   (BUILD_DIR configured with -DFRAMEPACK_FUZZ=ON)
# A crashing input is left in BUILD_DIR/fuzz-artifacts: add it to tests/fuzz/corpus/NAME/ so that it
# stays a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=${2:-60}
mkdir -p "$build/fuzz-artifacts"
fuzzers=(command_line pack_reader jpeg)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Returns the fuzzer's exit status after its run on a scratch corpus.
fuzz() {
  local fuzzer=$1 corpus status=0
  corpus=$(mktemp -d)
  cp tests/fuzz/corpus/$fuzzer/* "$corpus/"
  "$build/tests/${fuzzer}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$fuzzer-" "$corpus" >"$logs/$fuzzer" 2>&1 || status=$?
  rm -rf "$corpus"
  return "$status"
}

pids=()
for fuzzer in "${fuzzers[@]}"; do
  echo "Fuzzing $fuzzer for $seconds seconds"
  fuzz "$fuzzer" &
  pids+=($!)
done
failed=0
for i in "${!fuzzers[@]}"; do
  fuzzer=${fuzzers[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' \
    "$logs/$fuzzer" | sed "s/^/$fuzzer: /" || true
  if [ "$status" != 0 ]; then
    echo "The $fuzzer fuzzer failed; its input is in $build/fuzz-artifacts"
    failed=1
  fi
done
exit "$failed"
