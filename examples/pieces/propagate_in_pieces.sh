#!/bin/bash
# Propagates a large observations file (one observation per line) in
# pieces on every core with GNU parallel; the results file is byte for
# byte the one a single `synova run` writes. The header comes from an
# empty run, the pieces' results without theirs, in the input's order.
# Usage: propagate_in_pieces.sh NET OBS RESULTS [SYNOVA]
set -euo pipefail
net=$1 observations=$2 results=$3 synova=${4:-synova}
trap 'rm -f "$results.partial"' EXIT
{
  "$synova" run "$net" </dev/null
  parallel --pipe --keep-order --block 1M --halt now,fail=1 \
    "'$synova'" run --no-header "'$net'" <"$observations"
} >"$results.partial"
mv "$results.partial" "$results"
