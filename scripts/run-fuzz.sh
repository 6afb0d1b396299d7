#!/usr/bin/env bash
# Runs every fuzz target of a QV_FUZZ build for a while over a working copy of
# its seeds, never over the checked-in seeds themselves.
#   scripts/run-fuzz.sh BUILD_DIR SECONDS [JOBS] [TARGET...]
# Each target keeps its growing corpus in BUILD_DIR/fuzz-work/<name>/corpus
# (the seeds are copied in before each run) and writes what it finds to
# BUILD_DIR/fuzz-work/<name>/findings/. The summary gives the executions per
# target; the exit status is 1 when any target found something.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:?build folder}
seconds=${2:-60}
jobs=${3:-1}
shift $(($# < 3 ? $# : 3))

targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in fuzz/*_fuzz.cpp; do
    name=$(basename "$src" _fuzz.cpp)
    targets+=("$name")
  done
fi

work="$build/fuzz-work"
mkdir -p "$work"

run_one() {
  local name=$1 dir="$work/$1"
  local exe="$build/fuzz/fuzz_$name"
  [[ -x "$exe" ]] || { echo "$name: $exe is missing" >"$dir.log"; return 1; }
  mkdir -p "$dir/corpus" "$dir/findings"
  # What an earlier run found is tried again first, from the corpus.
  find "$dir/findings" -type f -exec mv -t "$dir/corpus/" {} + 2>/dev/null
  # A target that gives up root for its run must still be able to file a finding.
  [[ $(id -u) -eq 0 ]] && chmod 1777 "$dir/findings"
  if [[ -d "fuzz/seeds/$name" ]]; then cp -n "fuzz/seeds/$name"/* "$dir/corpus/" 2>/dev/null; fi
  # Seconds one input may take before it counts as a hang. A settings file
  # can start the largest crew (1,000 bots) twice: about 10 s under the
  # sanitizers and coverage, linear work rather than a hang.
  local per_input=10
  [[ $name == settings_reader ]] && per_input=40
  local args=(-max_total_time="$seconds" -timeout="$per_input" -report_slow_units="$per_input" -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$dir/findings/")
  [[ -f "fuzz/dicts/$name.dict" ]] && args+=(-dict="fuzz/dicts/$name.dict")
  TZ=UTC ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$exe" "${args[@]}" "$dir/corpus" >"$dir.log" 2>&1
}
export -f run_one
export build work seconds

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

status=0
printf '%-22s %12s %8s  %s\n' target executions seconds result
for name in "${targets[@]}"; do
  log="$work/$name.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" 2>/dev/null | grep -o '[0-9]*$' | tail -1)
  time=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" 2>/dev/null | grep -o 'in [0-9]*' | grep -o '[0-9]*' | tail -1)
  found=$(ls "$work/$name/findings" 2>/dev/null | head -5 | tr '\n' ' ')
  if grep -q '^Done [0-9]* runs' "$log" 2>/dev/null && [[ -z "$found" ]]; then
    result=ok
  else
    result="FINDING ${found:-see $log}"
    status=1
  fi
  printf '%-22s %12s %8s  %s\n' "$name" "${runs:-?}" "${time:-?}" "$result"
done
exit $status
