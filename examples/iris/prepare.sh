#!/bin/sh
# Makes the training set and the observations of this example from
# iris.csv. Every fifth flower is kept out of training and goes to the
# observations file, with its species in iris.species. Each measurement is
# scaled by the smallest and largest value of its column among the
# training flowers only (the flowers kept out may then fall a little
# outside [0, 1]); each training flower gets one target per species, 1 for
# its own and 0 for the other two. For the held-out example the same
# scaled flowers with their targets are split three ways: of every five
# flowers, the fifth (kept out of training) goes to iris-test.set, the
# first to iris-valid.set and the other three to iris-train.set.
LC_ALL=C awk -F, '
NR == 1 { next }
{
  n++
  for (j = 1; j <= 4; j++) {
    x[n, j] = $j
    if (n % 5 == 0) continue
    if (!seen || $j < lo[j]) lo[j] = $j
    if (!seen || $j > hi[j]) hi[j] = $j
  }
  if (n % 5 != 0) seen = 1
  species[n] = $5
}
END {
  split("setosa versicolor virginica", name, " ")
  for (i = 1; i <= n; i++) {
    line = sprintf("%.6f", (x[i, 1] - lo[1]) / (hi[1] - lo[1]))
    for (j = 2; j <= 4; j++)
      line = line sprintf(" %.6f", (x[i, j] - lo[j]) / (hi[j] - lo[j]))
    targets = ""
    for (k = 0; k < 3; k++) targets = targets (k == species[i] ? " 1" : " 0")
    if (i % 5 == 0) {
      print line > "iris.obs"
      print name[species[i] + 1] > "iris.species"
      print line "  " targets > "iris-test.set"
    } else {
      print line "  " targets > "iris.set"
      print line "  " targets > (i % 5 == 1 ? "iris-valid.set" : "iris-train.set")
    }
  }
}' iris.csv
