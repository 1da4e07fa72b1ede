#!/usr/bin/env bash
# Builds the fuzz targets into build-fuzz (clang, EKM_FUZZ=ON), replays each committed corpus once
# (the regression inputs), then fuzzes each target for the given seconds (default 30) on a copy of
# its corpus, so the committed corpus does not grow. Fails when any target finds a crash, a
# sanitizer report, a leak, a hang or a violated property; the reproducer is kept in
# build-fuzz/fuzz-findings/<target>/.
#   fuzz/run.sh [seconds-per-target] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
shift || true
build=build-fuzz
jobs="${FUZZ_BUILD_JOBS:-4}"

CC=clang CXX=clang++ cmake -S . -B "$build" -DEKM_FUZZ=ON -DEKM_BUILD_TESTS=OFF -DEKM_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*Fuzzer.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_odr_violation=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

ctest --test-dir "$build/fuzz" --output-on-failure -L fuzz

failed=()
for target in "${targets[@]}"; do
  work="$build/fuzz-work/$target"
  findings="$build/fuzz-findings/$target"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  cp -r "fuzz/corpus/$target/." "$work/"
  echo "== $target: ${seconds}s"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" 2>"$build/fuzz-work/$target.log"; then
    tail -n 60 "$build/fuzz-work/$target.log"
    failed+=("$target")
  else
    grep -E "^stat::number_of_executed_units" "$build/fuzz-work/$target.log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz findings in: ${failed[*]} (inputs in $build/fuzz-findings/)"
  exit 1
fi
echo "No findings."
