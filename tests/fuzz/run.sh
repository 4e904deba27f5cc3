#!/usr/bin/env bash
# Builds the fuzz targets (clang++ with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# in their own build directory and runs each for a bounded time from its seed corpus, several at
# once. Any finding (a crash, a failed check, an input slower than 10 s, a leak) fails the run;
# its input is kept under <build>/findings/<target>/. So does a target whose seed inputs take all
# its time, as it has fuzzed nothing.
#
# Usage: tests/fuzz/run.sh [SECONDS_PER_TARGET [TARGET...]]    (default: 30 s, every target)
# Environment: SYNOVA_FUZZ_BUILD  build directory (default: <repository>/build-fuzz)
#              SYNOVA_FUZZ_JOBS   targets run at once (default: the number of processors)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
[ $# -gt 0 ] && shift
build=${SYNOVA_FUZZ_BUILD:-$repo/build-fuzz}
jobs=${SYNOVA_FUZZ_JOBS:-$(nproc)}

# Optimised, but without NDEBUG: the engine's checks of its own preconditions stay on, so that an
# input that breaks one is a finding.
cmake -S "$repo" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DSYNOVA_FUZZ=ON -DSYNOVA_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$repo"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("$name")
  done
fi

# Scratch space in memory where there is some: the targets write files on every input.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
scratch=$(mktemp -d "$base/synova-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Started as root, the dialogue target drops to an unprivileged user, who must reach all this.
[ "$(id -u)" -eq 0 ] && chown 65534:65534 "$scratch"

fuzz_one() {
  local target=$1 work=$scratch/$1
  mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
  cp "$repo/tests/fuzz/corpus/$target/"* "$work/corpus/"
  [ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$work"
  # A session of its own: no controlling terminal for a typed name to reach.
  # A target's own flags, if any, are in tests/fuzz/<target>.flags.
  local flags=()
  [ -f "$repo/tests/fuzz/$target.flags" ] && read -r -a flags <"$repo/tests/fuzz/$target.flags"
  TMPDIR=$work/tmp setsid -w "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${flags[@]}" "$work/corpus" </dev/null >"$work/log" 2>&1
}

declare -A pids
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$target" &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  log=$scratch/$target/log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  # libFuzzer runs the seed inputs whatever the time, and only then looks at the clock: a target
  # whose seeds take all its time stops with them, having fuzzed nothing.
  seeded=$(sed -n 's/^#\([0-9]*\)[[:space:]]*INITED.*/\1/p' "$log")
  if [ "$status" -eq 0 ] && [ -n "$runs" ] && [ "$runs" = "$seeded" ]; then
    failed=1
    mkdir -p "$build/findings/$target"
    cp "$log" "$build/findings/$target/log"
    echo "$target: its $seeded runs on the seed inputs took all of ${seconds} s: nothing fuzzed; log in $build/findings/$target/"
  elif [ "$status" -eq 0 ] && [ -n "$runs" ]; then
    echo "$target: $runs runs in ${seconds} s (${seeded:-0} on the seed inputs), no finding"
  else
    failed=1
    mkdir -p "$build/findings/$target"
    cp "$scratch/$target/artifacts/"* "$build/findings/$target/" 2>/dev/null || true
    cp "$log" "$build/findings/$target/log"
    echo "$target: FINDING (status $status); inputs and log in $build/findings/$target/"
    grep -E "FINDING|ERROR|SUMMARY|runtime error" "$log" | head -20 || true
  fi
done
exit "$failed"
