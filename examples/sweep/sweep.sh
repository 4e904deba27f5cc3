#!/bin/bash
# A sweep of XOR training runs over three seeds and three learning rates,
# run side by side with GNU parallel: one log and one weights file per run
# in runs/, one summary line per run (seed, rate, outcome) in a fixed
# order, then the nine error curves in one picture, runs/sweep.svg. Add
# --sshlogin to spread the runs over machines.
# Usage: sweep.sh [SYNOVA]    (SYNOVA defaults to synova; run it where
#                              runs/ may be written)
set -euo pipefail
synova=${1:-synova}
set_file=$(cd "$(dirname "$0")/../xor" && pwd)/xor.set
mkdir -p runs
# A run stopped by --max-passes (status 1) is a result too, not a failure
# of the sweep.
parallel --keep-order --tag --halt never \
  "'$synova' train --layers 2,3,1 --seed {1} --rate {2} \
     --tolerance 0.1 --set '$set_file' --max-passes 20000 \
     --log runs/seed{1}-rate{2}.csv --save runs/seed{1}-rate{2}.wts; \
   [ \$? -le 1 ]" \
  ::: 1 2 3 ::: 0.5 1 2 | tr '\t' ' '
# The logs in the summary's order: the same runs give the same picture.
"$synova" plot runs/seed{1,2,3}-rate{0.5,1,2}.csv --tolerance 0.1 \
  -o runs/sweep.svg
