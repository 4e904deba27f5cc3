#!/usr/bin/env bash
# Builds the program and the soak run (Release, in its own build directory) and runs it: keys at
# random moments into a long training on a pseudo-terminal, then convergence and a read-back.
# Usage: tests/soak/run.sh [SECONDS]    (default 180; SYNOVA_SOAK_SEED fixes the key schedule)
# Environment: SYNOVA_SOAK_BUILD  build directory (default: <repository>/build-soak)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${SYNOVA_SOAK_BUILD:-$repo/build-soak}
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target soak_tests synova >/dev/null
SYNOVA_SOAK_SECONDS=${1:-180} "$build/tests/soak_tests"
